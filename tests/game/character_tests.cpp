/*
 * Checks how a character turns experience into levels, takes and deals hits, eats, moves items
 * between inventory and worn slots, and is saved and loaded. The stat tests use character_stat
 * alone, while the rest share a fixture that first loads a small item table, since equipping and
 * stacking depend on an item's slot and stack limit. Tests mostly fill the inventory and equipment
 * arrays directly, call one method, then read back by column and row or by slot. Listeners record
 * the events in between. The last tests feed hand-built, cut or oversized streams to the reader.
 */
#include "game/character.hpp"
#include "no/io_stream.hpp"

#include <gtest/gtest.h>

namespace {

// These ids exist for this file's own item table. Id 0 is a real item here, so a zero id cannot
// mean an empty slot; the streams below write an empty one as id -1 with stack 0.
constexpr int32_t sword{ 0 };
constexpr int32_t axe{ 1 };
constexpr int32_t shield{ 2 };
constexpr int32_t spear{ 3 };
constexpr int32_t arrows{ 4 };
constexpr int32_t bread{ 5 };

class characters : public testing::Test {
protected:
    // The item table is shared by the whole process, so it is loaded anew before each fixture test
    // instead of relying on what another test left there. It goes through a stream because that is
    // the form the loader takes.
    void SetUp() override {
        auto item = [](int32_t id, int64_t max_stack, equipment_slot slot, int32_t kind) {
            item_definition definition;
            definition.id = id;
            definition.max_stack = max_stack;
            definition.type = 1;
            definition.equipment_slot = slot;
            definition.equipment_kind = kind;
            return definition;
        };
        no::io_stream stream;
        write_item_definitions(stream, {
            item(sword, 1, equipment_slot::main_hand, 1),
            item(axe, 1, equipment_slot::main_hand, 2),
            item(shield, 1, equipment_slot::off_hand, 4),
            item(spear, 1, equipment_slot::main_hand, 3),
            item(arrows, 100, equipment_slot::slot_7, 0),
            item(bread, 100, equipment_slot::slot_0, 0),
        });
        load_item_definitions(stream);
    }

    character_object character{ 3 };
};

}

TEST(stats, level_follows_the_square_curve) {
    // A level L starts at 97 * L * L experience: 97 * 4 = 388 is the first value of level 2 and 97
    // * 9 = 873 the first of level 3. Negative and small values give level 1, and the largest
    // input must not overflow on the way.
    const std::pair<int64_t, int32_t> cases[]{ { -50, 1 }, { 0, 1 }, { 387, 1 }, { 388, 2 }, { 872, 2 }, { 873, 3 },
                                               { 97 * 100 * 100, 100 }, { INT64_MAX, 308360681 } };
    for (const auto& [experience, level] : cases) {
        EXPECT_EQ(level_for_experience(experience), level) << experience;
    }
}

TEST(stats, gaining_levels_adds_current_points) {
    character_stat stat{ 1, 1, 0 };
    // 500 lies between 388 and 873, so the stat rises one level, and current rises by that one
    // level too instead of being refilled or left behind.
    stat.add_experience(500);
    EXPECT_EQ(stat.level, 2);
    EXPECT_EQ(stat.current, 2);
    EXPECT_EQ(stat.experience_to_next_level(), 873 - 500);
    // Progress is measured within the level and not from zero: 112 of the 485 points between
    // levels 2 and 3, about 0.23.
    EXPECT_FLOAT_EQ(stat.progress(), (500.0f - 388.0f) / (873.0f - 388.0f));

    // A fresh stat at level 0 stays there until it reaches 97.
    character_stat fresh;
    fresh.add_experience(96);
    EXPECT_EQ(fresh.level, 0);
    fresh.add_experience(1);
    EXPECT_EQ(fresh.level, 1);

    // 500 plus the largest 64-bit value would overflow, so the sum has to stop at the maximum.
    // Current then gains the same number of levels as level does and stays equal to it.
    stat.add_experience(INT64_MAX);
    EXPECT_EQ(stat.experience, INT64_MAX);
    EXPECT_EQ(stat.level, 308360681);
    EXPECT_EQ(stat.current, stat.level);
}

TEST(stats, change_current_stays_between_zero_and_level) {
    struct change {
        int32_t current, level;
        int64_t delta;
        int32_t expected;
    };
    // The two extreme deltas catch a sum made in a type too narrow for it: 3 plus either limit
    // must be clamped to 0 or to the level, not wrapped round.
    const change cases[]{ { 7, 10, -1000, 0 }, { 9, 10, 5, 10 }, { 3, 10, 2, 5 }, { 3, 10, INT64_MIN, 0 },
                          { 3, 10, INT64_MAX, 10 } };
    for (const auto& test : cases) {
        character_stat stat{ test.level, test.current, 0 };
        stat.change_current(test.delta);
        EXPECT_EQ(stat.current, test.expected) << test.current << " + " << test.delta;
    }
}

