/*
 * Turns the tiles of a chunk into vertices for drawing and for picking, and keeps them in a vertex
 * array with a fixed index list. Every tile owns four vertices, so neighbours can differ in
 * texture, normal or color at a shared corner. The flat grid sets x and z once, and later builds
 * rewrite the values that depend on the tiles. A mesh is created once, after which a rebuild fills
 * its vertices and uploads them again. Uploading also measures the height range of each block of
 * tiles.
 */
#include "client/render/chunk_mesh.hpp"

#include "no/gl.hpp"
#include "no/model.hpp"

#include <algorithm>

no::vector2<int> slot_origin(int slot) {
    // Slots run row by row. With three chunks across, slot 5 is column 2, row 1, and starts at
    // tile (2 * chunk_size, chunk_size).
    return { (slot % chunks_across) * chunk_size, (slot / chunks_across) * chunk_size };
}

std::vector<uint16_t> chunk_mesh_index_list() {
    std::vector<uint16_t> indices;
    indices.reserve(chunk_mesh_indices);
    for (int k{ 0 }; k < chunk_tile_count; k++) {
        const auto v = static_cast<uint16_t>(k * 4);
        // Tile 1 gives 4, 5, 6 and 4, 7, 6: two triangles that share the diagonal from corner 0 to
        // corner 2. They wind in opposite directions, so back-face culling would remove one of
        // them.
        indices.insert(indices.end(), { v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2), v,
                                        static_cast<uint16_t>(v + 3), static_cast<uint16_t>(v + 2) });
    }
    return indices;
}

