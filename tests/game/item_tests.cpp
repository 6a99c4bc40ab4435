/*
 * Exercises the item definition table, the grid inventory and the equipment slots with five small
 * items. The table is shared by the whole process: a stream is written from test_items and the
 * loader replaces the current table with what it reads there, so the fixture's setup already runs
 * through the file format. Fixture tests reinstall the table first, because the damaged-file test
 * leaves its own contents behind. The containers take stack limits and equipment slots from that
 * table, so the expected amounts hold only while it is loaded.
 */
#include "game/item.hpp"
#include "no/io_stream.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

// Each id is also the item's position in the vector from test_items, which is indexed as
// items[sword]. The ids therefore have to run from 0 without gaps, in the order of the entries
// there.
constexpr int32_t coins{ 0 };
constexpr int32_t sword{ 1 };
constexpr int32_t axe{ 2 };
constexpr int32_t arrows{ 3 };
constexpr int32_t bread{ 4 };

item_definition make_item(int32_t id, std::string name, int64_t max_stack, int32_t type = 0,
                          equipment_slot slot = equipment_slot::slot_0) {
    item_definition definition;
    definition.id = id;
    definition.name = std::move(name);
    definition.max_stack = max_stack;
    definition.type = type;
    definition.equipment_slot = slot;
    return definition;
}

std::vector<item_definition> test_items() {
    std::vector<item_definition> items{
        make_item(coins, "Coins", 1000000000),
        make_item(sword, "Sword", 1, 1, equipment_slot::main_hand),
        make_item(axe, "Axe", 1, 1, equipment_slot::main_hand),
        make_item(arrows, "Arrows", 100, 1, equipment_slot::slot_7),
        make_item(bread, "Bread", 100, 2),
    };
    // The x of a coin icon is its own index, so a test can tell from x alone which one was picked:
    // 101 coins give x 1.
    for (int i{ 0 }; i < 4; i++) {
        items[coins].stack_icons[i] = { static_cast<float>(i), 0.5f };
    }
    items[sword].equipment_kind = 1;
    items[sword].attach_flag = true;
    items[sword].model = "sword";
    items[sword].texture = "metal";
    items[sword].icon = { 32.0f, 64.0f };
    items[sword].values[4] = -7;
    return items;
}

void install_test_items() {
    no::io_stream stream;
    write_item_definitions(stream, test_items());
    load_item_definitions(stream);
}

class items : public testing::Test {
protected:
    void SetUp() override {
        install_test_items();
    }
};

}

TEST_F(items, definitions_survive_the_file_and_unknown_ids_are_invalid) {
    ASSERT_EQ(item_definition_count(), 5);
    const auto& loaded = get_item_definition(sword);
    // Copied, not bound by reference: the vector is a temporary and is gone at the end of this
    // statement.
    const auto expected = test_items()[sword];
    EXPECT_EQ(loaded.name, "Sword");
    EXPECT_EQ(loaded.id, sword);
    EXPECT_EQ(loaded.equipment_slot, equipment_slot::main_hand);
    EXPECT_EQ(loaded.equipment_kind, 1);
    EXPECT_TRUE(loaded.attach_flag);
    EXPECT_EQ(loaded.model, "sword");
    EXPECT_EQ(loaded.texture, "metal");
    EXPECT_EQ(loaded.icon, expected.icon);
    EXPECT_EQ(loaded.values[4], -7);
    EXPECT_EQ(get_item_definition(coins).stack_icons[3], (no::vector2<float>{ 3.0f, 0.5f }));
    EXPECT_EQ(get_item_definition(coins).max_stack, 1000000000);

    for (const int32_t id : { -1, 5, 1 << 30 }) {
        const auto& invalid = get_item_definition(id);
        EXPECT_EQ(invalid.name, "Invalid item") << id;
        EXPECT_EQ(invalid.id, -1);
        EXPECT_EQ(invalid.max_stack, 1);
        EXPECT_EQ(invalid.equipment_slot, equipment_slot::slot_0);
    }
    const auto equipment = find_item_definitions(1);
    ASSERT_EQ(equipment.size(), 3u);
    EXPECT_EQ(equipment[0].name, "Sword");
    EXPECT_EQ(equipment[2].name, "Arrows");
}