TEST_F(characters, combat_level_and_experience_follow_the_worn_items) {
    for (auto& stat : character.stats) {
        // One point short of level 2 in each stat, yet the combat level comes out as 2, so it is
        // not simply the highest of the stats' levels.
        stat = { 1, 1, 388 - 1 };
    }
    EXPECT_EQ(character.combat_level(), 2);

    const std::pair<int32_t, int> weapons[]{ { sword, stat_index::melee }, { axe, stat_index::axe },
                                             { spear, stat_index::spear } };
    for (const auto& [weapon, skill] : weapons) {
        character_object fighter{ 0 };
        // The equipment array is indexed by slot number: 2 is the main hand and 1 the off hand.
        // For a hit of 10 the weapon's skill earns 12 per point (120), the shield 9 (90) and life
        // 6 (60).
        fighter.equipment.items[2] = { weapon, 1 };
        fighter.equipment.items[1] = { shield, 1 };
        fighter.combat_experience(10);
        EXPECT_EQ(fighter.stats[skill].experience, 120) << weapon;
        EXPECT_EQ(fighter.stats[stat_index::shield].experience, 90);
        EXPECT_EQ(fighter.stats[stat_index::life].experience, 60);
        EXPECT_EQ(fighter.stats[stat_index::fishing].experience, 0);
    }
    // With nothing worn, life still gains its 60 (387 + 60 = 447) but melee gains nothing: bare
    // hands train no weapon skill.
    character.combat_experience(10);
    EXPECT_EQ(character.stats[stat_index::life].experience, 387 + 60);
    EXPECT_EQ(character.stats[stat_index::melee].experience, 387);
}

TEST_F(characters, a_combat_hit_moves_life_and_experience_and_turns_both) {
    // Damage beyond the target's life leaves it at 0; the attacker still gains the whole hit.
    struct row {
        int32_t damage;
        int32_t life_after;
        int64_t attacker_life_experience;
    };
    // Life experience is 6 per point of damage dealt, so 3 gives 18 and 9 gives 54 although the
    // target had 5 life to lose. A hit of 0 still counts as an attack: it stops the target, calls
    // the defend listeners and turns both.
    for (const row& entry : { row{ 3, 2, 18 }, row{ 9, 0, 54 }, row{ 0, 5, 0 } }) {
        SCOPED_TRACE(entry.damage);
        character_object attacker{ 0 };
        character_object target{ 1 };
        target.stats[stat_index::life] = { 5, 5, 2425 };
        // A path that is still being walked must be dropped by the hit.
        target.path = { { 3, 3 }, { 2, 2 } };
        int defended{ 0 };
        target.defend_listeners.listen([&] { defended++; });
        game_object attacker_object;
        attacker_object.position = { 0.5f, 0.0f, 0.5f };
        game_object target_object;
        target_object.position = { 1.5f, 0.0f, 0.5f }; // straight in +x
        apply_combat_hit(attacker_object, attacker, target_object, target, entry.damage);
        EXPECT_EQ(target.stats[stat_index::life].current, entry.life_after);
        EXPECT_EQ(attacker.stats[stat_index::life].experience, entry.attacker_life_experience);
        EXPECT_TRUE(target.path.empty());
        EXPECT_EQ(defended, 1);
        // The attacker looks along +x at 90 degrees and the target back along -x at 270, so the
        // angle is kept in 0 to 360 and not given as -90.
        EXPECT_EQ(attacker_object.rotation.y, 90.0f);
        EXPECT_EQ(target_object.rotation.y, 270.0f);
    }
}

TEST_F(characters, a_catch_goes_into_the_inventory_with_the_fishing_experience) {
    // The item is handed over by reference and emptied once it is stored, so the caller can tell
    // that nothing was left over. Bread stands for the fish because the table has no trout.
    item_instance trout{ bread, 1 };
    character.catch_fish(trout);
    EXPECT_TRUE(trout.is_empty());
    EXPECT_EQ(character.inventory.get(0, 0), (item_instance{ bread, 1 }));
    EXPECT_EQ(character.stats[stat_index::fishing].experience, experience_per_catch);
}

TEST_F(characters, eating_removes_the_stack_and_restores_life) {
    character.stats[stat_index::life] = { 10, 3, 9700 };
    // Inventory positions are row * 4 + column, so index 6 is column 2, row 1, which the calls
    // below pass as (2, 1).
    character.inventory.items[6] = { bread, 1 };
    character.eat(2, 1);
    EXPECT_EQ(character.inventory.get(2, 1), item_instance{});
    // One meal gives 5 points, from 3 to 8, below the level of 10 that would cap it.
    EXPECT_EQ(character.stats[stat_index::life].current, 8);
    character.eat(2, 1); // nothing left to eat
    EXPECT_EQ(character.stats[stat_index::life].current, 8);
}

