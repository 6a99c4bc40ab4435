#pragma once

// static_batches: the window's static objects (trees, rocks, houses, ...) drawn an area and a model
// at a time instead of one call per object.
//
// An area is a block of static_area_tiles x static_area_tiles world tiles. The objects of one model
// in one area are placed on the processor into one vertex array - positions by their placement,
// normals by its rotation and scale, exactly what the shader's model matrix did to them - and drawn
// in one call with the identity as the model matrix, so their light is unchanged. Areas are culled
// whole by the box of what they hold, then the objects of an area partly in view one by one as
// before (object_in_view's sphere and distance): the call then draws only theirs, from an index
// list made for the frame, so a forest's hidden trees stay undrawn.
//
// A change of an area's objects marks it; a marked area is rebuilt at its next draw in view, so an
// area that came into the window beyond the haze costs nothing until the player nears it. Areas are
// keyed by world tile, so a window shift leaves the areas it keeps as they were.
//
// Everything but `append_placed_mesh` needs a GL context (the vertex arrays).

#include "client/render/world_culling.hpp"
#include "no/model_data.hpp"
#include "no/transform.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr int static_area_tiles{ 16 };

// A static model's mesh as the model file gives it, kept for placing copies of it.
struct static_model_mesh {
    std::vector<no::static_object_vertex> vertices;
    std::vector<uint16_t> indices;
};

// Appends the mesh placed by `placement`: positions by the whole matrix, normals by its 3 x 3 part
// (unnormalised, as the shader normalises them), indices shifted past the vertices already there.
void append_placed_mesh(const static_model_mesh& mesh, const glm::mat4& placement,
                        std::vector<no::static_object_vertex>& vertices, std::vector<uint16_t>& indices);

// The world area (in units of static_area_tiles) of a world tile.
no::vector2<int> static_area_of(no::vector2<int> tile);

class static_batches {
public:
    static_batches() = default;
    static_batches(const static_batches&) = delete;
    static_batches& operator=(const static_batches&) = delete;
    ~static_batches();

    // A model the objects can be drawn with, drawn with `texture`; returns its index for `add`.
    int add_model(static_model_mesh mesh, int texture);

    // Places object `instance_id` of model `model` (the object's tile decides its area). Adding an
    // object already held moves it, when its placement or tile changed.
    void add(int instance_id, int model, no::vector2<int> tile, const no::transform& placement);
    void remove(int instance_id);
    bool contains(int instance_id) const;

    // Rebuilds the marked areas in view, then draws the areas in view nearest first, a model at a
    // time (binding its texture). The static-diffuse shader is bound with the camera set; the
    // model matrix is set to the identity here.
    void draw(const view_frustum& frustum, const glm::vec3& eye);

    // Of the last draw: the objects in the arrays drawn, and the draw calls.
    int drawn_objects() const;
    int draw_calls() const;
    // Areas that hold objects, and of those the areas waiting for a rebuild.
    int area_count() const;
    int marked_area_count() const;
    // Rebuilds since construction (an area counts once per rebuild).
    int rebuild_count() const;

private:
    struct placed_object {
        int instance_id{ -1 };
        int model{ -1 };
        no::transform placement;
        no::vector2<int> tile;
        // The model's box placed by the placement (the box around its eight corners), grown to
        // hold the sphere below.
        glm::vec3 box_min{ 0.0f };
        glm::vec3 box_max{ 0.0f };
        // object_in_view's sphere.
        glm::vec3 centre{ 0.0f };
        float radius{ 0.0f };
    };

    struct batch {
        int model{ -1 };
        int vertex_array{ -1 };
        // The area's objects [first, first + objects), in the array in that order.
        int first{ 0 };
        int objects{ 0 };
        // Whether the array's index list is the whole batch's (or the last frame's part of it).
        bool whole{ true };
    };

    struct area {
        std::vector<placed_object> objects;
        std::vector<batch> batches; // by model
        // Around every object's box.
        glm::vec3 box_min{ 0.0f };
        glm::vec3 box_max{ 0.0f };
        bool marked{ false };
    };

    using area_key = std::pair<int, int>;

    void rebuild(area& where);
    static void measure(area& where);
    bool in_view(const area& where, const view_frustum& frustum, const glm::vec3& eye) const;
    void draw_batch(batch& drawn, const area& where, const view_frustum& frustum, const glm::vec3& eye);

    struct model_entry {
        static_model_mesh mesh;
        int texture{ -1 };
        glm::vec3 min{ 0.0f };
        glm::vec3 max{ 0.0f };
    };

    std::vector<model_entry> models;
    std::map<area_key, area> areas;
    std::unordered_map<int, area_key> area_of_instance;
    std::vector<std::pair<float, area*>> visible;
    std::vector<uint16_t> frame_indices;
    int objects_drawn{ 0 };
    int calls{ 0 };
    int rebuilds{ 0 };
};
