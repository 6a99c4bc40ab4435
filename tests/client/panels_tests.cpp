// The side panel's tabs and the trading window without a window: the entries an item offers, what
// each does to the player's character and sends, the stats rows, and the trade's rules.

#include "client/game_session.hpp"
#include "client/interface/equipment.hpp"
#include "client/interface/inventory.hpp"
#include "client/interface/quest.hpp"
#include "client/interface/stats.hpp"
#include "client/interface/trading.hpp"

#include "game/definitions.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "no/network.hpp"
#include "play_messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the side panel and trading code against a real game_session whose outgoing packets are
// caught by a callback, so a case can compare item state, chat lines and the message types sent.
// The fixture swaps in a catalogue of five items, using the ids below, and gives each test a level
// 10 player with empty slots. Menu entries are collected as text and action pairs, then run by
// their text, much as a click would. The trading fixture builds on this with helpers that aim at a
// cell and list the stacks of one side, where side 1 is the player's own and side 0 the partner's.
constexpr int32_t coins{ 0 };
constexpr int32_t sword{ 1 };
constexpr int32_t axe{ 2 };
constexpr int32_t bread{ 3 };
constexpr int32_t pebble{ 4 }; // nothing to do with it; stacks to 100

// Gives every item a column of four stack icons, 32 units apart downwards, with the plain icon
// equal to the first. Item 2, for example, gets x 464 and y 608, 640, 672 and 704.
item_definition make_item(int32_t id, const std::string& name, int32_t type, int64_t max_stack, equipment_slot slot = equipment_slot::slot_0) {
    item_definition definition;
    definition.id = id;
    definition.name = name;
    definition.type = type;
    definition.max_stack = max_stack;
    definition.equipment_slot = slot;
    for (int i{ 0 }; i < 4; i++) {
        definition.icon = { 400.0f + 32.0f * static_cast<float>(id), 608.0f };
        definition.stack_icons[i] = { definition.icon.x, definition.icon.y + 32.0f * static_cast<float>(i) };
    }
    return definition;
}

using test::payload;

// Keeps the action beyond the callback that delivered it, so a test can run it later, even after
// the slot it refers to has changed.
struct entry {
    std::string text;
    std::function<void()> action;
};

// Members are public because the lambdas in the case tables reach into the fixture from outside
// the class.
class panels_test : public testing::Test {
public:
    static void SetUpTestSuite() {
        load_game_definitions();
        // A small catalogue of our own, so stack limits and kinds are what the cases say.
        no::io_stream items;
        // Goes through the same stream format that loading reads. It has to come after
        // load_game_definitions, so that these ids mean the items made here.
        write_item_definitions(items, { make_item(coins, "Coins", 0, 1000), make_item(sword, "Bronze sword", 1, 1, equipment_slot::main_hand),
                                        make_item(axe, "Bronze axe", 1, 1, equipment_slot::main_hand), make_item(bread, "Bread", 2, 1),
                                        make_item(pebble, "Pebble", 0, 100) });
        load_item_definitions(items);
    }

    void SetUp() override {
        session = std::make_unique<game_session>([this](const no::io_stream& packet) {
            uint16_t type{ 0 };
            // The message type is the first two bytes after the packet header. Copying them avoids
            // reading a uint16_t from an address that may not be aligned for it.
            std::memcpy(&type, packet.data() + no::packet_header_size, sizeof(type));
            sent.push_back(type);
        });
        session->chat_listeners.listen([this](const chat_notice& notice) { chat.push_back(notice.text); });
        // Takes the number of objects already in the world as the new id, so the player does not
        // claim the id of an existing one.
        const auto player_id = static_cast<int32_t>(session->world.objects.objects.size());
        character_object character{ -1 };
        // Experience is all that is set here. The write and read below carry it into the message,
        // and the player ends up with life 10 of 10, which the eating cases count from.
        character.stats[stat_index::life].experience = experience_for_level(10);
        to_client::own_character message;
        no::io_stream bytes;
        character.write(bytes);
        message.character.read(bytes);
        message.object.definition_id = 1;
        message.object.instance_id = player_id;
        message.object.position = tile_center({ 100, 100 });
        // A fatal failure here keeps the test body from running, so no test goes on to use a null
        // player.
        ASSERT_TRUE(session->receive(payload(message)));
        player = session->player_character();
        ASSERT_NE(player, nullptr);
        // Both item lists are emptied so that a case sees just what it puts in itself, and a
        // returned item lands in a predictable first slot.
        for (item_instance& item : player->inventory.items) {
            item = {};
        }
        for (item_instance& item : player->equipment.items) {
            item = {};
        }
        // Drops whatever the setup caused to be sent; the tests compare the whole list, not just
        // its end.
        sent.clear();
    }

