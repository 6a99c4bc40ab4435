#pragma once

// The world "main": 4 x 4 chunks of terrain (heights, terrain types by corner, water, solid tiles)
// and everything placed on it, generated from code with a fixed seed. Same input, same bytes.

#include "game/object.hpp"
#include "game/world.hpp"

#include <string>
#include <vector>

namespace content {

constexpr int world_chunks{ 4 };
constexpr int world_tiles{ world_chunks * chunk_size }; // tiles across the world
constexpr no::vector2<int> spawn_tile{ 100, 100 };
constexpr float lake_level{ 4.0f };     // water surface of Lake Lumen
constexpr float walk_step_limit{ 1.0f }; // largest height step between neighbouring walkable tiles

namespace terrain {
constexpr int grass{ 0 };
constexpr int dirt{ 1 };
constexpr int stone{ 2 };
constexpr int snow{ 3 };
}

// One placement of the world objects file; characters also carry the levels of their stats.
struct placement {
    int definition_id{ -1 };
    no::vector3<float> position;
    float heading{ 0.0f }; // degrees about the vertical axis; a model's front faces +z at 0
    int life_level{ 0 };   // characters: level of stat 0 (0 = none stored)
    int melee_level{ 0 };  // characters: level of the weapon and shield stats
};

struct generated_world {
    std::vector<world_tile> tiles; // world_tiles x world_tiles, row-major
    std::vector<chunk_quad> quads[world_chunks * world_chunks]; // per chunk, index cx + cy x 4
    std::vector<placement> objects;

    world_tile& at(int x, int y) { return tiles[y * world_tiles + x]; }
    const world_tile& at(int x, int y) const { return tiles[y * world_tiles + x]; }
    // A chunk as the chunk file holds it.
    world_chunk chunk(int cx, int cy) const;
};

generated_world generate_world();

// The tiles a placed object covers, from its footprint and heading (multiples of 90 degrees).
std::vector<no::vector2<int>> covered_tiles(const placement& object);

}
