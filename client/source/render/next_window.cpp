/*
 * Prepares the meshes of the window of chunks the player is about to enter, spread over many
 * calls. A caller asks for a target, steps toward it until the build is complete, checks that it
 * still matches the grid, and then takes the slots over one by one. The prepared origin and the
 * build counter hold the progress, and a different origin starts it again.
 */
#include "client/render/next_window.hpp"

#include <algorithm>
#include <cstring>

std::optional<no::vector2<int>> next_window::target(const chunk_grid& grid, int x, int z) const {
    const no::vector2<int> current{ grid.chunks[0].x / chunk_size, grid.chunks[0].y / chunk_size };
    const auto here = chunk_grid::window_start_for(x, z);
    // The position already belongs to another window, so that one wins over any guess about where
    // the player goes next.
    if (here != current) {
        return here * chunk_size;
    }
    constexpr no::vector2<int> directions[]{ { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
    std::optional<no::vector2<int>> nearest;
    int nearest_distance{ lookahead + 1 };
    for (const auto& direction : directions) {
        for (int distance{ 1 }; distance <= lookahead; distance++) {
            const auto ahead = chunk_grid::window_start_for(x + direction.x * distance, z + direction.y * distance);
            if (ahead == current) {
                continue;
            }
            const auto origin = ahead * chunk_size;
            // A prepared window within reach is kept even when another is nearer, so moving about
            // near a corner does not discard its work. Otherwise the nearest wins, and ties go to
            // the earlier direction.
            if (origin == prepared_origin) {
                return origin;
            }
            if (distance < nearest_distance) {
                nearest_distance = distance;
                nearest = origin;
            }
            break;
        }
    }
    return nearest;
}

void next_window::create() {
    for (int slot{ 0 }; slot < 9; slot++) {
        terrain[slot].create();
        pick[slot].create();
    }
}

// Moves the build one stage: the first call for an origin gathers tiles, and the next nine build a
// slot each, so ten calls finish it. The meshes must have been created before, as building uploads
// to them.
void next_window::step(const chunk_grid& grid, const std::string& world_name, no::vector2<int> origin,
                       const tile_atlas_layout& atlas) {
    if (origin != prepared_origin) {
        prepared_origin = origin;
        built = -1;
        handed_over = 0;
    }
    if (built == 9) {
        return;
    }
    if (built == -1) {
        // All nine chunks are filled before any mesh is built, because corners on a chunk's edge
        // read tiles of its neighbours. Chunks the current grid holds are copied, which keeps tile
        // changes that exist just in memory.
        for (int slot{ 0 }; slot < 9; slot++) {
            const int x{ origin.x + slot_origin(slot).x };
            const int z{ origin.y + slot_origin(slot).y };
            auto& chunk = chunks.chunks[slot];
            const auto held = std::find_if(grid.chunks.begin(), grid.chunks.end(),
                                           [&](const world_chunk& c) { return c.x == x && c.y == z; });
            if (held != grid.chunks.end()) {
                chunk.x = x;
                chunk.y = z;
                chunk.tiles = held->tiles;
            } else {
                read_chunk_file(world_name, x / chunk_size, z / chunk_size, chunk);
            }
            // The quads are the water's, which the meshes do not use.
            chunk.quads.clear();
        }
        built = 0;
        return;
    }
    build_terrain_vertices(chunks, built, atlas, terrain[built].vertices);
    build_pick_vertices(chunks, built, pick[built].vertices);
    terrain[built].upload();
    pick[built].upload();
    built++;
}

bool next_window::complete() const {
    return prepared_origin.has_value() && built == 9 && handed_over == 0;
}

// The tiles were copied when the build began, so this compares origins and tile bytes to catch a
// grid that has changed since.
bool next_window::matches(const chunk_grid& grid) const {
    if (!complete()) {
        return false;
    }
    for (int slot{ 0 }; slot < 9; slot++) {
        const auto& mine = chunks.chunks[slot];
        const auto& theirs = grid.chunks[slot];
        if (mine.x != theirs.x || mine.y != theirs.y
            || std::memcmp(mine.tiles.data(), theirs.tiles.data(), sizeof(mine.tiles)) != 0) {
            return false;
        }
    }
    return true;
}

void next_window::hand_over(int slot, chunk_mesh<no::static_object_vertex>& terrain_mesh,
                            chunk_mesh<no::pick_vertex>& pick_mesh) {
    // Swapping leaves the caller's old meshes here, where their vertex arrays serve the next
    // build. The count is of calls, so each slot must be handed over once; after the first,
    // complete() and matches() are false.
    swap(terrain[slot], terrain_mesh);
    swap(pick[slot], pick_mesh);
    if (++handed_over == 9) {
        forget();
    }
}

// Drops the progress but keeps the meshes. With no origin set, the next step starts over whatever
// origin it is given.
void next_window::forget() {
    prepared_origin.reset();
    built = -1;
    handed_over = 0;
}

std::optional<no::vector2<int>> next_window::origin() const {
    return prepared_origin;
}

int next_window::slots_built() const {
    // -1 means no tiles are gathered; 0 means they are, but no slot is built yet.
    return prepared_origin ? built : -1;
}