    // A null trade gives the ordinary entries such as Eat, Equip and Drop; with a trade the same
    // slot offers the item to it instead.
    std::vector<entry> item_entries(no::vector2<int> slot, trading_window* trade = nullptr) {
        std::vector<entry> entries;
        add_item_entries(*session, trade, slot, [&entries](std::string text, std::function<void()> action) { entries.push_back({ text, action }); });
        return entries;
    }

    static std::vector<std::string> texts(const std::vector<entry>& entries) {
        std::vector<std::string> result;
        for (const entry& one : entries) {
            result.push_back(one.text);
        }
        return result;
    }

    // Runs the first entry with this text and stops. A missing entry is recorded as a failure but
    // does not end the test, so the checks that follow still report.
    static void run(const std::vector<entry>& entries, const std::string& text) {
        for (const entry& one : entries) {
            if (one.text == text) {
                one.action();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text;
    }

    // Full stacks of 100 leave neither an empty slot nor room to merge, so nothing at all can be
    // added, not even another pebble.
    void fill_inventory() {
        for (item_instance& item : player->inventory.items) {
            item = { pebble, 100 };
        }
    }

    std::unique_ptr<game_session> session;
    character_object* player{ nullptr };
    std::vector<uint16_t> sent;
    std::vector<std::string> chat;
};

// ---- the inventory and equipment tabs ----

struct item_case {
    const char* name;
    std::function<void(panels_test&)> arrange;
    no::vector2<int> slot;
    std::vector<std::string> entries;
    std::string chosen; // "" runs nothing
    std::function<void(panels_test&)> check;
    std::vector<uint16_t> sent;
};

class item_entries_test : public panels_test, public testing::WithParamInterface<item_case> {};

const item_case item_cases[]{
    { "eat_restores_life_and_removes_the_food",
      [](panels_test& test) {
          test.player->inventory.set(2, 0, { bread, 1 });
          // Life falls from 10 to 3, and the bread brings it back by 5 to the 8 expected below.
          test.player->stats[stat_index::life].change_current(-7);
      },
      { 2, 0 }, { "Eat Bread", "Drop Bread", "Examine Bread" }, "Eat Bread",
      [](panels_test& test) {
          EXPECT_EQ(test.player->stats[stat_index::life].current, 8);
          EXPECT_TRUE(test.player->inventory.get(2, 0).is_empty());
      },
      { to_server::eat_item::type } },
    { "eat_never_passes_the_level",
      [](panels_test& test) {
          test.player->inventory.set(0, 1, { bread, 1 });
          // Life falls to 8, and a full 5 from the bread would make 13; the expected 10 shows that
          // it is held to the level.
          test.player->stats[stat_index::life].change_current(-2);
      },
      { 0, 1 }, { "Eat Bread", "Drop Bread", "Examine Bread" }, "Eat Bread",
      [](panels_test& test) { EXPECT_EQ(test.player->stats[stat_index::life].current, 10); }, { to_server::eat_item::type } },
    { "equip_into_a_free_slot",
      [](panels_test& test) { test.player->inventory.set(1, 0, { sword, 1 }); },
      { 1, 0 }, { "Equip Bronze sword", "Drop Bronze sword", "Examine Bronze sword" }, "Equip Bronze sword",
      [](panels_test& test) {
          EXPECT_EQ(test.player->equipment.get(equipment_slot::main_hand), (item_instance{ sword, 1 }));
          EXPECT_TRUE(test.player->inventory.get(1, 0).is_empty());
      },
      { to_server::equip_item::type } },
    { "equip_onto_an_occupied_slot_swaps",
      [](panels_test& test) {
          // The axe must end up in the very slot the sword came from, so a swap needs no free
          // space in the inventory.
          test.player->equipment.items[static_cast<int>(equipment_slot::main_hand)] = { axe, 1 };
          test.player->inventory.set(3, 2, { sword, 1 });
      },
      { 3, 2 }, { "Equip Bronze sword", "Drop Bronze sword", "Examine Bronze sword" }, "Equip Bronze sword",
      [](panels_test& test) {
          EXPECT_EQ(test.player->equipment.get(equipment_slot::main_hand), (item_instance{ sword, 1 }));
          EXPECT_EQ(test.player->inventory.get(3, 2), (item_instance{ axe, 1 }));
      },
      { to_server::equip_item::type } },
    { "an_item_of_no_kind_only_drops_and_dropping_sends_nothing",
      [](panels_test& test) { test.player->inventory.set(0, 0, { pebble, 40 }); },
      { 0, 0 }, { "Drop Pebble", "Examine Pebble" }, "Drop Pebble",
      [](panels_test& test) { EXPECT_TRUE(test.player->inventory.get(0, 0).is_empty()); }, {} },
    { "examine_tells_the_stack_and_sends_nothing",
      [](panels_test& test) { test.player->inventory.set(0, 0, { coins, 150 }); },
      { 0, 0 }, { "Drop Coins", "Examine Coins" }, "Examine Coins",
      [](panels_test& test) { EXPECT_EQ(test.chat, (std::vector<std::string>{ "150x Coins" })); }, {} },
    { "an_empty_slot_offers_nothing", [](panels_test&) {}, { 1, 1 }, {}, "", [](panels_test&) {}, {} },
    { "a_slot_outside_the_grid_offers_nothing",
      [](panels_test& test) { test.player->inventory.set(0, 0, { pebble, 1 }); },
      { 4, 0 }, {}, "", [](panels_test&) {}, {} },
};

TEST_P(item_entries_test, offers_and_applies) {
    const item_case& row{ GetParam() };
    row.arrange(*this);
    // The entries are taken before anything is run, so their texts describe the slot as arranged
    // and not as the action leaves it.
    const std::vector<entry> entries{ item_entries(row.slot) };
    EXPECT_EQ(texts(entries), row.entries);
    if (!row.chosen.empty()) {
        run(entries, row.chosen);
    }
    row.check(*this);
    EXPECT_EQ(sent, row.sent);
}

// Test names come from the rows, so each row needs its own name, made of characters that
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(inventory, item_entries_test, testing::ValuesIn(item_cases),
                         [](const testing::TestParamInfo<item_case>& info) { return info.param.name; });

TEST_F(panels_test, equip_swap_tells_unequipped_then_equipped) {
    player->equipment.items[static_cast<int>(equipment_slot::main_hand)] = { axe, 1 };
    player->inventory.set(0, 0, { sword, 1 });
    std::vector<std::string> events;
    player->unequipped_listeners.listen([&events](const equipment_slot& slot) { events.push_back("unequipped " + std::to_string(static_cast<int>(slot))); });
    player->equipped_listeners.listen([&events](const item_instance& item) { events.push_back("equipped " + std::to_string(item.definition_id)); });
    run(item_entries({ 0, 0 }), "Equip Bronze sword");
    // The 2 is the number of the main hand slot, not the axe's id, which happens to be 2 as well;
    // the 1 is the sword's id. Listeners hear of the removal first, so they can drop the old item
    // before showing the new one.
    EXPECT_EQ(events, (std::vector<std::string>{ "unequipped 2", "equipped 1" }));
}

TEST_F(panels_test, unequip_goes_back_to_the_inventory_unless_it_is_full) {
    const auto entries_of = [this](equipment_slot slot) {
        std::vector<entry> entries;
        add_equipment_entries(*session, slot, [&entries](std::string text, std::function<void()> action) { entries.push_back({ text, action }); });
        return entries;
    };
    EXPECT_TRUE(entries_of(equipment_slot::main_hand).empty());
    player->equipment.items[static_cast<int>(equipment_slot::main_hand)] = { sword, 1 };
    fill_inventory();
    const std::vector<entry> entries{ entries_of(equipment_slot::main_hand) };
    EXPECT_EQ(texts(entries), (std::vector<std::string>{ "Unequip Bronze sword", "Examine Bronze sword" }));
    run(entries, "Unequip Bronze sword");
    // With no room the sword stays worn, and the loop below makes sure that no pebble stack was
    // overwritten or changed either.
    EXPECT_EQ(player->equipment.get(equipment_slot::main_hand), (item_instance{ sword, 1 }));
    for (const item_instance& item : player->inventory.items) {
        EXPECT_EQ(item, (item_instance{ pebble, 100 }));
    }
    // Frees a single slot near the end, so there is just one place the sword can go.
    player->inventory.set(2, 3, {});
    run(entries_of(equipment_slot::main_hand), "Unequip Bronze sword");
    EXPECT_TRUE(player->equipment.get(equipment_slot::main_hand).is_empty());
    EXPECT_EQ(player->inventory.get(2, 3), (item_instance{ sword, 1 }));
}

TEST_F(panels_test, while_trading_an_item_is_only_offered) {
    player->inventory.set(1, 0, { bread, 1 });
    trading_window trade{ *session, 77 };
    const std::vector<entry> entries{ item_entries({ 1, 0 }, &trade) };
    EXPECT_EQ(texts(entries), (std::vector<std::string>{ "Offer Bread" }));
    run(entries, "Offer Bread");
    // Offering moves the item: it leaves the inventory at once and lies in the own side's entries
    // until it is removed or the trade ends.
    EXPECT_TRUE(player->inventory.get(1, 0).is_empty());
    EXPECT_EQ(trade.sides[1].entries, (std::vector<item_instance>{ { bread, 1 } }));
    EXPECT_EQ(sent, (std::vector<uint16_t>{ to_server::trade_offer_item::type }));
    // The menu's action after the slot changed offers nothing twice.
    run(entries, "Offer Bread");
    EXPECT_EQ(trade.sides[1].entries.size(), 1u);
}

TEST_F(panels_test, slots_are_hit_only_where_an_item_lies) {
    const no::vector2<float> origin{ 1000.0f, 300.0f };
    player->inventory.set(2, 1, { coins, 5 });
    // Cells are 32 units wide with a gap of 2, so they repeat every 34, starting 4 right and 6
    // below the origin. Column 2 begins at 4 + 68 and row 1 at 6 + 34; the extra 5 lands inside
    // the cell.
    EXPECT_EQ(inventory_grid::hovered(player->inventory, origin, { 1000.0f + 4 + 68 + 5, 300.0f + 6 + 34 + 5 }), (no::vector2<int>{ 2, 1 }));
    // This point is inside cell 0, 0, but the cell is empty, so the answer is the same as for no
    // cell.
    EXPECT_EQ(inventory_grid::hovered(player->inventory, origin, { 1000.0f + 4 + 5, 300.0f + 6 + 5 }), (no::vector2<int>{ -1, -1 }));
    // Between two cells (the 2-unit gap) is no slot either.
    EXPECT_EQ(inventory_grid::hovered(player->inventory, origin, { 1000.0f + 4 + 68 + 33, 300.0f + 6 + 34 + 5 }), (no::vector2<int>{ -1, -1 }));
    player->equipment.items[static_cast<int>(equipment_slot::legs)] = { sword, 1 };
    player->equipment.items[static_cast<int>(equipment_slot::slot_7)] = { sword, 1 };
    // Equipment cells repeat every 48 units from 8, 18, which puts the legs in column 1, row 2.
    EXPECT_EQ(equipment_grid::hovered(player->equipment, origin, { 1000.0f + 8 + 48 + 1, 300.0f + 18 + 96 + 1 }), equipment_slot::legs);
    // This slot has no place in the grid, so an item worn there can be neither drawn nor hovered.
    EXPECT_FALSE(equipment_grid::slot(origin, equipment_slot::slot_7).has_value());
    EXPECT_FALSE(equipment_grid::hovered(player->equipment, origin, { 1000.0f + 8 + 1, 300.0f + 18 + 48 + 1 }).has_value());
}

TEST_F(panels_test, coin_icons_follow_the_stack) {
    const float first{ get_item_definition(coins).stack_icons[0].y };
    // The icon changes just above 100, 1000 and 100000. The larger stacks exceed the catalogue's
    // limit of 1000 for coins, which does not matter here because the instances are made directly
    // and never enter an inventory.
    EXPECT_EQ(item_sprite({ coins, 100 }).y, first);
    EXPECT_EQ(item_sprite({ coins, 101 }).y, first + 32.0f);
    EXPECT_EQ(item_sprite({ coins, 150 }).y, first + 32.0f);
    EXPECT_EQ(item_sprite({ coins, 1001 }).y, first + 64.0f);
    EXPECT_EQ(item_sprite({ coins, 100001 }).y, first + 96.0f);
}

// ---- the stats tab ----

struct stat_case {
    int64_t experience;
    int32_t level;
    const char* tooltip;
    float fill;
};

TEST_F(panels_test, stats_rows_at_the_level_boundaries) {
    // Level 2 begins at 388 and level 3 at 873, a span of 485. At 500 there are 873 - 500 = 373
    // left, so the bar is 109 * (1 - 373 / 485), about 25.2 wide. Level 1 spans 291, so it begins
    // at 97; with 0 experience the formula would go negative and is held to 0.
    const stat_case cases[]{
        { 0, 1, "388 exp remaining to next level", 0.0f }, // below level 1's own experience: the bar stays empty
        { 387, 1, "1 exp remaining to next level", 109.0f * (1.0f - 1.0f / 291.0f) },
        { 388, 2, "485 exp remaining to next level", 0.0f },
        { 500, 2, "373 exp remaining to next level", 109.0f * (1.0f - 373.0f / 485.0f) },
        { 872, 2, "1 exp remaining to next level", 109.0f * (1.0f - 1.0f / 485.0f) },
        { 873, 3, "679 exp remaining to next level", 0.0f },
    };
    for (const stat_case& row : cases) {
        SCOPED_TRACE(row.experience);
        character_object character{ -1 };
        character.stats[stat_index::fishing].experience = row.experience;
        no::io_stream bytes;
        // Writing and reading back is what brings the level in line with the experience, since the
        // test sets only the latter.
        character.write(bytes);
        character_object shown{ -1 };
        shown.read(bytes);
        const character_stat& stat{ shown.stats[stat_index::fishing] };
        EXPECT_EQ(stat.level, row.level);
        EXPECT_EQ(stats_rows::text(stat), std::to_string(row.level) + "/" + std::to_string(row.level));
        EXPECT_EQ(stats_rows::tooltip(stat), row.tooltip);
        EXPECT_NEAR(stats_rows::fill_width(stat), row.fill, 0.01f);
    }
    player->stats[stat_index::life].change_current(-3);
    EXPECT_EQ(stats_rows::text(player->stats[stat_index::life]), "7/10");
    // Compared with the character's own number, so this checks the wording and leaves the combat
    // formula open.
    EXPECT_EQ(stats_rows::combat_text(*player), "Combat level: " + std::to_string(player->combat_level()));
}

TEST(stats_rows_tests, hover_and_tooltip_placement) {
    const no::vector2<float> origin{ 500.0f, 200.0f };
    // Bars start 22 right and 18 below the origin and repeat every 28 units, so row 3 begins 84
    // further down.
    EXPECT_EQ(stats_rows::hovered(origin, { 500.0f + 22 + 1, 200.0f + 18 + 28 * 3 + 1 }), 3);
    EXPECT_EQ(stats_rows::hovered(origin, { 500.0f + 4 + 1, 200.0f + 12 + 1 }), -1); // the icon is no bar
    // Centred on the mouse, one height and 2 below it; pushed left to end 1 inside the edge.
    EXPECT_EQ(stats_rows::tooltip_position({ 300.0f, 100.0f }, { 80.0f, 12.0f }, 640.0f), (no::vector2<float>{ 260.0f, 114.0f }));
    // Centred, the box would run from 580 to 660, past the edge at 640. It is moved to 640 - 80 -
    // 1 = 559 instead, while its height stays the same.
    EXPECT_EQ(stats_rows::tooltip_position({ 620.0f, 100.0f }, { 80.0f, 12.0f }, 640.0f), (no::vector2<float>{ 559.0f, 114.0f }));
}

TEST(quest_rows_tests, selected_quest_lists_its_tasks_with_progress) {
    quest_definition_list list;
    quest_definition quest;
    quest.name = "Lost hook";
    quest.id = 4;
    quest.tasks = { { "Talk to Oswin", 1, 1, false }, { "Catch trout", 2, 5, false }, { "Find the hook", 3, 1, true } };
    list.quests.push_back(quest);
    // The rows look quests up in these shared definitions, so they must be set before any lines
    // are asked for.
    set_quest_definitions(list);
    std::vector<quest_instance> progress;
    // The second argument is a position in the quest list, not a quest id: 0 selects the quest
    // whose id is 4. A quest the player has not started shows zero progress rather than no lines.
    EXPECT_EQ(quest_rows::task_lines(progress, 0), (std::vector<std::string>{ "Talk to Oswin: 0/1", "Catch trout: 0/5", "Find the hook (optional): 0/1" }));
    progress.emplace_back(4);
    // Progress is added by task id. Task 1 needs 1 and becomes done, while task 2 stands at 2 of 5
    // and keeps its count.
    add_progress(progress.back(), 1, 1);
    add_progress(progress.back(), 2, 2);
    EXPECT_EQ(quest_rows::task_lines(progress, 0), (std::vector<std::string>{ "Talk to Oswin: done", "Catch trout: 2/5", "Find the hook (optional): 0/1" }));
    // Both a position past the last quest and -1, for nothing selected, give no lines.
    EXPECT_TRUE(quest_rows::task_lines(progress, 1).empty());
    EXPECT_TRUE(quest_rows::task_lines(progress, -1).empty());
    EXPECT_EQ(quest_rows::hovered({ 0.0f, 0.0f }, { 10.0f, 6.0f + 5.0f }), 0);
    EXPECT_EQ(quest_rows::hovered({ 0.0f, 0.0f }, { 10.0f, 6.0f + 25.0f }), -1);
}

// ---- the trading window ----

class trading_test : public panels_test {
public:
    // Asks the window itself where the cell is and aims 16 units inside it, so the test follows
    // the layout instead of repeating its numbers.
    std::vector<entry> trade_entries(trading_window& trade, int side, int index) {
        const no::vector4<float> cell{ trade.cell(side, index) };
        std::vector<entry> entries;
        trade.add_trade_entries({ cell.x + 16.0f, cell.y + 16.0f },
                                [&entries](std::string text, std::function<void()> action) { entries.push_back({ text, action }); });
        return entries;
    }

    // An emptied cell is listed as 0 rather than left out, so positions in the result match the
    // cells on screen.
    static std::vector<int64_t> stacks(const trading_window& trade, int side) {
        std::vector<int64_t> result;
        for (const item_instance& item : trade.sides[side].entries) {
            result.push_back(item.is_empty() ? 0 : item.stack);
        }
        return result;
    }
};

struct offer_case {
    const char* name;
    std::vector<item_instance> offers; // in order, on the own side
    std::vector<int64_t> cells;        // the stacks of the cells afterwards
};

TEST_F(trading_test, offers_merge_by_stack) {
    // An offer joins the first cell of its kind whose sum stays below the maximum. 5 + 3 = 8
    // merges, but 60 + 40 reaches 100 and opens a new cell. After 90 and 20, the last 5 goes to
    // the first cell and makes 95. A sword's maximum is 1, so two swords can never share a cell.
    const offer_case cases[]{
        { "merge_below_the_maximum", { { pebble, 5 }, { pebble, 3 } }, { 8 } },
        { "reaching_the_maximum_takes_a_new_cell", { { pebble, 60 }, { pebble, 40 } }, { 60, 40 } },
        { "the_first_cell_of_the_kind_takes_it", { { pebble, 90 }, { pebble, 20 }, { pebble, 5 } }, { 95, 20 } },
        { "other_kinds_keep_their_own_cells", { { pebble, 5 }, { coins, 5 }, { pebble, 5 } }, { 10, 5 } },
        { "unmergeable_items_one_cell_each", { { sword, 1 }, { sword, 1 } }, { 1, 1 } },
        { "a_stack_beyond_the_maximum_is_held_to_it", { { pebble, 500 } }, { 100 } },
        { "nothing_is_not_an_offer", { { pebble, 0 }, { -1, 5 } }, {} },
    };
    for (const offer_case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new window for each row keeps the offers of one case out of the next.
        trading_window trade{ *session, 77 };
        for (const item_instance& item : row.offers) {
            trade.add_trade_item(1, item);
        }
        EXPECT_EQ(stacks(trade, 1), row.cells);
    }
}

TEST_F(trading_test, five_and_three_examine_as_eight_and_remove_returns_eight) {
    trading_window trade{ *session, 77 };
    trade.add_trade_item(1, { pebble, 5 });
    trade.add_trade_item(1, { pebble, 3 });
    const std::vector<entry> entries{ trade_entries(trade, 1, 0) };
    EXPECT_EQ(texts(entries), (std::vector<std::string>{ "Remove Pebble", "Examine Pebble" }));
    run(entries, "Examine Pebble");
    EXPECT_EQ(chat, (std::vector<std::string>{ "8x Pebble" }));
    run(entries, "Remove Pebble");
    EXPECT_EQ(player->inventory.get(0, 0), (item_instance{ pebble, 8 }));
    // The cell stays in place as an empty one, so the cells after it keep their positions.
    EXPECT_EQ(stacks(trade, 1), (std::vector<int64_t>{ 0 }));
    // The single message is the removal's; putting items in with add_trade_item sends nothing by
    // itself.
    EXPECT_EQ(sent, (std::vector<uint16_t>{ to_server::trade_remove_item::type }));
    EXPECT_TRUE(trade_entries(trade, 1, 0).empty()); // an emptied cell offers nothing
}

TEST_F(trading_test, partner_cells_only_examine) {
    trading_window trade{ *session, 77 };
    trade.add_trade_item(0, { coins, 20 });
    const std::vector<entry> entries{ trade_entries(trade, 0, 0) };
    EXPECT_EQ(texts(entries), (std::vector<std::string>{ "Examine Coins" }));
    run(entries, "Examine Coins");
    EXPECT_EQ(chat, (std::vector<std::string>{ "20x Coins" }));
    trade.add_trade_item(0, { 999, 1 }); // unknown to this client: named by the "Invalid item" definition
    EXPECT_EQ(texts(trade_entries(trade, 0, 1)), (std::vector<std::string>{ "Examine " + get_item_definition(999).name }));
}

TEST_F(trading_test, any_change_of_either_offer_clears_both_acceptances) {
    const std::function<void(trading_window&)> changes[]{
        [](trading_window& trade) { trade.add_trade_item(0, { coins, 1 }); },
        [](trading_window& trade) { trade.add_trade_item(1, { coins, 1 }); },
        [](trading_window& trade) { trade.remove_trade_item(0, { 0, 0 }); },
        [](trading_window& trade) { trade.remove_trade_item(1, { 0, 0 }); },
    };
    for (const auto& change : changes) {
        trading_window trade{ *session, 77 };
        trade.add_trade_item(0, { pebble, 1 });
        trade.add_trade_item(1, { pebble, 1 });
        // The flags are set directly instead of through accept, so the trade cannot complete
        // before the change under test is made.
        trade.accepted = true;
        trade.partner_accepted = true;
        change(trade);
        EXPECT_FALSE(trade.accepted);
        EXPECT_FALSE(trade.partner_accepted);
        EXPECT_EQ(trade.status(), nullptr);
    }
}

TEST_F(trading_test, a_partner_offer_after_accepting_asks_again) {
    trading_window trade{ *session, 77 };
    trade.accept();
    EXPECT_TRUE(trade.accepted);
    EXPECT_STREQ(trade.status(), "Waiting for other player...");
    trade.add_trade_item(0, { coins, 10 });
    EXPECT_FALSE(trade.accepted);
    EXPECT_EQ(trade.status(), nullptr);
    EXPECT_TRUE(trade.open);
    // The one answer is from accept. Losing the acceptance to the partner's new offer sends
    // nothing; the player has to accept again.
    EXPECT_EQ(sent, (std::vector<uint16_t>{ to_server::trade_answer::type }));
}

TEST_F(trading_test, accepting_after_the_partner_waits_for_the_servers_word) {
    for (const bool confirmed : { true, false }) {
        SCOPED_TRACE(confirmed ? "the server confirms" : "the server refuses (the partner has no room)");
        // Both passes share one player, and the confirmed pass leaves 100 coins behind that would
        // spoil the next.
        for (item_instance& item : player->inventory.items) {
            item = {};
        }
        // The sword holds the first slot, so the partner's coins would arrive at 1, 0, the slot
        // checked below.
        player->inventory.set(0, 0, { sword, 1 });
        trading_window trade{ *session, 77 };
        trade.add_trade_item(0, { coins, 100 });
        trade.set_partner_accepted(true);
        EXPECT_STREQ(trade.status(), "Other player has accepted this trade");
        trade.accept();
        EXPECT_TRUE(trade.open);
        EXPECT_TRUE(trade.accepted);
        EXPECT_TRUE(player->inventory.get(1, 0).is_empty()) << "nothing moves before the server's word";
        // The same call that reported the partner's acceptance now brings the outcome. Once both
        // sides have accepted, true completes the trade and hands over the items, while false
        // clears both acceptances and leaves the window open.
        trade.set_partner_accepted(confirmed);
        EXPECT_EQ(trade.open, !confirmed);
        EXPECT_EQ(player->inventory.get(1, 0), confirmed ? (item_instance{ coins, 100 }) : item_instance{});
        if (!confirmed) {
            EXPECT_FALSE(trade.accepted);
            EXPECT_EQ(trade.status(), nullptr); // Accept shows again
        }
    }
}

TEST_F(trading_test, accepting_first_completes_on_the_partners_acceptance) {
    trading_window trade{ *session, 77 };
    trade.add_trade_item(0, { coins, 100 });
    trade.accept();
    EXPECT_TRUE(trade.open);
    // Here the player accepted first, so the partner's acceptance is already the last word needed
    // and the trade completes in this one call.
    trade.set_partner_accepted(true);
    EXPECT_FALSE(trade.open);
    EXPECT_EQ(player->inventory.get(0, 0), (item_instance{ coins, 100 }));
}

TEST_F(trading_test, a_trade_the_inventory_cannot_take_is_left_to_the_server) {
    fill_inventory();
    trading_window trade{ *session, 77 };
    trade.add_trade_item(0, { coins, 100 });
    trade.set_partner_accepted(true);
    trade.accept();
    EXPECT_TRUE(trade.open);
    EXPECT_TRUE(trade.accepted);
    for (const item_instance& item : player->inventory.items) {
        EXPECT_EQ(item, (item_instance{ pebble, 100 }));
    }
    // The server refused: both acceptances are cleared, and Accept shows again.
    trade.set_partner_accepted(false);
    EXPECT_TRUE(trade.open);
    EXPECT_EQ(trade.status(), nullptr);
}

TEST_F(trading_test, cancel_and_a_cancelled_trade_give_back_the_own_offer) {
    for (const bool pressed : { true, false }) {
        SCOPED_TRACE(pressed ? "Cancel pressed" : "cancelled by the server");
        // Messages and items carry over between the two passes, so both are reset before the next
        // one.
        sent.clear();
        for (item_instance& item : player->inventory.items) {
            item = {};
        }
        player->inventory.set(0, 0, { sword, 1 });
        player->inventory.set(1, 0, { coins, 30 });
        trading_window trade{ *session, 77 };
        for (const no::vector2<int> slot : { no::vector2<int>{ 0, 0 }, no::vector2<int>{ 1, 0 } }) {
            // The offers go through the menu so that the items really leave the inventory. The
            // name is read while building the text, before the action empties the slot.
            run(item_entries(slot, &trade), "Offer " + player->inventory.get(slot.x, slot.y).definition().name);
        }
        trade.add_trade_item(0, { bread, 1 });
        EXPECT_TRUE(player->inventory.get(0, 0).is_empty());
        if (pressed) {
            trade.cancel();
        } else {
            trade.cancelled();
        }
        EXPECT_FALSE(trade.open);
        // The items return in the order they were offered and fill the first free slots, which
        // here are the ones they came from.
        EXPECT_EQ(player->inventory.get(0, 0), (item_instance{ sword, 1 }));
        EXPECT_EQ(player->inventory.get(1, 0), (item_instance{ coins, 30 }));
        EXPECT_TRUE(player->inventory.get(2, 0).is_empty()); // nothing of the partner's
        std::vector<uint16_t> expected{ to_server::trade_offer_item::type, to_server::trade_offer_item::type };
        // Pressing Cancel has to tell the server, while a cancellation that came from the server
        // is not answered. Neither sends a removal for the returned items.
        if (pressed) {
            expected.push_back(to_server::trade_answer::type);
        }
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(trading_test, removals_beyond_the_entries_are_ignored) {
    trading_window trade{ *session, 77 };
    trade.add_trade_item(0, { pebble, 1 });
    trade.add_trade_item(0, { sword, 1 });
    trade.accepted = true;
    // Two entries exist, so 2, 0 is the first cell beyond them. The pair 5, -1 matters most: in
    // rows of four it would work out as 5 - 4 = 1, a real entry, so column and row must each be
    // checked before they are combined.
    for (const no::vector2<int> cell : { no::vector2<int>{ 2, 0 }, no::vector2<int>{ 3, 3 }, no::vector2<int>{ -1, 0 }, no::vector2<int>{ 4, 0 },
                                         no::vector2<int>{ 5, -1 }, no::vector2<int>{ 0, 4 } }) {
        trade.remove_trade_item(0, cell);
    }
    EXPECT_EQ(stacks(trade, 0), (std::vector<int64_t>{ 1, 1 }));
    // A removal that hits nothing is not a change of the offer, so the acceptance stands.
    EXPECT_TRUE(trade.accepted);
    trade.remove_trade_item(0, { 1, 0 });
    EXPECT_EQ(stacks(trade, 0), (std::vector<int64_t>{ 1, 0 }));
    // The freed cell is the next offer's.
    trade.add_trade_item(0, { bread, 1 });
    EXPECT_EQ(trade.sides[0].entries[1], (item_instance{ bread, 1 }));
}

TEST_F(trading_test, a_closed_window_takes_nothing) {
    trading_window trade{ *session, 77 };
    trade.cancel();
    trade.add_trade_item(0, { pebble, 1 });
    trade.accept();
    EXPECT_TRUE(trade.sides[0].entries.empty());
    // The one answer comes from cancel; accepting afterwards adds no second one.
    EXPECT_EQ(sent, (std::vector<uint16_t>{ to_server::trade_answer::type }));
}

}
