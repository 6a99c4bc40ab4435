#pragma once

// The GPU side of a model file: a vertex array built from a `model_data` ("no/model_data.hpp"),
// plus the skeleton and animations the skeletal animator evaluates. A model owns its vertex array;
// it moves (the id goes along, -1 stays behind) and never copies. A model that failed to load stays
// empty: id -1, not drawable, and drawing it is the caller's choice to skip.

#include "no/gl.hpp"
#include "no/model_data.hpp"

#include <glm/glm.hpp>

#include <string>
#include <vector>

namespace no {

// The attribute list of each vertex record; attribute i feeds shader input location i.
template<typename V>
std::vector<vertex_attribute_specification> vertex_attributes();

template<>
inline std::vector<vertex_attribute_specification> vertex_attributes<animated_mesh_vertex>() {
    constexpr int f{ vertex_attribute_specification::floating_point };
    constexpr int i{ vertex_attribute_specification::integer };
    return { { f, 3 }, { f, 4 }, { f, 2 }, { f, 3 }, { f, 3 }, { f, 3 }, { f, 4 }, { f, 2 }, { i, 4 }, { i, 2 } };
}

template<>
inline std::vector<vertex_attribute_specification> vertex_attributes<static_object_vertex>() {
    constexpr int f{ vertex_attribute_specification::floating_point };
    return { { f, 3 }, { f, 3 }, { f, 2 } };
}

template<>
inline std::vector<vertex_attribute_specification> vertex_attributes<static_vertex>() {
    constexpr int f{ vertex_attribute_specification::floating_point };
    return { { f, 3 }, { f, 2 } };
}

template<>
inline std::vector<vertex_attribute_specification> vertex_attributes<pick_vertex>() {
    constexpr int f{ vertex_attribute_specification::floating_point };
    return { { f, 3 }, { f, 3 } };
}

class model {
public:
    model() = default;
    model(const model&) = delete;
    model& operator=(const model&) = delete;
    model(model&& that) noexcept;
    model& operator=(model&& that) noexcept;
    ~model();

    // Builds the vertex array and copies the skeleton. Data without vertices logs "Failed to load
    // model" and leaves the model as it was.
    template<typename V>
    void load(const model_data<V>& data) {
        if (data.vertices.empty()) {
            warn_no_vertices("");
            return;
        }
        const int id{ create_vertex_array(vertex_attributes<V>()) };
        bind_vertex_array(id);
        set_vertex_array_vertices(id, reinterpret_cast<unsigned char*>(const_cast<V*>(data.vertices.data())),
                                  static_cast<unsigned int>(data.vertices.size() * sizeof(V)));
        if (!data.indices.empty()) {
            set_vertex_array_indices(id, reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(data.indices.data())),
                                     static_cast<unsigned int>(data.indices.size() * sizeof(uint16_t)));
        }
        adopt_vertex_array(id);
        copy_skeleton(data.transform, data.min, data.max, data.bones, data.nodes, data.animations, data.texture,
                      data.name, !data.indices.empty());
    }

    // import_model, then load; a file that gives no vertices logs "Failed to load model: " + path.
    template<typename V>
    void load(const std::string& path) {
        model_data<V> data;
        import_model(path, data);
        if (data.vertices.empty()) {
            warn_no_vertices(path);
            return;
        }
        load(data);
    }

    // Copies the skeleton and animations without building a vertex array (no GL needed): for
    // headless users of the animator such as tests and benchmarks. The model stays undrawable.
    template<typename V>
    void load_skeleton(const model_data<V>& data) {
        copy_skeleton(data.transform, data.min, data.max, data.bones, data.nodes, data.animations, data.texture,
                      data.name, false);
    }

    void bind() const;
    void draw() const;
    bool is_drawable() const;

    // The first animation named exactly `name`, or -1.
    int index_of_animation(const std::string& name) const;
    const model_animation& animation(int index) const;
    int total_animations() const;
    const glm::mat4& bone(int index) const;
    int total_bones() const;
    const model_node& node(int index) const;
    int total_nodes() const;

    const std::vector<model_node>& nodes() const;
    const std::vector<model_animation>& animations() const;
    const std::vector<glm::mat4>& bones() const;
    const glm::mat4& transform() const;
    vector3<float> min() const;
    vector3<float> max() const;
    const std::string& texture() const;
    const std::string& name() const;
    int id() const;

private:
    void warn_no_vertices(const std::string& path) const;
    void adopt_vertex_array(int id);
    void copy_skeleton(const glm::mat4& transform, vector3<float> min, vector3<float> max,
                       const std::vector<glm::mat4>& bones, const std::vector<model_node>& nodes,
                       const std::vector<model_animation>& animations, const std::string& texture,
                       const std::string& name, bool has_indices);

    int vertex_array{ -1 };
    glm::mat4 model_transform{ 1.0f };
    std::vector<glm::mat4> bone_offsets;
    std::vector<model_node> node_list;
    std::vector<model_animation> animation_list;
    vector3<float> box_min;
    vector3<float> box_max;
    bool drawable{ false };
    std::string texture_name;
    std::string model_name;
};

}
