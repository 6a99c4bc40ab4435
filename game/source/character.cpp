/*
 * Turns experience into levels, tracks movement and combat state, moves items between inventory
 * and equipment, and saves and restores the character. Level follows from experience, so the
 * stream carries only experience for a stat and reading rebuilds the rest. Item transfers go
 * through an item_instance that the containers fill or empty in place, which is why
 * equipped_listeners can be told before the container is called. apply_combat_hit ties two
 * characters together: it takes life, grants experience and then fires the listeners that restart
 * both combat timers.
 */
#include "game/character.hpp"
#include "no/io_stream.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Level L starts at L * L * 97 experience: level 2 at 388, level 3 at 873.
constexpr int64_t experience_per_level_squared{ 97 };

// The largest level L >= 0 with L * L * 97 <= experience; 0 for negative experience.
int32_t largest_level_reached(int64_t experience) {
    if (experience < experience_per_level_squared) {
        return 0;
    }
    // The square root lands within one of the answer; 128-bit products keep the checks exact near
    // the top of the range.
    using wide = __int128;
    auto level = static_cast<wide>(std::sqrt(static_cast<double>(experience / experience_per_level_squared)));
    while (level > 0 && level * level * experience_per_level_squared > experience) {
        level--;
    }
    while ((level + 1) * (level + 1) * experience_per_level_squared <= experience) {
        level++;
    }
    return static_cast<int32_t>(level);
}

}

int64_t experience_for_level(int32_t level) {
    // Widened before the first multiplication, as a 32-bit square would overflow from level 46341
    // on.
    return static_cast<int64_t>(level) * level * experience_per_level_squared;
}

int32_t level_for_experience(int64_t experience) {
    return std::max(1, largest_level_reached(experience));
}

void character_stat::add_experience(int64_t amount) {
    // The sum has wrapped when this is true, so the direction comes from the sign of amount and
    // experience stays at that end of the range.
    if (__builtin_add_overflow(experience, amount, &experience)) {
        experience = amount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    const int32_t reached{ largest_level_reached(experience) };
    if (reached > level) {
        // current rises by the levels gained, so losses are kept: 4 of 6 becomes 6 of 8 after two
        // levels. A negative amount lowers experience but not level.
        current += reached - level;
        level = reached;
    }
}

void character_stat::change_current(int64_t delta) {
    // Limiting delta to 2^40 leaves room to add current in 64 bits and still exceeds what any
    // 32-bit level can absorb.
    const int64_t changed{ std::clamp<int64_t>(delta, -(int64_t{ 1 } << 40), int64_t{ 1 } << 40) + current };
    current = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(changed, level)));
}

int64_t character_stat::experience_to_next_level() const {
    return experience_for_level(level + 1) - experience;
}

float character_stat::progress() const {
    const int64_t next{ experience_for_level(level + 1) };
    const int64_t base{ experience_for_level(level) };
    // At level 2 with 630 experience, next is 873 and base 388, so this is 1 - 243 / 485, about
    // 0.5.
    return 1.0f - static_cast<float>(next - experience) / static_cast<float>(next - base);
}

character_object::character_object(int32_t object_id) : object_id{ object_id } {
    combat_timer.start();
    life_timer.start();
    listen_to_self();
}

// The lambdas capture this, so the character must keep its address while its listeners can fire.
void character_object::listen_to_self() {
    attack_listeners.listen([this] { combat_timer.start(); });
    defend_listeners.listen([this] { combat_timer.start(); });
    fishing_start_listeners.listen([this] { fishing = true; });
    fishing_stop_listeners.listen([this] { fishing = false; });
}

bool character_object::in_combat() const {
    // The constructor starts combat_timer too; the second condition keeps a new character from
    // counting as in combat during its first five seconds.
    return combat_timer.seconds() < 5 && life_timer.seconds() > 5;
}

bool character_object::is_fishing() const {
    return fishing;
}