namespace {

// Corners go around the tile as x, z offsets. The index list and the texture coordinates rely on
// this order.
constexpr int corner_offsets[4][2]{ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
constexpr int last_window_tile{ window_size - 1 };

template<typename V>
void flat_grid(std::vector<V>& vertices) {
    // Assigning resets every field, so heights, normals and colors from an earlier build do not
    // survive. Positions are relative to the chunk, not to the window or the world.
    vertices.assign(chunk_mesh_vertices, V{});
    for (int z{ 0 }; z < chunk_size; z++) {
        for (int x{ 0 }; x < chunk_size; x++) {
            const int k{ z * chunk_size + x };
            for (int corner{ 0 }; corner < 4; corner++) {
                vertices[4 * k + corner].position = { static_cast<float>(x + corner_offsets[corner][0]), 0.0f,
                                                      static_cast<float>(z + corner_offsets[corner][1]) };
            }
        }
    }
}

}

void flat_chunk_vertices(std::vector<no::static_object_vertex>& vertices) {
    flat_grid(vertices);
}

void flat_chunk_vertices(std::vector<no::pick_vertex>& vertices) {
    flat_grid(vertices);
}

void build_terrain_vertices(const chunk_grid& grid, int slot, const tile_atlas_layout& atlas,
                            std::vector<no::static_object_vertex>& vertices) {
    // A list of the right size is taken to hold the grid's x and z already, since the loop below
    // writes just the height, texture coordinates and normal.
    if (vertices.size() != static_cast<std::size_t>(chunk_mesh_vertices)) {
        flat_grid(vertices);
    }
    const auto origin = slot_origin(slot);
    const int window_x{ grid.chunks[0].x };
    const int window_z{ grid.chunks[0].y };
    for (int z{ 0 }; z < chunk_size; z++) {
        for (int x{ 0 }; x < chunk_size; x++) {
            const int k{ z * chunk_size + x };
            const int wx{ x + origin.x };
            const int wz{ z + origin.y };
            // Three coordinates are in play: x is within the chunk, wx within the window, and tx
            // in the world, which is what the grid is asked for.
            const int tx{ wx + window_x };
            const int tz{ wz + window_z };
            const auto cell = grid.corner_pattern(corner_pattern_key(grid.tile_at(tx, tz)));
            const auto uv = atlas.cell_coords(cell);
            const float u[4]{ uv.x, uv.x + uv.z, uv.x + uv.z, uv.x };
            const float v[4]{ uv.y, uv.y, uv.y + uv.w, uv.y + uv.w };
            // The last row and column of the window have no neighbour to supply their far corners,
            // so just corner 0 is written there. In a window 96 tiles wide, wx 94 gets four
            // corners and wx 95 gets one.
            const int corners{ wx > last_window_tile - 1 || wz > last_window_tile - 1 ? 1 : 4 };
            for (int corner{ 0 }; corner < corners; corner++) {
                auto& vertex = vertices[4 * k + corner];
                vertex.position.y = grid.tile_height(tx + corner_offsets[corner][0], tz + corner_offsets[corner][1]);
                vertex.tex_coords = { u[corner], v[corner] };
                vertex.normal = grid.normal_at(tx, tz, corner);
            }
        }
    }
}

// Follows the terrain build, but takes heights from walk_height, so the picked surface can differ
// from the drawn one.
void build_pick_vertices(const chunk_grid& grid, int slot, std::vector<no::pick_vertex>& vertices) {
    if (vertices.size() != static_cast<std::size_t>(chunk_mesh_vertices)) {
        flat_grid(vertices);
    }
    const auto origin = slot_origin(slot);
    const int window_x{ grid.chunks[0].x };
    const int window_z{ grid.chunks[0].y };
    for (int z{ 0 }; z < chunk_size; z++) {
        for (int x{ 0 }; x < chunk_size; x++) {
            const int k{ z * chunk_size + x };
            const int wx{ x + origin.x };
            const int wz{ z + origin.y };
            const int corners{ wx > last_window_tile - 1 || wz > last_window_tile - 1 ? 1 : 4 };
            for (int corner{ 0 }; corner < corners; corner++) {
                const int cx{ corner_offsets[corner][0] };
                const int cz{ corner_offsets[corner][1] };
                auto& vertex = vertices[4 * k + corner];
                vertex.position.y = grid.walk_height(wx + window_x + cx, wz + window_z + cz);
                // The color carries the corner's window position, x in red and z in green. An
                // 8-bit channel stores 40 / 255 as 40, so positions must stay within 255.
                vertex.color = { static_cast<float>(wx + cx) / 255.0f, static_cast<float>(wz + cz) / 255.0f, 0.0f };
            }
        }
    }
}

template<typename V>
chunk_mesh<V>::~chunk_mesh() {
    // -1 marks a mesh that has no vertex array, such as one that was never created.
    if (vertex_array != -1) {
        no::delete_vertex_array(vertex_array);
    }
}

template<typename V>
void chunk_mesh<V>::create() {
    // The flat grid gives the first upload a full set of vertices that matches the index list,
    // before any tiles are built. The indices depend on tile order alone, so later uploads leave
    // them as they are.
    flat_grid(vertices);
    vertex_array = no::create_vertex_array(no::vertex_attributes<V>());
    no::bind_vertex_array(vertex_array);
    auto indices = chunk_mesh_index_list();
    no::set_vertex_array_indices(vertex_array, reinterpret_cast<unsigned char*>(indices.data()),
                                 static_cast<unsigned int>(indices.size() * sizeof(uint16_t)));
    upload();
}

template<typename V>
void chunk_mesh<V>::upload() {
    no::bind_vertex_array(vertex_array);
    no::set_vertex_array_vertices(vertex_array, reinterpret_cast<unsigned char*>(vertices.data()),
                                  static_cast<unsigned int>(vertices.size() * sizeof(V)));
    // A block without vertices (a short list) measures (0, 0).
    for (int block{ 0 }; block < chunk_blocks; block++) {
        const int x0{ (block % chunk_blocks_across) * chunk_block_tiles };
        const int z0{ (block / chunk_blocks_across) * chunk_block_tiles };
        float low{ 0.0f };
        float high{ 0.0f };
        // The first vertex sets both ends. Starting from 0 instead would widen a block with
        // heights 3 to 5 into 0 to 5.
        bool first{ true };
        for (int z{ z0 }; z < z0 + chunk_block_tiles; z++) {
            for (int x{ x0 }; x < x0 + chunk_block_tiles; x++) {
                const std::size_t k{ static_cast<std::size_t>(z * chunk_size + x) };
                for (std::size_t i{ 4 * k }; i < std::min(4 * k + 4, vertices.size()); i++) {
                    const float y{ vertices[i].position.y };
                    low = first ? y : std::min(low, y);
                    high = first ? y : std::max(high, y);
                    first = false;
                }
            }
        }
        block_heights[block] = { low, high };
    }
}

template<typename V>
void chunk_mesh<V>::draw() const {
    no::bind_vertex_array(vertex_array);
    no::draw_vertex_array(vertex_array);
}

template<typename V>
void chunk_mesh<V>::draw(const int* firsts, const int* counts, int ranges) const {
    no::bind_vertex_array(vertex_array);
    no::draw_vertex_array(vertex_array, firsts, counts, ranges);
}

// The member bodies are in this file, so a further vertex type needs its own instantiation here to
// link. Its position must have a y for the upload to measure.
template class chunk_mesh<no::static_object_vertex>;
template class chunk_mesh<no::pick_vertex>;
