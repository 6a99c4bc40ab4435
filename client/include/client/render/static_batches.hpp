#pragma once

// static_batches: the window's static objects (trees, rocks, houses, ...) drawn an area and a model
// at a time instead of one call per object.
//
// An area is a block of static_area_tiles x static_area_tiles world tiles. The objects of one model
// in one area are placed on the processor into one vertex array - positions by their placement,
// normals by its rotation and scale, exactly what the shader's model matrix did to them - and drawn
// in one call with the identity as the model matrix, so their light is unchanged. Areas are culled
// whole by the box of what they hold, then the objects of an area one by one as before
// (object_in_view's sphere and distance), and of those the triangles turned away from the eye: the
// call draws from an index list made for the frame, of the triangles in view that face the eye.
// Back faces are culled anyway; leaving them out of the list saves the rasteriser their vertices.
//
// A model may come with a far version (fewer sides, segments and rings, made by the content
// pipeline next to the full one): each object draws the version its distance from the eye picks,
// with a band between the distances at which it turns far and near again, so that an object at the
// edge does not flicker between the two. An area's arrays hold every object in both versions; an
// object drawn far is left out of the full version's index list for the frame, and the reverse.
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
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr int static_area_tiles{ 16 };

// The version of a model an object draws.
enum class static_detail { full, far };

// Objects whose centre is farther from the eye than far_version_from turn to their far version,
// and back to the full one nearer than near_version_from. By then the haze has taken a third of
// their colour and a tree is some forty pixels across at 1080 lines: the far version's outline
// stays within a pixel or two of the full one's. (From 40 on, its fewer facets begin to show.)
constexpr float far_version_from{ 52.0f };
constexpr float near_version_from{ 48.0f };

// The version an object at `distance` from the eye draws, after drawing `drawn` (none yet: the
// middle of the band decides).
static_detail static_detail_at(std::optional<static_detail> drawn, float distance);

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

    // A model the objects can be drawn with, drawn with `texture`, with its far version (none when
    // `far` is empty: the full one draws at every distance); returns its index for `add`.
    int add_model(static_model_mesh mesh, int texture, static_model_mesh far = {});

    // Places object `instance_id` of model `model` (the object's tile decides its area). Adding an
    // object already held moves it, when its placement or tile changed.
    void add(int instance_id, int model, no::vector2<int> tile, const no::transform& placement);
    void remove(int instance_id);
    // Removes many at once (a window shift's leaving objects): each area they leave is measured
    // and marked once, and an area they all leave goes whole.
    void remove(const std::vector<int>& instance_ids);
    bool contains(int instance_id) const;

    // Rebuilds the marked areas in view, then draws the areas in view nearest first, a model at a
    // time (binding its texture). The static-diffuse shader is bound with the camera set; the
    // model matrix is set to the identity here.
    //
    // An area drawn before is rebuilt in the frame that finds it changed, and so is a new one
    // nearer than the haze's start, or any in the first frame. New areas farther away, in the
    // haze (those a window shift brings, toward the window's far edge), are built at most
    // new_far_areas_per_frame a frame, nearest first, and drawn from the frame that builds them:
    // a shift then spreads their building over a few frames instead of stalling the one in which
    // the player crosses.
    void draw(const view_frustum& frustum, const glm::vec3& eye);
    static constexpr int new_far_areas_per_frame{ 2 };

    // Of the last draw: the objects in the arrays drawn (of them, those drawn in their far
    // version), the triangles they took, and the draw calls.
    int drawn_objects() const;
    int drawn_far_objects() const;
    int drawn_triangles() const;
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
        // The version it drew last (kept while it stays where it is).
        std::optional<static_detail> detail;
    };

    struct batch {
        int model{ -1 };
        static_detail detail{ static_detail::full };
        int vertex_array{ -1 };
        // The area's objects [first, first + objects), in the array in that order.
        int first{ 0 };
        int objects{ 0 };
        // Per triangle in the array: the plane it lies in, (n, d) with n its unnormalised normal
        // (counter-clockwise) and d = -n . corner; it faces a point p where n . p + d > 0.
        std::vector<glm::vec4> planes;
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
    // Picks every object's version for this frame by its distance from the eye.
    void choose_details(area& where, const glm::vec3& eye);

    struct model_entry {
        static_model_mesh mesh;
        static_model_mesh far;
        int texture{ -1 };
        // Around both versions.
        glm::vec3 min{ 0.0f };
        glm::vec3 max{ 0.0f };

        const static_model_mesh& version(static_detail detail) const {
            return detail == static_detail::far ? far : mesh;
        }
    };

    std::vector<model_entry> models;
    std::map<area_key, area> areas;
    std::unordered_map<int, area_key> area_of_instance;
    std::vector<std::pair<float, area*>> visible;
    std::vector<uint16_t> frame_indices;
    // The batch's objects drawn this frame: (squared distance from the eye, index in the batch).
    std::vector<std::pair<float, int>> nearest;
    int objects_drawn{ 0 };
    int far_objects_drawn{ 0 };
    int triangles_drawn{ 0 };
    int calls{ 0 };
    int rebuilds{ 0 };
};