void character_object::set_path(const std::vector<no::vector2<int>>& new_path) {
    if (new_path != path) {
        path = new_path;
    }
    steps_taken = 0;
    path_timer.start();
}

void character_object::move(game_object& object) {
    while (!path.empty() && path.back().x < 0 && path.back().y < 0) {
        path.pop_back();
    }
    // Measured after the trimming above, so that dropped points do not count as a step.
    const std::size_t length_before{ path.size() };
    const bool now_moving{ follow_path(object, path, running ? run_speed : walk_speed) };
    // Listeners hear changes of state only, not every tick; a change of running while under way
    // emits nothing here.
    if (now_moving != moving) {
        moving = now_moving;
        if (now_moving) {
            move_listeners.emit(running);
        } else {
            stop_listeners.emit();
        }
    }
    if (path.size() < length_before) {
        steps_taken++;
    }
}

void character_object::eat(int x, int y) {
    const auto item = inventory.get(x, y);
    if (item.is_empty()) {
        return;
    }
    // Starts at zero because remove adds what it takes to the stack it is given.
    item_instance eaten{ item.definition_id, 0 };
    inventory.remove(item.stack, eaten);
    stats[stat_index::life].change_current(5);
}

void character_object::equip_from_inventory(int x, int y) {
    const auto item = inventory.get(x, y);
    if (item.is_empty()) {
        return;
    }
    const auto slot = item.definition().equipment_slot;
    if (static_cast<int32_t>(slot) < 0 || static_cast<int32_t>(slot) >= equipment_slot_count) {
        return;
    }
    const auto worn = equipment.get(slot);
    if (!worn.is_empty() && worn.definition_id != item.definition_id) {
        // The slot would refuse the item, so the two trade places: nothing leaves the character.
        equipment.items[static_cast<int>(slot)] = item;
        inventory.set(x, y, worn);
        // Whoever follows the equipment sees the worn item go before the new one comes.
        unequipped_listeners.emit(slot);
        equipped_listeners.emit(item);
        // items was written directly, past put, so the container's own listeners have to be told
        // here.
        equipment.listeners.emit(slot);
        return;
    }
    item_instance moved{ item.definition_id, 0 };
    inventory.remove(item.stack, moved);
    // Comes before put, which empties moved or leaves only the rest: with max_stack 10, 8 worn and
    // 5 moved, 3 stay in moved.
    equipped_listeners.emit(moved);
    equipment.put(moved);
    // What did not fit onto the worn stack came out of these very slots, so it always fits back.
    inventory.add(moved);
}

void character_object::unequip(equipment_slot slot) {
    const auto worn = equipment.get(slot);
    if (worn.is_empty() || !inventory.can_add(worn)) {
        return;
    }
    item_instance taken{ worn.definition_id, 0 };
    equipment.take(worn.stack, taken);
    inventory.add(taken);
    unequipped_listeners.emit(worn.definition().equipment_slot);
}

void character_object::equip(item_instance item) {
    if (item.stack <= 0 || item.definition_id < 0) {
        return;
    }
    // The server's word replaces a different worn item (it is no longer on this character).
    const auto slot = item.definition().equipment_slot;
    if (static_cast<int32_t>(slot) >= 0 && static_cast<int32_t>(slot) < equipment_slot_count) {
        auto& worn = equipment.items[static_cast<int>(slot)];
        if (!worn.is_empty() && worn.definition_id != item.definition_id) {
            // put refuses a slot that holds another kind, so it is emptied first.
            worn = {};
            unequipped_listeners.emit(slot);
        }
    }
    equipped_listeners.emit(item);
    equipment.put(item);
}

