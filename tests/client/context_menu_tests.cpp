// The context menu: its placement, frame and rows, and the entries the world offers on a tile of
// the headless world "main"; and the HUD's layout beside it.

#include "game_state_fixture.hpp"

#include "client/interface/context_menu.hpp"
#include "client/interface/hud.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace game_state_fixture;

namespace {

struct placement_case {
    int x;
    float overlay_width;
    std::vector<float> text_widths; // one entry each
    int expected_x;
    int expected_frame_width;
    // Widths of the pieces along the frame's edge, alternating 16 and 24 until their sum covers
    // the widest text. For a text of 50, 16 + 24 = 40 is too short, so another 16 makes 56. The
    // frame is 12 wider than that sum, here 68, and a text of width 0 needs no pieces.
    std::vector<int> expected_pieces;
};

TEST(context_menu_tests, placement_and_frame_width) {
    // The rightmost x allowed is the overlay width less 40, less the widest text plus 12. With a
    // text of 50 that is 1000 - 40 - 62 = 898, and with an empty one 1000 - 40 - 12 = 948, so 948
    // stays and 949 moves by one.
    const placement_case cases[]{
        { 100, 1000.0f, { 0.0f }, 100, 12, {} },
        { 100, 1000.0f, { 1.0f }, 100, 28, { 16 } },
        { 100, 1000.0f, { 20.0f }, 100, 52, { 16, 24 } },
        { 100, 1000.0f, { 50.0f }, 100, 68, { 16, 24, 16 } },
        { 100, 1000.0f, { 30.0f, 100.0f, 5.0f }, 100, 132, { 16, 24, 16, 24, 16, 24 } },
        // Near the right edge the menu moves left so that it ends 40 pixels before it.
        { 950, 1000.0f, { 50.0f }, 898, 68, { 16, 24, 16 } },
        { 950, 1000.0f, { 10.0f, 50.0f }, 898, 68, { 16, 24, 16 } },
        { 948, 1000.0f, { 0.0f }, 948, 12, {} },
        { 949, 1000.0f, { 0.0f }, 948, 12, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + ", widest text " + std::to_string(c.text_widths.back()));
        context_menu menu{ { c.x, 300 }, c.overlay_width };
        // The constructor knows no text widths, so the expected x can hold only if the placement
        // takes account of entries added afterwards. The row with 10 and then 50 must end where
        // the row with 50 alone does.
        for (const float width : c.text_widths) {
            menu.add("entry", [] {}, { width, 12.0f });
        }
        EXPECT_EQ(menu.position.x, c.expected_x);
        EXPECT_EQ(menu.position.y, 300);
        EXPECT_EQ(menu.frame_width(), c.expected_frame_width);
        EXPECT_EQ(menu.edge_pieces(), c.expected_pieces);
    }
}

TEST(context_menu_tests, rows_and_hits) {
    context_menu menu{ { 100, 200 }, 1000.0f };
    int ran{ -1 };
    for (int i{ 0 }; i < 3; i++) {
        // The index is captured by value so that each action keeps its own number, while ran is
        // shared by reference and shows which action was run.
        menu.add("entry", [&ran, i] { ran = i; }, { 20.0f, 12.0f });
    }
    // Rows start 4 right of and 7 below the menu's position and are 16 high, so row 2 begins at
    // 207 + 2 * 16 = 239.
    EXPECT_EQ(menu.row(0), (no::vector4<float>{ 104.0f, 207.0f, 60.0f, 16.0f }));
    EXPECT_EQ(menu.row(2).y, 239.0f);
    // A row owns its left and top edges but not its right and bottom ones. Thus y 223 already
    // belongs to entry 1, while x 164 (104 + 60) and y 255 (207 + 3 * 16) hit nothing, which is
    // reported as -1.
    const struct {
        no::vector2<float> point;
        int entry;
    } hits[]{
        { { 104.0f, 207.0f }, 0 }, { { 163.9f, 222.9f }, 0 }, { { 130.0f, 223.0f }, 1 }, { { 130.0f, 254.9f }, 2 },
        { { 103.9f, 210.0f }, -1 }, { { 164.0f, 210.0f }, -1 }, { { 130.0f, 206.9f }, -1 }, { { 130.0f, 255.0f }, -1 },
    };
    for (const auto& hit : hits) {
        EXPECT_EQ(menu.entry_at(hit.point), hit.entry) << hit.point.x << ", " << hit.point.y;
    }
    menu.entries[1].action();
    EXPECT_EQ(ran, 1);
}

// Collects what the world offers on a tile as two parallel lists: the text at an index belongs to
// the action at the same index.
class world_entries_test : public session_test {
protected:
    // Replaces the actions of the previous call, so a test must run the ones it needs before it
    // asks for another tile.
    std::vector<std::string> entries_at(no::vector2<int> tile) {
        std::vector<std::string> texts;
        actions.clear();
        add_world_entries(*session, tile, [&](std::string text, std::function<void()> action) {
            texts.push_back(std::move(text));
            actions.push_back(std::move(action));
        });
        return texts;
    }

