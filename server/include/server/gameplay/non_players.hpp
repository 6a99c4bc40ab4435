#pragma once

// Non-player characters: the characters of the world file. Villagers wander near their homes and
// goblins around their camp, one short walk every few seconds, sent as the exact path; Oswin and
// the guard keep their posts. A goblin that dies comes back at its home after a while; the others
// cannot be fought. A world lent to the server gets its characters back as it had them.

#include "server/world/shared_world.hpp"

#include <chrono>

class non_players {
public:
    static constexpr auto respawn_delay = std::chrono::seconds{ 30 };

    explicit non_players(shared_world& shared);
    ~non_players();
    non_players(const non_players&) = delete;
    non_players& operator=(const non_players&) = delete;

    // Takes the world's characters as the server's non-player characters.
    void adopt();
    // Walks the idle wanderers and brings the dead back when their time comes.
    void wander();
    // The character died: it is out of the world (the clients removed it at 0 life already).
    void died(npc_record& npc);
    // Sends the character along the path (next tile last) and tells everyone.
    void walk(npc_record& npc, const std::vector<no::vector2<int>>& path);

private:
    void respawn(npc_record& npc);

    shared_world& shared;
};