TEST_F(characters, equipping_onto_a_different_item_swaps_them) {
    // What a renderer or a panel hears, in order.
    std::vector<std::string> heard;
    character.equipped_listeners.listen([&](const item_instance& item) {
        heard.push_back("equipped " + std::to_string(item.definition_id) + " x" + std::to_string(item.stack));
    });
    // The slot alone is reported, as the item has already left it. Unequipped has to come before
    // equipped: a listener that clears the slot on the first and fills it on the second would
    // otherwise end with nothing shown.
    character.unequipped_listeners.listen([&](equipment_slot slot) { heard.push_back("unequipped " + std::to_string(static_cast<int>(slot))); });
    character.equipment.items[2] = { axe, 1 };
    character.inventory.items[5] = { sword, 1 };
    character.equip_from_inventory(1, 1);
    EXPECT_EQ(character.equipment.get(equipment_slot::main_hand), (item_instance{ sword, 1 }));
    EXPECT_EQ(character.inventory.get(1, 1), (item_instance{ axe, 1 }));
    EXPECT_EQ(heard, (std::vector<std::string>{ "unequipped 2", "equipped " + std::to_string(sword) + " x1" }));

    // The server equipping another character: the same order, and the displaced item is gone.
    heard.clear();
    character.equip({ axe, 1 });
    EXPECT_EQ(character.equipment.get(equipment_slot::main_hand), (item_instance{ axe, 1 }));
    EXPECT_EQ(heard, (std::vector<std::string>{ "unequipped 2", "equipped " + std::to_string(axe) + " x1" }));
    heard.clear();
    // A stack of 0 is an empty item, so the call changes nothing and raises no event, and the axe
    // stays worn.
    character.equip({ axe, 0 });
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(character.equipment.get(equipment_slot::main_hand), (item_instance{ axe, 1 }));

    // An empty target slot has nothing to swap back, so the inventory position is left empty.
    character.inventory.items[0] = { shield, 1 };
    character.equip_from_inventory(0, 0);
    EXPECT_EQ(character.equipment.get(equipment_slot::off_hand), (item_instance{ shield, 1 }));
    EXPECT_EQ(character.inventory.get(0, 0), item_instance{});
}

TEST_F(characters, equipping_more_than_the_slot_holds_returns_the_rest) {
    // The limit for arrows is 100, so 10 of the 30 fill the worn stack and 20 stay behind. The
    // inventory is summed below because the test does not fix which position holds them.
    character.equipment.items[7] = { arrows, 90 };
    character.inventory.items[3] = { arrows, 30 };
    character.equip_from_inventory(3, 0);
    EXPECT_EQ(character.equipment.get(equipment_slot::slot_7).stack, 100);
    int64_t in_inventory{ 0 };
    for (const auto& item : character.inventory.items) {
        in_inventory += item.definition_id == arrows ? item.stack : 0;
    }
    EXPECT_EQ(in_inventory, 20);
}

TEST_F(characters, unequipping_into_a_full_inventory_keeps_the_item_worn) {
    std::vector<equipment_slot> unequipped;
    character.unequipped_listeners.listen([&](equipment_slot slot) { unequipped.push_back(slot); });
    character.equipment.items[2] = { sword, 1 };
    // Full stacks in all the positions leave no free place, so taking the sword off must be
    // refused without an event; otherwise the item would be lost.
    for (auto& slot : character.inventory.items) {
        slot = { bread, 100 };
    }
    character.unequip(equipment_slot::main_hand);
    EXPECT_EQ(character.equipment.get(equipment_slot::main_hand), (item_instance{ sword, 1 }));
    EXPECT_TRUE(unequipped.empty());

    character.inventory.items[15] = {};
    character.unequip(equipment_slot::main_hand);
    EXPECT_EQ(character.equipment.get(equipment_slot::main_hand), item_instance{});
    EXPECT_EQ(character.inventory.get(3, 3), (item_instance{ sword, 1 }));
    EXPECT_EQ(unequipped, (std::vector<equipment_slot>{ equipment_slot::main_hand }));
}