    // Returns the instance id of the first object with this definition, or -1 if there is none.
    // Entries whose own id is -1 are passed over, as they stand for no object.
    int32_t first_object_of(int32_t definition_id) {
        for (const auto& object : session->world.objects.objects) {
            if (object.instance_id != -1 && object.definition_id == definition_id) {
                return object.instance_id;
            }
        }
        return -1;
    }

    std::vector<std::function<void()>> actions;
};

TEST_F(world_entries_test, villager_offers_attack_talk_and_examine_in_order) {
    enter(player_id, spawn);
    const int32_t villager{ first_object_of(2) };
    ASSERT_NE(villager, -1);
    const character_object* record{ character(villager) };
    ASSERT_NE(record, nullptr);
    const std::string name{ "Villager (Lv. " + std::to_string(record->combat_level()) + ")" };
    EXPECT_EQ(entries_at(object(villager)->tile()), (std::vector<std::string>{ "Attack " + name, "Talk to " + name, "Examine " + name }));
    sent.clear();
    actions[1]();
    EXPECT_EQ(sent_types(), std::vector<uint16_t>{ 1001 });
    actions[2]();
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].text, "A busy villager.");
    actions[0]();
    // Examining added nothing to the list, and attacking sent two messages, 1004 and then 1007.
    EXPECT_EQ(sent_types(), (std::vector<uint16_t>{ 1001, 1004, 1007 }));
}

TEST_F(world_entries_test, players_can_be_traded_with_and_scenery_without_text_offers_nothing) {
    enter(player_id, spawn);
    add_other(other_id, mara_tile, "Mara", 12);
    const std::vector<std::string> mara{ entries_at(mara_tile) };
    ASSERT_EQ(mara.size(), 2u);
    // Only the start is compared, so the test does not depend on the level that Mara's stats give.
    EXPECT_EQ(mara[0].rfind("Attack Mara (Lv. ", 0), 0u);
    EXPECT_EQ(mara[1].rfind("Trade with Mara (Lv. ", 0), 0u);
    // The player's own character offers nothing to itself.
    for (const auto& text : entries_at(spawn)) {
        EXPECT_EQ(text.find("Ada"), std::string::npos) << text;
    }
    const int32_t fence{ first_object_of(12) };
    ASSERT_NE(fence, -1);
    EXPECT_TRUE(entries_at(object(fence)->tile()).empty());
    // Tiles outside the grid, below zero or far beyond its size, must give an empty list and not a
    // failed lookup.
    EXPECT_TRUE(entries_at({ -1, -1 }).empty());
    EXPECT_TRUE(entries_at({ 1 << 20, 5 }).empty());
}

