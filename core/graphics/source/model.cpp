/*
 * Owns one vertex array by id, where -1 means none, together with the skeleton, animations, bounds
 * and names that belong to it. Move assignment and adopt_vertex_array delete the array held so far
 * before they take another, and the destructor deletes the last one. copy_skeleton fills in
 * everything except the array.
 */
#include "no/model.hpp"

#include "no/debug.hpp"

#include <utility>

namespace no {

// The assignment reads vertex_array before writing it, so this relies on the member starting at
// -1.
model::model(model&& that) noexcept {
    *this = std::move(that);
}

model& model::operator=(model&& that) noexcept {
    // Without this test, a self-move would delete the array and then keep its dead id.
    if (this != &that) {
        if (vertex_array != -1) {
            delete_vertex_array(vertex_array);
        }
        // Leaving -1 behind stops the source's destructor from deleting the array that this model
        // now owns.
        vertex_array = std::exchange(that.vertex_array, -1);
        model_transform = that.model_transform;
        bone_offsets = std::move(that.bone_offsets);
        node_list = std::move(that.node_list);
        animation_list = std::move(that.animation_list);
        box_min = that.box_min;
        box_max = that.box_max;
        drawable = std::exchange(that.drawable, false);
        texture_name = std::move(that.texture_name);
        model_name = std::move(that.model_name);
    }
    return *this;
}

model::~model() {
    if (vertex_array != -1) {
        delete_vertex_array(vertex_array);
    }
}

void model::warn_no_vertices(const std::string& path) const {
    if (path.empty()) {
        WARNING("Failed to load model");
    } else {
        WARNING("Failed to load model: " << path);
    }
}

// Ownership of id passes to the model; passing -1 just releases the current array.
void model::adopt_vertex_array(int id) {
    if (vertex_array != -1) {
        delete_vertex_array(vertex_array);
    }
    vertex_array = id;
}

void model::copy_skeleton(const glm::mat4& transform, vector3<float> min, vector3<float> max,
                          const std::vector<glm::mat4>& bones, const std::vector<model_node>& nodes,
                          const std::vector<model_animation>& animations, const std::string& texture,
                          const std::string& name, bool has_indices) {
    model_transform = transform;
    box_min = min;
    box_max = max;
    node_list = nodes;
    bone_offsets = bones;
    animation_list = animations;
    texture_name = texture;
    model_name = name;
    // This alone does not make the model drawable: is_drawable also needs an adopted array.
    drawable = has_indices;
}

void model::bind() const {
    bind_vertex_array(vertex_array);
}

void model::draw() const {
    draw_vertex_array(vertex_array);
}

bool model::is_drawable() const {
    return drawable && vertex_array != -1;
}

// The match is exact, and the first of several equal names wins.
int model::index_of_animation(const std::string& name) const {
    for (std::size_t i{ 0 }; i < animation_list.size(); i++) {
        if (animation_list[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const model_animation& model::animation(int index) const {
    // The index is not checked. A -1 from index_of_animation would become the largest std::size_t,
    // so callers must test for it first.
    return animation_list[static_cast<std::size_t>(index)];
}

int model::total_animations() const {
    return static_cast<int>(animation_list.size());
}

const glm::mat4& model::bone(int index) const {
    return bone_offsets[static_cast<std::size_t>(index)];
}

int model::total_bones() const {
    return static_cast<int>(bone_offsets.size());
}

const model_node& model::node(int index) const {
    return node_list[static_cast<std::size_t>(index)];
}

int model::total_nodes() const {
    return static_cast<int>(node_list.size());
}

// This refers to the member itself, so a later copy_skeleton changes what the caller sees.
const std::vector<model_node>& model::nodes() const {
    return node_list;
}

const std::vector<model_animation>& model::animations() const {
    return animation_list;
}

const std::vector<glm::mat4>& model::bones() const {
    return bone_offsets;
}

const glm::mat4& model::transform() const {
    return model_transform;
}

vector3<float> model::min() const {
    return box_min;
}

vector3<float> model::max() const {
    return box_max;
}

const std::string& model::texture() const {
    return texture_name;
}

const std::string& model::name() const {
    return model_name;
}

int model::id() const {
    return vertex_array;
}

}