TEST_F(characters, saved_state_round_trips) {
    character.inventory.items[4] = { bread, 12 };
    character.equipment.items[2] = { sword, 1 };
    // Just the experience is set here. Level and current are not saved but worked out again on
    // reading, so 873 comes back as level 3 with 3 current points, and an untouched stat with 0
    // experience as level 1.
    character.stats[6].experience = 873;
    character.flag = true;
    character.saved_value = -1234567890123;
    character.name = "Oswin";
    no::io_stream stream;
    character.write(stream);
    // The layout is two 32-bit numbers, 26 item records of two 64-bit values (16 inventory
    // positions, then the worn slots), a 32-bit stat count with 7 experiences, the flag, the saved
    // value, and the name behind its 32-bit length: 502 bytes. A change here makes earlier saves
    // unreadable.
    EXPECT_EQ(stream.size(), 8u + 26u * 16u + 4u + 7u * 8u + 1u + 8u + 4u + 5u);

    character_object copy{ 9 };
    copy.read(stream);
    EXPECT_EQ(stream.size_left_to_read(), 0u);
    EXPECT_EQ(copy.inventory.get(0, 1), (item_instance{ bread, 12 }));
    EXPECT_EQ(copy.equipment.get(equipment_slot::main_hand), (item_instance{ sword, 1 }));
    EXPECT_EQ(copy.stats[6].level, 3);
    EXPECT_EQ(copy.stats[6].current, 3);
    EXPECT_EQ(copy.stats[0].level, 1);
    EXPECT_TRUE(copy.flag);
    EXPECT_EQ(copy.saved_value, -1234567890123);
    EXPECT_EQ(copy.name, "Oswin");
}

TEST_F(characters, stat_counts_other_than_seven_keep_the_fields_after_them_in_place) {
    // Builds the saved form by hand so that the stat count can differ from what the writer would
    // produce.
    auto encode = [](int32_t count) {
        no::io_stream stream;
        stream.write<int32_t>(4);
        stream.write<int32_t>(4);
        for (int i{ 0 }; i < 26; i++) {
            stream.write<int64_t>(i == 0 ? 0x1'0000'0005 : -1); // only the low 32 bits of an id count
            stream.write<int64_t>(i == 0 ? 2 : 0);
        }
        stream.write(count);
        for (int32_t i{ 0 }; i < count; i++) {
            stream.write<int64_t>(388);
        }
        stream.write(true);
        stream.write<int64_t>(42);
        stream.write(std::string{ "Ada" });
        return stream;
    };
    // Fewer than 7 experiences must leave the remaining stats alone, and the 2 surplus ones of 9
    // must be read and dropped; otherwise the flag, value and name would be taken from the wrong
    // bytes.
    for (const int32_t count : { 0, 3, 7, 9 }) {
        character_object loaded{ 0 };
        // Values that differ from what 388 experience gives, so it shows whether stat 5 was
        // overwritten (level 2) or kept (level 4, current 3).
        loaded.stats[5] = { 4, 3, 1552 };
        auto stream = encode(count);
        loaded.read(stream);
        EXPECT_EQ(loaded.inventory.get(0, 0), (item_instance{ bread, 2 })) << count;
        EXPECT_EQ(loaded.stats[0].level, count > 0 ? 2 : 0) << count;
        EXPECT_EQ(loaded.stats[5].level, count > 5 ? 2 : 4) << count;
        EXPECT_EQ(loaded.stats[5].current, count > 5 ? 2 : 3) << count;
        EXPECT_EQ(loaded.saved_value, 42) << count;
        EXPECT_EQ(loaded.name, "Ada") << count;
        EXPECT_TRUE(loaded.flag) << count;
    }
}

TEST_F(characters, damaged_saved_state_reads_zero_and_never_overreads) {
    no::io_stream whole;
    character.write(whole);
    // The stat count ends at byte 428 (8 + 26 * 16 + 4). A cut at 430 therefore keeps the count
    // but just 2 bytes of the first experience, and the last cut falls 3 bytes before the end.
    for (const std::size_t cut : { std::size_t{ 0 }, std::size_t{ 6 }, std::size_t{ 430 }, whole.size() - 3 }) {
        no::io_stream stream{ whole.data(), cut, no::io_stream::construct_by::copy };
        character_object loaded{ 0 };
        loaded.read(stream);
        // Before the stat count nothing says that stats follow; after it, a missing experience is 0.
        EXPECT_EQ(loaded.stats[6].level, cut < 428 ? 0 : 1) << cut;
        EXPECT_EQ(loaded.name, "") << cut;
    }

    no::io_stream huge;
    // Zeros for the two leading numbers and the 26 records of 16 bytes. The records are still read
    // although the leading numbers are 0 instead of 4.
    for (int i{ 0 }; i < 2 + 26 * 4; i++) {
        huge.write<int32_t>(0);
    }
    // A count of over two billion with one experience behind it: the reader must take that one (97
    // gives level 1) and stop when the stream ends, not loop or allocate by the count.
    huge.write<int32_t>(0x7fffffff);
    huge.write<int64_t>(97);
    character_object loaded{ 0 };
    loaded.read(huge);
    EXPECT_EQ(huge.size_left_to_read(), 0u);
    EXPECT_EQ(loaded.stats[0].level, 1);
}