// Each point of damage gives 12 to the weapon's stat, 9 to shield and 6 to life: 10 damage with
// kind 2 in the main hand and kind 4 in the off hand gives axe 120, shield 90 and life 60.
void character_object::combat_experience(int64_t damage) {
    // A hit never does more than this; the bound keeps the products below from overflowing.
    damage = std::clamp<int64_t>(damage, -(int64_t{ 1 } << 32), int64_t{ 1 } << 32);
    const auto& weapon = equipment.get(equipment_slot::main_hand).definition();
    switch (weapon.equipment_kind) {
    case 1: stats[stat_index::melee].add_experience(12 * damage); break;
    case 2: stats[stat_index::axe].add_experience(12 * damage); break;
    case 3: stats[stat_index::spear].add_experience(12 * damage); break;
    default: break;
    }
    if (equipment.get(equipment_slot::off_hand).definition().equipment_kind == 4) {
        stats[stat_index::shield].add_experience(9 * damage);
    }
    stats[stat_index::life].add_experience(6 * damage);
}

// Experience is granted even when the inventory is full; what did not fit stays in item.
void character_object::catch_fish(item_instance& item) {
    inventory.add(item);
    stats[stat_index::fishing].add_experience(experience_per_catch);
}

void apply_combat_hit(game_object& attacker_object, character_object& attacker, game_object& target_object, character_object& target,
                      int32_t damage) {
    target.stats[stat_index::life].change_current(-static_cast<int64_t>(damage));
    attacker.combat_experience(damage);
    attacker.attack_listeners.emit();
    target.defend_listeners.emit();
    target.path.clear();
    attacker_object.rotation.y = face_towards(attacker_object.position, target_object.position);
    target_object.rotation.y = face_towards(target_object.position, attacker_object.position);
}

int32_t character_object::combat_level() const {
    const float weapons{ static_cast<float>(stats[stat_index::spear].level + stats[stat_index::axe].level +
                                            stats[stat_index::melee].level) };
    const float defence{ static_cast<float>(stats[stat_index::shield].level + stats[stat_index::life].level) };
    // The cast truncates: weapon levels totalling 12 and defence levels totalling 15 give 6 + 4.5,
    // so level 10.
    return static_cast<int32_t>(weapons * 0.5f + defence * 0.3f);
}

void character_object::write(no::io_stream& stream) const {
    stream.write<int32_t>(inventory_container::columns);
    stream.write<int32_t>(inventory_container::rows);
    for (const auto& item : inventory.items) {
        item.write(stream);
    }
    for (const auto& item : equipment.items) {
        item.write(stream);
    }
    stream.write<int32_t>(character_stat_count);
    for (const auto& stat : stats) {
        // Level and current are not saved; read sets current to the level, so a wounded character
        // loads with full life.
        stream.write<int64_t>(stat.experience);
    }
    stream.write(flag);
    stream.write(saved_value);
    stream.write(name);
}

void character_object::read(no::io_stream& stream) {
    // The inventory's dimensions are always 4 by 4; they are skipped, not checked.
    stream.read<int32_t>();
    stream.read<int32_t>();
    for (auto& item : inventory.items) {
        item.read(stream);
    }
    for (auto& item : equipment.items) {
        item.read(stream);
    }
    const auto stat_count = stream.read<int32_t>();
    // With a count below character_stat_count the remaining stats keep the values they had.
    for (int32_t i{ 0 }; i < stat_count && i < character_stat_count; i++) {
        auto& stat = stats[i];
        stat.experience = stream.read<int64_t>();
        stat.level = level_for_experience(stat.experience);
        stat.current = stat.level;
    }
    // Experiences beyond the seven stats are dropped so that the fields after them line up. The
    // count never skips more than the stream holds.
    if (stat_count > character_stat_count) {
        const uint64_t extra_bytes{ static_cast<uint64_t>(stat_count - character_stat_count) * sizeof(int64_t) };
        stream.move_read_position(static_cast<int64_t>(std::min<uint64_t>(extra_bytes, stream.size_left_to_read())));
    }
    flag = stream.read<bool>();
    saved_value = stream.read<int64_t>();
    name = stream.read<std::string>();
}
