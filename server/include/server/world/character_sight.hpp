#pragma once

// What each client is told of the characters around it. A client hears of a character - who it is,
// its walks, its hits, its equipment, its fishing, its removal - only while the character is within
// sight of the client's own one: as far as a client draws (its haze is complete 78 tiles from the
// eye), not across the whole world. Chat is not a character's and goes to everyone.
//
// The world is cut into cells of cell_size tiles. A client learns a character (character_added
// where it stands, then its walk and its fishing) once their cells are at most enter_cells apart
// on either axis - every tile within 79 of the client's - and forgets it (object_removed) only
// when they are more than leave_cells apart, so that a character walking along the edge does not
// come and go with every step. Who knows whom changes only when a character moves to another cell,
// comes into the world or leaves it: a tick looks at each character's cell once and compares the
// others only with those that changed cells (a walker crosses a cell every few seconds).
//
// A client's own character is always its own and never one it learns: it gets own_character.

#include "server/world/records.hpp"

#include "game/protocol.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class shared_world;

class character_sight {
public:
    static constexpr int cell_size{ 16 };
    static constexpr int enter_cells{ 5 };
    static constexpr int leave_cells{ 6 };

    explicit character_sight(shared_world& shared);
    character_sight(const character_sight&) = delete;
    character_sight& operator=(const character_sight&) = delete;

    // A character came into the world (a join, a return at the spawn, a goblin back at home): the
    // clients around it learn it, and a player's own client the characters around it, at the end
    // of the tick (update()), as it stands then.
    void appeared(int32_t instance_id);
    // The character leaves the world: every client that knows it hears object_removed.
    void disappeared(int32_t instance_id);
    // The clients that know the character hear it anew (character_added, its walk, its fishing),
    // after a change that only the whole character tells.
    void tell_anew(int32_t instance_id, int except_connection = -1);
    // Before a hit between two characters: a client that knows only one of them learns the other,
    // so that it applies the hit as every other client does. Called before the hit is applied.
    void introduce_each_other(int32_t attacker_id, int32_t target_id);
    // The end of the tick: whoever changed cells, came or left is seen or forgotten.
    void update();

    // How many cells apart two tiles are on the farther axis.
    static int cells_apart(no::vector2<int> tile_a, no::vector2<int> tile_b);

    // The connections of the clients that know the character, in no order: what it does is told
    // to these, not weighed against every client.
    const std::vector<int>& known_by(int32_t instance_id) const;
    // The client's record is about to go: its connection leaves the lists of what it knew.
    void client_gone(const client_record& client);

private:
    no::vector2<int> cell_now(int32_t instance_id) const;
    no::vector2<int> cell_of(int32_t instance_id) const;
    void introduce(client_record& client, int32_t instance_id);
    void forget(client_record& client, int32_t instance_id);
    // The client's bit and the character's list of connections change together, only here.
    void learn(client_record& client, int32_t instance_id);
    void unlearn(client_record& client, int32_t instance_id);
    // The character changed cells: every other client weighs it anew.
    void seen_anew(int32_t instance_id);
    // The playing clients that stand in the world, gathered once per update for seen_anew: a walk
    // through this list is a walk through memory in order, where one through the clients' records
    // jumps from record to record.
    struct viewer {
        client_record* client;
        no::vector2<int> cell;
        int32_t instance_id;
        // The client's known_characters, sized for every instance weighed in this update, so that
        // asking whether it knows a character does not reach into its record first.
        const uint64_t* known;
    };
    void gather_viewers();
    // The client's own character changed cells: it weighs every character anew.
    void look_around(client_record& client);
    const std::string& frames_of(int32_t instance_id);

    shared_world& shared;
    std::vector<no::vector2<int>> cells; // by instance id: the cell at the last update, or far off
    // What a client that learns a character is sent, built once per call and character.
    std::unordered_map<int32_t, std::string> frames;
    std::vector<int32_t> moved;
    std::vector<viewer> viewers;
    std::vector<std::vector<int>> knowers; // by instance id: see known_by
};
