#pragma once

// Dialogue. start_script runs the script of an object within talking distance, the same script
// tree the client runs, on the server's copy of the player (its items, stats, variables, quests and
// position); choose_dialogue_option takes only a choice of the message the player was last shown.
// A walk ends the conversation (walking.cpp), so nobody answers from across the map.
// What the script changes is the player's for good: it is saved like everything else it owns, and
// a warp is shown to the others as the character at its new place.

#include "server/world/shared_world.hpp"

class players;

class dialogue {
public:
    static constexpr int talking_distance{ 3 }; // tiles, either axis

    dialogue(shared_world& shared, players& everyone);
    dialogue(const dialogue&) = delete;
    dialogue& operator=(const dialogue&) = delete;

private:
    void start(client_record& client, int32_t script_id);
    void choose(client_record& client, int32_t node_id);
    // After the tree moved: the player is to be saved, a warp is shown, a finished script goes.
    void settle(player_record& player, no::vector3<float> position_before);

    shared_world& shared;
    players& everyone;
};