TEST(item_file, damaged_files_load_what_they_hold) {
    no::io_stream whole;
    write_item_definitions(whole, test_items());
    // A file with one record is the four-byte count plus that record, so its size equals the
    // offset at which the second record begins in the whole file.
    const std::size_t first_record_end{ [] {
        no::io_stream one;
        write_item_definitions(one, { test_items()[0] });
        return one.size();
    }() };

    struct damage {
        const char* what;
        std::string bytes;
        int expected_count;
    };
    const std::string whole_bytes{ whole.data(), whole.size() };
    auto with_count = [](int32_t count, std::string rest) {
        return std::string{ reinterpret_cast<const char*>(&count), 4 } + rest;
    };
    // The count is only an upper limit; the loader stops when the bytes run out, so 0x7fffffff
    // gives 5 before five records and 0 before nothing. A record that has begun counts even when
    // cut: ten bytes of the second one make 2.
    const damage cases[]{
        { "empty", "", 0 },
        { "count cut short", std::string{ "\x05\x00", 2 }, 0 },
        { "negative count", with_count(-3, whole_bytes.substr(4)), 0 },
        { "huge count, no records", with_count(0x7fffffff, ""), 0 },
        { "huge count, five records", with_count(0x7fffffff, whole_bytes.substr(4)), 5 },
        { "cut inside the second record", whole_bytes.substr(0, first_record_end + 10), 2 },
    };
    for (const auto& test : cases) {
        no::io_stream stream{ const_cast<char*>(test.bytes.data()), test.bytes.size(), no::io_stream::construct_by::copy };
        load_item_definitions(stream);
        EXPECT_EQ(item_definition_count(), test.expected_count) << test.what;
    }
    // The record cut short keeps what it held and reads the rest as zero.
    EXPECT_EQ(get_item_definition(1).type, 1);
    // These values come from the table left by the last row of cases, so the cut row has to stay
    // last.
    EXPECT_EQ(get_item_definition(1).equipment_slot, equipment_slot::main_hand);
    EXPECT_EQ(get_item_definition(1).max_stack, 0);
    EXPECT_EQ(get_item_definition(1).name, "");

    std::mt19937 random{ 7 };
    for (int round{ 0 }; round < 200; round++) {
        std::string garbage(random() % 400, '\0');
        for (auto& byte : garbage) {
            byte = static_cast<char>(random());
        }
        no::io_stream stream{ garbage.data(), garbage.size(), no::io_stream::construct_by::copy };
        load_item_definitions(stream);
        // A record counts only if it has at least one byte, so the total cannot exceed the input's
        // size, whatever number the first four bytes claim.
        EXPECT_LE(item_definition_count(), static_cast<int>(garbage.size()));
    }
}

TEST_F(items, stack_icon_changes_above_100_1000_and_100000) {
    const auto& definition = get_item_definition(coins);
    const std::pair<int64_t, float> cases[]{ { -5, 0 }, { 100, 0 }, { 101, 1 }, { 1000, 1 }, { 1001, 2 },
                                             { 100000, 2 }, { 100001, 3 } };
    for (const auto& [stack, icon] : cases) {
        EXPECT_EQ(definition.stack_icon(stack).x, icon) << stack;
    }
}

TEST_F(items, add_fills_the_first_usable_slot_and_spills_over) {
    inventory_container inventory;
    std::vector<no::vector2<int>> changed;
    inventory.listeners.listen([&](no::vector2<int> slot) { changed.push_back(slot); });

    // Written straight into the slot, which tells no listener, so the two entries in changed come
    // from add alone.
    inventory.items[0] = { bread, 90 };
    item_instance item{ bread, 150 };
    // Slot 0 has room for 10 of its 100, which leaves 140 of the 150; the empty slot 1 takes them
    // in one piece.
    inventory.add(item);
    EXPECT_EQ(inventory.get(0, 0), (item_instance{ bread, 100 }));
    EXPECT_EQ(inventory.get(1, 0), (item_instance{ bread, 140 }));
    EXPECT_TRUE(item.is_empty());
    EXPECT_EQ(changed, (std::vector<no::vector2<int>>{ { 0, 0 }, { 1, 0 } }));

    // A same-kind stack after an empty slot is not topped up first.
    inventory_container gap;
    gap.items[1] = { bread, 3 };
    item = { bread, 2 };
    gap.add(item);
    EXPECT_EQ(gap.get(0, 0), (item_instance{ bread, 2 }));
    EXPECT_EQ(gap.get(1, 0), (item_instance{ bread, 3 }));

    // A sword with a stack of zero: add resets the instance to the empty one and puts nothing into
    // slot 2, the first free one.
    item = { bread, 0 };
    item.definition_id = sword;
    gap.add(item);
    EXPECT_EQ(item, item_instance{});
    EXPECT_EQ(gap.get(2, 0), item_instance{});
}

