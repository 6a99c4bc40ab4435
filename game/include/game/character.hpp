#pragma once

// Characters: the record that every object of type 2 owns besides its game_object (stats, inventory,
// equipment, movement path and the events that the renderers and the HUD follow), the seven stats
// with their experience curve, the item actions that the client applies at once, and the saved-state
// encoding that follows a character's object record in world files and messages.

#include "no/event.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "no/platform.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace no {
class io_stream;
}

// Level L needs L * L * 97 experience.
int64_t experience_for_level(int32_t level);
// The largest level of at least 1 that experience reaches.
int32_t level_for_experience(int64_t experience);

struct character_stat {
    int32_t level{ 0 };
    int32_t current{ 0 }; // points, 0 to level
    int64_t experience{ 0 };

    // Every level gained on the way also adds one current point. Experience saturates instead of
    // wrapping around.
    void add_experience(int64_t amount);
    void change_current(int64_t delta);
    int64_t experience_to_next_level() const;
    // Share of the way from this level to the next, for the stats panel.
    float progress() const;
};

constexpr int character_stat_count{ 7 };

// The fishing experience of one catch.
constexpr int64_t experience_per_catch{ 270 };

// Named stats: 0 is life (lost when hit, restored by eating), 2, 4 and 5 the weapon skills, 3 the
// shield skill, 6 fishing.
namespace stat_index {
constexpr int life{ 0 };
constexpr int melee{ 2 }; // weapon kind 1
constexpr int shield{ 3 };
constexpr int axe{ 4 }; // weapon kind 2
constexpr int spear{ 5 }; // weapon kind 3
constexpr int fishing{ 6 };
}

class character_object {
public:
    float run_speed{ 0.05f };
    float walk_speed{ 0.03f };
    int32_t object_id{ -1 };
    bool flag{ false }; // kept and written back; the client gives it no meaning
    bool running{ false };
    std::string name;

    no::message_event<item_instance> equipped_listeners;
    no::message_event<equipment_slot> unequipped_listeners;
    no::message_event<> attack_listeners;
    no::message_event<> defend_listeners;
    no::message_event<> stop_listeners;
    no::message_event<bool> move_listeners; // the running flag
    no::message_event<> fishing_start_listeners;
    no::message_event<> fishing_stop_listeners;

    inventory_container inventory;
    equipment_container equipment;
    int64_t saved_value{ 0 }; // kept and written back; the client gives it no meaning
    no::vector2<int> fishing_tile;
    std::vector<no::vector2<int>> path; // next tile last
    int32_t steps_taken{ 0 };
    bool moving{ false };
    character_stat stats[character_stat_count];
    no::timer path_timer;
    no::timer combat_timer;
    no::timer life_timer;
    bool fishing{ false };

    explicit character_object(int32_t object_id);

    // The events hold listeners bound to this record, so it stays where it was made.
    character_object(const character_object&) = delete;
    character_object& operator=(const character_object&) = delete;

    // Hit or was hit within the last five seconds, and alive for more than five.
    bool in_combat() const;
    bool is_fishing() const;

    // Replaces the path when it differs, and starts counting steps and time afresh.
    void set_path(const std::vector<no::vector2<int>>& new_path);

    // One tick of movement after the object took its ground height: drops path tails of negative
    // tiles, takes a path step, and tells the move and stop listeners when that changes.
    void move(game_object& object);

    // Eats the stack at (x, y) and restores 5 life points.
    void eat(int x, int y);
    // Moves the stack at (x, y) into the equipment slot its definition names. A slot that holds a
    // different item swaps with it: that item goes to (x, y), and the unequipped listeners hear of
    // it before the equipped listeners hear of the new one. A stack beyond max_stack goes back to
    // the inventory.
    void equip_from_inventory(int x, int y);
    // Moves the slot's stack into the inventory, or leaves it equipped when the inventory cannot
    // take all of it.
    void unequip(equipment_slot slot);
    // An item the server equipped. A different item worn in its slot is gone (unequipped listeners
    // first, then equipped listeners); an empty item changes nothing.
    void equip(item_instance item);

    // Experience of a hit that did damage: the main-hand weapon's skill, the shield skill when an
    // off-hand shield is worn, and always life.
    void combat_experience(int64_t damage);
    int32_t combat_level() const;

    // A catch: the item into the inventory (what finds no room stays in item) and the fishing
    // experience.
    void catch_fish(item_instance& item);

    // Saved state: inventory (4, 4, then 16 slots), equipment (10 slots), stat experiences with their
    // count, flag, saved_value, name. Reading sets each stat's level and current from its experience.
    void write(no::io_stream& stream) const;
    void read(no::io_stream& stream);

private:
    void listen_to_self();
};

// One combat hit, as every side applies it: the target loses damage life points (kept within 0 and
// its level), the attacker gains the hit's experience, the attack and defend events fire, the target
// stops walking, and the two turn to face each other. A character left with less than 1 life point
// is dead; removing it is the caller's part.
void apply_combat_hit(game_object& attacker_object, character_object& attacker, game_object& target_object, character_object& target,
                      int32_t damage);

