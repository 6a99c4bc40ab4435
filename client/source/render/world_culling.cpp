/*
 * Decides which objects and which parts of the terrain are worth drawing. Six inward-facing planes
 * are taken from a view-projection matrix, and spheres and boxes are dropped when they lie wholly
 * behind one of them, so something just outside a corner of the view may still pass. Terrain is
 * tested in blocks, and the blocks in view become ranges of the chunk's index list that go to the
 * mesh in a single draw.
 */
#include "client/render/world_culling.hpp"

#include "no/gl.hpp"
#include "no/transform.hpp"

#include <algorithm>
#include <cmath>

// A point is in view when -w <= x, y, z <= w in clip space, and each of the six inequalities gives
// one plane as a sum or difference of rows. glm indexes by column first, hence the swapped
// subscripts. The order is left, right, bottom, top, near, far; limit_depth relies on far being
// last.
view_frustum::view_frustum(const glm::mat4& m) {
    const glm::vec4 row0{ m[0][0], m[1][0], m[2][0], m[3][0] };
    const glm::vec4 row1{ m[0][1], m[1][1], m[2][1], m[3][1] };
    const glm::vec4 row2{ m[0][2], m[1][2], m[2][2], m[3][2] };
    const glm::vec4 row3{ m[0][3], m[1][3], m[2][3], m[3][3] };
    planes = { row3 + row0, row3 - row0, row3 + row1, row3 - row1, row3 + row2, row3 - row2 };
    for (auto& plane : planes) {
        const float length{ glm::length(glm::vec3{ plane }) };
        // With unit normals the plane test yields a true distance, which contains_sphere compares
        // with a radius. A plane without a normal is left alone to avoid dividing by zero.
        if (length > 0.0f) {
            plane /= length;
        }
    }
}

void view_frustum::limit_depth(const glm::mat4& view, float depth) {
    // Eye-space z is the view's third row applied to the point; depth along the view is its negative.
    const glm::vec3 row{ view[0][2], view[1][2], view[2][2] };
    const float length{ glm::length(row) };
    if (length > 0.0f) {
        // Overwrites the far plane. With a depth of 50, a point at eye-space z = -40 gives 10 and
        // stays, one at -60 gives -10 and is out.
        planes[5] = glm::vec4{ row / length, (view[3][2] + depth) / length };
    }
}

bool view_frustum::contains_sphere(const glm::vec3& centre, float radius) const {
    for (const auto& plane : planes) {
        // The sphere is out once its centre lies more than a radius behind a plane; one that just
        // touches still counts as in view.
        if (glm::dot(glm::vec3{ plane }, centre) + plane.w < -radius) {
            return false;
        }
    }
    return true;
}

bool view_frustum::contains_box(const glm::vec3& min, const glm::vec3& max) const {
    for (const auto& plane : planes) {
        // The corner farthest along the plane's normal.
        const glm::vec3 far_corner{ plane.x >= 0.0f ? max.x : min.x, plane.y >= 0.0f ? max.y : min.y,
                                    plane.z >= 0.0f ? max.z : min.z };
        // If even this corner is behind the plane, the other seven are too.
        if (glm::dot(glm::vec3{ plane }, far_corner) + plane.w < 0.0f) {
            return false;
        }
    }
    return true;
}

// Narrows a projection to a rectangle of pixels. In a viewport 800 wide, pixels 200 to 400 are
// -0.5 to 0; the scale becomes 2 / 0.5 = 4 and the offset 1, which sends them to -1 and 1. The two
// corners must differ in both x and y, as their differences are divisors. Pixel row 0 maps to -1,
// so rows count upwards.
glm::mat4 pixel_region_projection(const glm::mat4& view_projection, no::vector2<int> from, no::vector2<int> to,
                                  no::vector2<float> viewport) {
    // The region in normalised device coordinates, stretched over the whole of -1 to 1.
    const float x0{ static_cast<float>(from.x) / viewport.x * 2.0f - 1.0f };
    const float x1{ static_cast<float>(to.x) / viewport.x * 2.0f - 1.0f };
    const float y0{ static_cast<float>(from.y) / viewport.y * 2.0f - 1.0f };
    const float y1{ static_cast<float>(to.y) / viewport.y * 2.0f - 1.0f };
    glm::mat4 stretch{ 1.0f };
    stretch[0][0] = 2.0f / (x1 - x0);
    stretch[1][1] = 2.0f / (y1 - y0);
    stretch[3][0] = -(x1 + x0) / (x1 - x0);
    stretch[3][1] = -(y1 + y0) / (y1 - y0);
    // Applied after the projection, the offset is multiplied by w and so survives the perspective
    // divide unchanged.
    return stretch * view_projection;
}

// Uses the same sphere as static_batches::add, 1.2 up and 3 in radius times the scale, so both
// kinds of object vanish at the same range. A change to one belongs in the other.
bool object_in_view(const game_object& object, const glm::vec3& eye, const view_frustum& frustum) {
    const float scale{ std::max({ std::abs(object.scale.x), std::abs(object.scale.y), std::abs(object.scale.z), 1.0f }) };
    const glm::vec3 centre{ object.position.x, object.position.y + 1.2f * scale, object.position.z };
    const glm::vec3 to_eye{ centre - eye };
    const float reach{ object_draw_distance + 3.0f * scale };
    if (glm::dot(to_eye, to_eye) > reach * reach) {
        return false;
    }
    return frustum.contains_sphere(centre, 3.0f * scale);
}

