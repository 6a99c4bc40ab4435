#pragma once

// Walking. A walk request names a tile; the path to it is searched on the tick, and every client,
// the walker's own included, is told the goal and searches the same path itself. The players'
// characters then follow their paths in the world's objects, the same movement the clients run,
// so both sides agree tick for tick.
//
// A path search costs up to a few milliseconds (a goal that cannot be reached explores the whole
// search area), and any client may ask for one with every frame it sends. So each player's
// searches are spaced by a few ticks (the latest click wins, nothing is lost), the players take
// turns, and a tick stops searching once the searches' share of it (shared_world::search_budget,
// which the fights' chases use too) is spent; the rest wait for the next.

#include "server/world/shared_world.hpp"

#include "no/vector.hpp"

#include <cstdint>
#include <deque>
#include <vector>

class walking {
public:
    explicit walking(shared_world& shared);
    walking(const walking&) = delete;
    walking& operator=(const walking&) = delete;

    // The tick's share of the waiting searches.
    void search();
    // One step for every character in the world; a player whose tile changed is to be saved.
    void move();

private:
    void walk(client_record& client, no::vector2<int> target);
    void start(player_record& player);

    shared_world& shared;
    std::deque<int32_t> queue; // instance ids of the players whose walk waits for its search
    std::vector<no::vector2<int>> tiles_before; // by player slot, kept from tick to tick: no allocation per tick
};