TEST_F(world_entries_test, fishing_is_offered_on_water_within_reach_first) {
    enter(player_id, spawn);
    auto& grid = session->world.grid;
    no::vector2<int> near_water{ -1, -1 };
    no::vector2<int> far_water{ -1, -1 };
    // Goes row by row through the 120 by 120 tiles around the spawn and keeps the first water tile
    // found on either side of the distance 15, which need not be the closest one.
    for (int y{ spawn.y - 60 }; y < spawn.y + 60; y++) {
        for (int x{ spawn.x - 60 }; x < spawn.x + 60; x++) {
            // The bounds check has to come first, since tile_at is meant for tiles inside the
            // grid.
            if (grid.is_out_of_bounds(x, y) || !grid.tile_at(x, y).is_water()) {
                continue;
            }
            const double distance{ std::sqrt(double(x - spawn.x) * (x - spawn.x) + double(y - spawn.y) * (y - spawn.y)) };
            if (distance < 15.0 && near_water.x == -1) {
                near_water = { x, y };
            }
            if (distance >= 15.0 && far_water.x == -1) {
                far_water = { x, y };
            }
        }
    }
    // The lake is not within reach of the spawn: put the player on its shore instead.
    if (near_water.x == -1 && far_water.x != -1) {
        // Five tiles east of the water puts it within the 15 tiles. The new far tile lies 30 east
        // of the water and so 25 from the player.
        session->player_object()->position = tile_center({ far_water.x + 5, far_water.y });
        near_water = far_water;
        far_water = { far_water.x + 30, far_water.y };
    }
    ASSERT_NE(near_water.x, -1) << "no water around the spawn";
    const std::vector<std::string> texts{ entries_at(near_water) };
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Cast fishing rod");
    sent.clear();
    actions[0]();
    EXPECT_EQ(sent_types(), std::vector<uint16_t>{ 1012 });
    // After the move the far tile was picked by distance alone and may be land or off the grid, in
    // which case there is nothing to check.
    if (!grid.is_out_of_bounds(far_water.x, far_water.y) && grid.tile_at(far_water.x, far_water.y).is_water()) {
        for (const auto& text : entries_at(far_water)) {
            EXPECT_NE(text, "Cast fishing rod");
        }
    }
}

// ---- hud layout ----

TEST(hud_layout_tests, panel_tabs_and_shield_follow_the_bottom_edge) {
    // At an interface 540 units high the fixed positions line up: tabs at 238, contents at 266.
    const hud_layout tall{ 960.0f, 540.0f };
    EXPECT_EQ(tall.panel(), (no::vector2<float>{ 768.0f, 254.0f }));
    EXPECT_EQ(tall.tab(0), (no::vector4<float>{ 812.0f, 238.0f, 24.0f, 24.0f }));
    // Tabs are 26 apart, 3 * 26 = 78, which leaves a gap of 2 between tabs 24 wide.
    EXPECT_EQ(tall.tab(3).x, 812.0f + 78.0f);
    EXPECT_EQ(tall.blocking(), (no::vector4<float>{ 791.0f, 266.0f, 138.0f, 205.0f }));
    // The shield is larger than the blocking area: it also takes in the tabs, which start above it
    // at 238.
    EXPECT_EQ(tall.click_shield(), (no::vector4<float>{ 767.0f, 234.0f, 186.0f, 269.0f }));
    const hud_layout short_one{ 640.0f, 360.0f };
    // Keeping the tall layout's distance from the bottom, 540 - 254 = 286, would put the panel at
    // 74, over the minimap frame. The tabs and contents must keep their offsets from the panel,
    // -16 and +12, when it is held lower.
    EXPECT_EQ(short_one.panel().y, 128.0f); // below the minimap frame, which ends at 112
    EXPECT_EQ(short_one.tab(0).y, short_one.panel().y - 16.0f);
    EXPECT_EQ(short_one.blocking().y, short_one.panel().y + 12.0f);
    EXPECT_EQ(hud_layout::pip(0), (no::vector2<float>{ 36.0f, 20.0f }));
    // Pip 18 is back at the first column and 12 lower, so a row holds 18 pips.
    EXPECT_EQ(hud_layout::pip(18), (no::vector2<float>{ 36.0f, 32.0f }));
    // The needle stands straight above the frame's centre at yaw 0 and goes round with the yaw.
    const no::vector2<float> north{ tall.compass_needle(0.0f) };
    EXPECT_NEAR(north.x, 960.0f - 64.0f - 8.0f, 0.01f);
    EXPECT_NEAR(north.y, 64.0f - 45.25f - 16.0f, 0.01f);
    // The centre is 64 from the right and top edges and the needle circles it at 45.25. A quarter
    // turn moves it from above the centre to its left, so a growing yaw turns it anticlockwise on
    // screen.
    const no::vector2<float> quarter{ tall.compass_needle(90.0f) };
    EXPECT_NEAR(quarter.x, 960.0f - 64.0f - 45.25f - 8.0f, 0.01f);
    EXPECT_NEAR(quarter.y, 64.0f - 16.0f, 0.01f);
}

}
