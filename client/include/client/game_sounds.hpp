#pragma once

// The sounds of play. game_sounds follows a game_session's world and tells a sound_output what to
// play:
//
// - every character's footsteps, one for each tile of its path it reaches, by the tile's ground;
// - a swing for every attack and a hit on the one attacked, with a goblin's grunt when the goblin
//   attacks or is hit;
// - fishing: the splash of the cast at the fishing tile, the reel when the line is drawn in, and
//   the reel of each of the local player's catches;
// - the ambience of the region the local player stands in.
//
// Sounds of the world are placed where they happen; the output makes them quieter with distance
// from the listener, which follows the local player. What the interface sounds like (clicks, the
// coins of a completed trade) the game state plays itself.

#include "client/sound_effects.hpp"
#include "game/world.hpp"

#include <cstdint>
#include <map>

class game_session;

// The footstep of a tile: dirt where bare ground (dirt, stone, snow) holds at least half of its
// corners, grass otherwise.
sound_effect footstep_of(const world_tile& tile);

// Within these many tiles of water the lake is heard; within these many of a house, the village.
constexpr int lake_reach{ 8 };
constexpr int village_reach{ 16 };

// The region of a tile of the loaded window: the lake where water lies within lake_reach, else the
// village where a house stands within village_reach, else none.
ambience region_at(const world_state& world, no::vector2<int> tile);

class game_sounds {
public:
    game_sounds(game_session& session, sound_output& output);
    game_sounds(const game_sounds&) = delete;
    game_sounds& operator=(const game_sounds&) = delete;
    ~game_sounds();

    // Once per update, after the session's: footsteps, the listener and the region.
    void update();

private:
    struct followed {
        int32_t steps{ 0 }; // the character's steps_taken at the last update
        int listeners[4]{ -1, -1, -1, -1 };
    };

    void follow(int32_t instance_id);
    void forget(int32_t instance_id);
    void at_character(int32_t instance_id, sound_effect effect);
    bool is_goblin(int32_t instance_id) const;

    game_session& session;
    sound_output& output;
    std::map<int32_t, followed> characters;
    int add_listener{ -1 };
    int remove_listener{ -1 };
    int catch_listener{ -1 };
    no::vector2<int> region_tile{ -1, -1 };
};
