#pragma once

// Fishing. cast_fishing_rod names a water tile next to a fishing spot; with a fishing rod in its
// main hand and room in its inventory, the player walks to the shore beside it (when it is not
// there yet) and fishes: fishing_started to everyone, a trout every catch_interval (fish_caught to
// the fisher, who gains the fishing experience by the game layer's rule on both sides), until it
// walks away, fights, its inventory is full or the rod leaves its hand (fishing_update with stop).

#include "server/world/shared_world.hpp"

#include <chrono>

class fishing {
public:
    static constexpr auto catch_interval = std::chrono::seconds{ 5 };
    static constexpr int32_t trout{ 10 };
    static constexpr int32_t fishing_rod{ 5 };
    static constexpr int32_t fishing_spot{ 0 }; // the object definition
    static constexpr int reach{ 16 };           // tiles (either axis) from which a cast is taken

    explicit fishing(shared_world& shared);
    fishing(const fishing&) = delete;
    fishing& operator=(const fishing&) = delete;

    // Casts that arrived, catches and stops of the tick.
    void update();

private:
    void cast(client_record& client, no::vector2<int> tile);
    void start(player_record& player);
    void stop(player_record& player);
    // Why the player cannot fish now; empty when it can.
    std::string hindrance(const player_record& player) const;
    bool is_fishing_water(no::vector2<int> tile) const;

    shared_world& shared;
};
