#pragma once

// Combat. attack_target and attack_start name a character (the second acts); a goblin in reach becomes the player's
// target (the others have no quarrel with anyone, and players do not fight each other). The
// attacker walks up to its target, and while it stands next to it swings once every swing_interval.
// Each swing is one combat_hit to every client that sees the two, applied on the server's copy with the same game rule
// the clients run, so life points and experience agree everywhere. A goblin hit fights back, and
// gives up and goes home when its target runs off. A character left without life dies: a goblin
// comes back at its home later, a player at the spawn with full life (its client gets its
// character anew, the others see it appear).
//
// A swing: attack = the level of the skill of the main-hand weapon (melee when unarmed or the
// weapon has no kind) + 2 with a weapon; defence = the shield skill's level + 3 with a shield in
// the off hand + 1 for each piece worn on body, legs, head and feet. It hits with a chance of
// 60 + 5 x (attack - defence) percent, kept within 15 and 95, for 1 to 1 + (attack + 1) / 3 life
// points, never more than the target has left. A miss is a hit of 0.
//
// Regeneration: a character that has been out of combat for a while and stands idle (not walking,
// fishing, trading or talking) gets one life point back every regeneration_interval. The clients
// learn it as the character anew (own_character to the player, character_added to the others).

#include "server/world/shared_world.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

class non_players;
class players;
class character_object;

class combat {
public:
    static constexpr auto swing_interval = std::chrono::milliseconds{ 2400 };
    static constexpr auto regeneration_delay = std::chrono::seconds{ 10 };
    static constexpr auto regeneration_interval = std::chrono::seconds{ 6 };
    static constexpr int reach{ 16 };     // tiles (either axis) within which an attack starts
    static constexpr int give_up_at{ 6 }; // a goblin's target this far off is let go

    combat(shared_world& shared, players& everyone, non_players& npcs);
    combat(const combat&) = delete;
    combat& operator=(const combat&) = delete;

    // Chases, swings and deaths of the tick.
    void fight();
    void regenerate();
    // The connection is gone: whoever fought its player lets go (its slot may soon be someone else's).
    void closed(int connection);

    // Attack and defence as the formula above reads them.
    static int attack_of(const character_object& character);
    static int defence_of(const character_object& character);

private:
    void attack(client_record& client, int32_t target_id);
    void act(int32_t attacker_id, fighter_record& fight);
    void chase(int32_t attacker_id, fighter_record& fight, no::vector2<int> goal);
    void swing(int32_t attacker_id, fighter_record& fight);
    void die(int32_t instance_id);
    void let_go(int32_t instance_id);
    int roll_damage(const character_object& attacker, const character_object& target);

    shared_world& shared;
    players& everyone;
    non_players& npcs;
    int chases_left{ 0 };
    std::vector<int32_t> fighters;  // the tick's attackers in the order they act
    int32_t first_waiting{ -1 };    // the first attacker whose due chase did not fit into the last tick
};
