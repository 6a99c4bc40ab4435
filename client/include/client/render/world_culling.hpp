#pragma once

// world_culling: what of the world a camera can see, so that the world and pick passes skip the
// rest: the view frustum (with its far plane moved in to the haze's end for the world pass, or
// narrowed to a few pixels for the one-pixel pick pass), the 8 x 8 blocks of terrain that meet it,
// the objects inside it, and the order of the window's slots from the eye.

#include "client/render/chunk_mesh.hpp"
#include "game/world.hpp"

#include <glm/glm.hpp>

#include <array>

// Depth at which the lit shaders' haze is complete (their fog_far): terrain beyond it shows the
// haze's colour alone, as the sky's lower band behind it does, and the world pass leaves it out.
constexpr float world_haze_end{ 78.0f };
// Depth at which the haze begins (their fog_near).
constexpr float world_haze_start{ 34.0f };
// Objects farther than this from the eye are skipped: the haze hides them completely.
constexpr float object_draw_distance{ 82.0f };

// The six planes of a view-projection's frustum (x, y, z normal pointing inward, w distance),
// for skipping what the camera cannot see.
struct view_frustum {
    std::array<glm::vec4, 6> planes;

    explicit view_frustum(const glm::mat4& view_projection);
    // Moves the far plane to `depth` along the view direction of `view` (a rigid view matrix).
    void limit_depth(const glm::mat4& view, float depth);
    bool contains_sphere(const glm::vec3& centre, float radius) const;
    bool contains_box(const glm::vec3& min, const glm::vec3& max) const;
};

// The part of a view-projection's frustum that lands on the pixels [x0, x1) x [y0, y1) of a
// viewport of `viewport` pixels (origin bottom left): what a pass scissored to them can draw.
glm::mat4 pixel_region_projection(const glm::mat4& view_projection, no::vector2<int> from, no::vector2<int> to,
                                  no::vector2<float> viewport);

// Objects stand on their position; a sphere of three tiles (times their scale) around a point a
// little above it holds the largest model (a house) whole. Beyond object_draw_distance from the
// eye an object counts as out of view.
bool object_in_view(const game_object& object, const glm::vec3& eye, const view_frustum& frustum);

// The window's slots by the distance of their middle from the eye, nearest first.
std::array<int, 9> slots_nearest_first(const chunk_grid& grid, const glm::vec3& eye);

// The index ranges of a chunk mesh's blocks in view: tile rows of neighbouring blocks, touching
// ranges merged (whole block rows in view become one range).
struct terrain_ranges {
    // Runs of blocks kept apart in one block row; a further run takes the rest of the row. A
    // convex view meets a block row in one run (two or three where the box tests are loose).
    static constexpr int runs_per_block_row{ 4 };
    static constexpr int most{ chunk_blocks_across * chunk_block_tiles * runs_per_block_row };
    std::array<int, most> firsts{};
    std::array<int, most> counts{};
    int size{ 0 };

    void add(int first, int count);
};

// The blocks of a chunk mesh placed at world tile `chunk` (with the blocks' height ranges) that
// meet `frustum`, in the block rows (8 tile rows across the whole chunk) that meet `rows_frustum`.
// The world pass cuts the rows at the haze's end and the blocks at the camera's own frustum: the
// haze's cut then falls where it always did, on whole rows, and the hills beyond it keep their
// outline against the sky, while the blocks beside the view are skipped.
terrain_ranges blocks_in_view(const std::array<no::vector2<float>, chunk_blocks>& block_heights, no::vector2<int> chunk,
                              const view_frustum& frustum, const view_frustum& rows_frustum);

// Draws those blocks of a slot's mesh (placed at the world tile `chunk`) in one call. Sets the
// shader's model matrix when it draws anything.
template<typename V>
void draw_blocks_in_view(const chunk_mesh<V>& mesh, no::vector2<int> chunk, const view_frustum& frustum,
                         const view_frustum& rows_frustum);

extern template void draw_blocks_in_view(const chunk_mesh<no::static_object_vertex>&, no::vector2<int>, const view_frustum&,
                                         const view_frustum&);
extern template void draw_blocks_in_view(const chunk_mesh<no::pick_vertex>&, no::vector2<int>, const view_frustum&,
                                         const view_frustum&);
