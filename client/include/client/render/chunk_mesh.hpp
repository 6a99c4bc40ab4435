#pragma once

// The terrain and pick meshes of one window slot: 64 x 64 tiles, four vertices per tile (corners
// (x, z), (x + 1, z), (x + 1, z + 1), (x, z + 1) in chunk-local units), tile k = z * 64 + x owning
// vertices 4k to 4k + 3 and the indices 4k, 4k+1, 4k+2, 4k, 4k+3, 4k+2. The index list is made
// once; a rebuild rewrites the vertices and uploads them into the same buffers.
//
// The vertex builders need no GL: they fill the lists from the world's chunk window, so tests
// can check the geometry and the pick colours directly.

#include "client/render/tile_atlas.hpp"
#include "game/world.hpp"
#include "no/model_data.hpp"

#include <array>
#include <cstdint>
#include <vector>

constexpr int chunk_mesh_vertices{ chunk_tile_count * 4 };
constexpr int chunk_mesh_indices{ chunk_tile_count * 6 };
// A mesh is culled in blocks of 8 x 8 tiles, block (bx, bz) = tiles x in [8 bx, 8 bx + 8), z in
// [8 bz, 8 bz + 8); block b = bz * 8 + bx. A block's tiles are eight index ranges, one per tile row.
constexpr int chunk_block_tiles{ 8 };
constexpr int chunk_blocks_across{ chunk_size / chunk_block_tiles };
constexpr int chunk_blocks{ chunk_blocks_across * chunk_blocks_across };

// Window-local origin (in tiles) of slot s: ((s mod 3) * 64, (s div 3) * 64).
no::vector2<int> slot_origin(int slot);

std::vector<uint16_t> chunk_mesh_index_list();

// The flat grid every mesh starts as: positions at height 0, everything else 0.
void flat_chunk_vertices(std::vector<no::static_object_vertex>& vertices);
void flat_chunk_vertices(std::vector<no::pick_vertex>& vertices);

// Terrain of slot `slot`: tile heights, atlas coordinates by the tile's corner pattern, corner
// normals. Tiles in window column or row 191 get only their first vertex (the others would need
// tiles beyond the window).
void build_terrain_vertices(const chunk_grid& grid, int slot, const tile_atlas_layout& atlas,
                            std::vector<no::static_object_vertex>& vertices);

// Pick mesh of the slot: walk heights (the water surface on water), colour = window-local tile
// (wx / 255, wz / 255, 0) per corner, so the provoking corner (x + 1, z + 1) reads back as the
// tile plus one.
void build_pick_vertices(const chunk_grid& grid, int slot, std::vector<no::pick_vertex>& vertices);

// A vertex array with the index list, owning its vertices; GL is needed from `create` on.
template<typename V>
class chunk_mesh {
public:
    std::vector<V> vertices;
    // (lowest, highest) vertex height of each block as last uploaded, for culling.
    std::array<no::vector2<float>, chunk_blocks> block_heights{};

    chunk_mesh() = default;
    chunk_mesh(const chunk_mesh&) = delete;
    chunk_mesh& operator=(const chunk_mesh&) = delete;
    ~chunk_mesh();

    // Makes the vertex array with the flat grid and the index list uploaded.
    void create();
    // Uploads the vertices and measures the blocks' heights.
    void upload();
    void draw() const;
    // The index ranges (first index, index count) in one call.
    void draw(const int* firsts, const int* counts, int ranges) const;
    int id() const {
        return vertex_array;
    }

    friend void swap(chunk_mesh& a, chunk_mesh& b) noexcept {
        std::swap(a.vertices, b.vertices);
        std::swap(a.block_heights, b.block_heights);
        std::swap(a.vertex_array, b.vertex_array);
    }

private:
    int vertex_array{ -1 };
};

extern template class chunk_mesh<no::static_object_vertex>;
extern template class chunk_mesh<no::pick_vertex>;