TEST_F(items, add_to_a_full_inventory_keeps_the_remainder) {
    inventory_container inventory;
    for (auto& slot : inventory.items) {
        slot = { bread, 99 };
    }
    // Sixteen slots have room for one each, so 20 leaves 4. can_add asks whether the whole stack
    // fits, while add still places what it can.
    item_instance item{ bread, 20 };
    EXPECT_FALSE(inventory.can_add(item));
    inventory.add(item);
    EXPECT_EQ(item, (item_instance{ bread, 4 }));
    for (const auto& slot : inventory.items) {
        EXPECT_EQ(slot.stack, 100);
    }
    EXPECT_TRUE(inventory.can_add({ bread, 0 }));
    EXPECT_FALSE(inventory.can_add({ sword, 1 }));
}

TEST_F(items, remove_takes_from_the_slots_in_order) {
    inventory_container inventory;
    inventory.items[0] = { bread, 3 };
    // Slots are stored row by row, four to a row, so index 6 is read back as get(2, 1).
    inventory.items[1 * 4 + 2] = { bread, 4 };
    inventory.items[5] = { sword, 1 };
    // The instance names the kind to remove and gathers the amount. Five takes 3 from slot 0 and 2
    // from slot 6, passing over the sword in slot 5.
    item_instance into{ bread, 0 };
    inventory.remove(5, into);
    EXPECT_EQ(into, (item_instance{ bread, 5 }));
    EXPECT_EQ(inventory.get(0, 0), item_instance{});
    EXPECT_EQ(inventory.get(2, 1), (item_instance{ bread, 2 }));
    EXPECT_EQ(inventory.get(1, 1), (item_instance{ sword, 1 }));

    // More than there is takes everything; nothing and negative amounts take nothing.
    inventory.remove(50, into);
    EXPECT_EQ(into.stack, 7);
    EXPECT_EQ(inventory.get(2, 1), item_instance{});
    item_instance none{ sword, 0 };
    inventory.remove(0, none);
    inventory.remove(-1, none);
    EXPECT_EQ(none.stack, 0);
}

TEST_F(items, equipment_put_refuses_a_different_item_and_stacks_the_same) {
    equipment_container equipment;
    std::vector<equipment_slot> changed;
    equipment.listeners.listen([&](equipment_slot slot) { changed.push_back(slot); });

    item_instance item{ axe, 1 };
    equipment.put(item);
    EXPECT_TRUE(item.is_empty());
    item = { sword, 1 };
    // Both weapons belong in the main hand. The refused sword stays with the caller and tells no
    // listener, so changed holds main_hand once.
    equipment.put(item);
    EXPECT_EQ(item, (item_instance{ sword, 1 }));
    EXPECT_EQ(equipment.get(equipment_slot::main_hand), (item_instance{ axe, 1 }));

    // Index 7 is slot_7. With 80 of 100 there, 20 of the 30 arrows go in and 10 stay in item.
    equipment.items[7] = { arrows, 80 };
    item = { arrows, 30 };
    equipment.put(item);
    EXPECT_EQ(equipment.get(equipment_slot::slot_7).stack, 100);
    EXPECT_EQ(item, (item_instance{ arrows, 10 }));
    equipment.put(item); // already full: still announced, nothing moves
    EXPECT_EQ(item.stack, 10);
    EXPECT_EQ(changed, (std::vector<equipment_slot>{ equipment_slot::main_hand, equipment_slot::slot_7, equipment_slot::slot_7 }));

    item_instance taken{ arrows, 0 };
    equipment.take(40, taken);
    EXPECT_EQ(taken.stack, 40);
    // Only 60 are left, which brings taken from 40 to 100 and resets the slot to the empty
    // instance.
    equipment.take(1000, taken);
    EXPECT_EQ(taken.stack, 100);
    EXPECT_EQ(equipment.get(equipment_slot::slot_7), item_instance{});
    item_instance wrong{ sword, 0 };
    equipment.take(1, wrong); // the main hand holds an axe
    EXPECT_EQ(wrong.stack, 0);
    EXPECT_EQ(equipment.get(equipment_slot::main_hand), (item_instance{ axe, 1 }));
}