// Returns slot numbers, not chunks, ordered by the squared distance from the eye to each chunk's
// middle. Height is left out.
std::array<int, 9> slots_nearest_first(const chunk_grid& grid, const glm::vec3& eye) {
    std::array<float, 9> distance{};
    std::array<int, 9> order{};
    for (int slot{ 0 }; slot < 9; slot++) {
        const auto& chunk = grid.chunks[slot];
        const float dx{ static_cast<float>(chunk.x) + chunk_size * 0.5f - eye.x };
        const float dz{ static_cast<float>(chunk.y) + chunk_size * 0.5f - eye.z };
        distance[slot] = dx * dx + dz * dz;
        order[slot] = slot;
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return distance[a] < distance[b]; });
    return order;
}

void terrain_ranges::add(int first, int count) {
    // A range that starts where the last one ends extends it: (0, 48) and then (48, 48) become (0,
    // 96). Only the last range is compared, so callers should add in ascending order. A new range
    // beyond the limit is not stored.
    if (size > 0 && firsts[size - 1] + counts[size - 1] == first) {
        counts[size - 1] += count;
    } else if (size < most) {
        firsts[size] = first;
        counts[size] = count;
        size++;
    }
}

terrain_ranges blocks_in_view(const std::array<no::vector2<float>, chunk_blocks>& block_heights, no::vector2<int> chunk,
                              const view_frustum& frustum, const view_frustum& rows_frustum) {
    // Each tile takes six indices, two triangles, and tiles are stored row by row across the whole
    // chunk. If a chunk were 64 tiles wide with blocks of 16, a row would be 384 indices and a
    // block's part of it 96, so tile row 3 of block 2 would start at 3 * 384 + 2 * 96 = 1344.
    constexpr int row_indices{ 6 * chunk_size };
    constexpr int block_row_indices{ 6 * chunk_block_tiles };
    const float x{ static_cast<float>(chunk.x) };
    const float z{ static_cast<float>(chunk.y) };
    const auto block_in_view = [&](int bx, int bz) {
        const auto& heights = block_heights[bz * chunk_blocks_across + bx];
        const float block_x{ x + static_cast<float>(bx * chunk_block_tiles) };
        const float block_z{ z + static_cast<float>(bz * chunk_block_tiles) };
        // The heights hold the lowest point in x and the highest in y; the 0.1 on each side gives
        // a flat block some thickness.
        return frustum.contains_box({ block_x, heights.x - 0.1f, block_z },
                                    { block_x + chunk_block_tiles, heights.y + 0.1f, block_z + chunk_block_tiles });
    };
    // One box over the lowest and highest points of the whole row can rule out all its blocks at
    // once. It is tested against its own frustum, which the caller may choose differently from the
    // one for blocks.
    const auto block_row_in_view = [&](int bz) {
        float low{ block_heights[bz * chunk_blocks_across].x };
        float high{ block_heights[bz * chunk_blocks_across].y };
        for (int bx{ 1 }; bx < chunk_blocks_across; bx++) {
            low = std::min(low, block_heights[bz * chunk_blocks_across + bx].x);
            high = std::max(high, block_heights[bz * chunk_blocks_across + bx].y);
        }
        const float row_z{ z + static_cast<float>(bz * chunk_block_tiles) };
        return rows_frustum.contains_box({ x, low - 0.1f, row_z }, { x + chunk_size, high + 0.1f, row_z + chunk_block_tiles });
    };
    terrain_ranges ranges;
    for (int bz{ 0 }; bz < chunk_blocks_across; bz++) {
        if (!block_row_in_view(bz)) {
            continue;
        }
        int runs{ 0 };
        for (int bx{ 0 }; bx < chunk_blocks_across;) {
            if (!block_in_view(bx, bz)) {
                bx++;
                continue;
            }
            int end{ bx + 1 };
            while (end < chunk_blocks_across && block_in_view(end, bz)) {
                end++;
            }
            // A fourth run in one block row (not seen with a convex view) takes the rest of the row.
            if (++runs == terrain_ranges::runs_per_block_row) {
                end = chunk_blocks_across;
            }
            const int first_row{ bz * chunk_block_tiles };
            // A run of blocks is not contiguous in the index list, so each of its tile rows adds
            // its own range. When a run spans the chunk, each row ends where the next begins and
            // add merges them.
            for (int row{ first_row }; row < first_row + chunk_block_tiles; row++) {
                ranges.add(row * row_indices + bx * block_row_indices, (end - bx) * block_row_indices);
            }
            bx = end;
        }
    }
    return ranges;
}

template<typename V>
void draw_blocks_in_view(const chunk_mesh<V>& mesh, no::vector2<int> chunk, const view_frustum& frustum,
                         const view_frustum& rows_frustum) {
    const terrain_ranges ranges{ blocks_in_view(mesh.block_heights, chunk, frustum, rows_frustum) };
    // Returns before the shader's model matrix is touched when no block is in view.
    if (ranges.size == 0) {
        return;
    }
    no::transform placement;
    placement.position = { static_cast<float>(chunk.x), 0.0f, static_cast<float>(chunk.y) };
    no::set_shader_model(placement);
    mesh.draw(ranges.firsts.data(), ranges.counts.data(), ranges.size);
}

// The template's body is in this source file, so each vertex type used elsewhere needs its own
// instantiation here, or linking fails.
template void draw_blocks_in_view(const chunk_mesh<no::static_object_vertex>&, no::vector2<int>, const view_frustum&,
                                  const view_frustum&);
template void draw_blocks_in_view(const chunk_mesh<no::pick_vertex>&, no::vector2<int>, const view_frustum&,
                                  const view_frustum&);
