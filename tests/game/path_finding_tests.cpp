#include "game/path_finding.hpp"
#include "support/play_path_queries.hpp"
#include "support/reference_path_search.hpp"
#include "game/world.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>

namespace {

using path = std::vector<no::vector2<int>>;

// A world whose window holds chunks 0..2 x 0..2 (tiles 0..191), all free, without touching files.
std::unique_ptr<world_state> open_world() {
    auto world = std::make_unique<world_state>();
    for (int slot{ 0 }; slot < 9; slot++) {
        world->grid.chunks[slot].x = (slot % 3) * chunk_size;
        world->grid.chunks[slot].y = (slot / 3) * chunk_size;
    }
    return world;
}

void set_solid(chunk_grid& grid, int x, int y) {
    grid.tile_at(x, y).corners[0] |= 64;
}

path search(const world_state& world, no::vector2<int> from, no::vector2<int> to) {
    path found{ { -7, -7 } }; // must be cleared
    world.find_path(found, from.x, from.y, to.x, to.y);
    path expected;
    reference::find_path(world.grid, expected, from, to);
    EXPECT_EQ(found, expected) << "from " << from.x << "," << from.y << " to " << to.x << "," << to.y;
    return found;
}

// Each step of a path is one of the eight neighbours of the step before.
bool is_connected(const path& steps) {
    for (std::size_t i{ 1 }; i < steps.size(); i++) {
        const auto d = steps[i] - steps[i - 1];
        if (std::abs(d.x) > 1 || std::abs(d.y) > 1 || (d.x == 0 && d.y == 0)) {
            return false;
        }
    }
    return true;
}

}

TEST(find_path, gives_up_without_a_goal_to_walk_to) {
    auto world = open_world();
    EXPECT_TRUE(search(*world, { 60, 60 }, { 110, 110 }).empty()); // 50 away on both axes
    EXPECT_TRUE(search(*world, { 60, 60 }, { 10, 120 }).empty());
    EXPECT_TRUE(search(*world, { 60, 60 }, { 60, 60 }).empty());   // own tile
    EXPECT_TRUE(search(*world, { 5, 5 }, { -1, 5 }).empty());      // goal outside the window
    EXPECT_FALSE(search(*world, { 60, 60 }, { 109, 110 }).empty()); // 49 on one axis is searched

    // A wall next to the start: the goal moves onto the start, nothing to walk.
    set_solid(world->grid, 61, 61);
    EXPECT_TRUE(search(*world, { 60, 60 }, { 61, 61 }).empty());

    // The goal would swing between (59, 60) and (60, 59) for ever: both solid, the search gives up.
    set_solid(world->grid, 60, 61);
    set_solid(world->grid, 59, 60);
    set_solid(world->grid, 60, 59);
    EXPECT_TRUE(search(*world, { 60, 60 }, { 60, 61 }).empty());
}

TEST(find_path, paths_run_from_goal_to_start) {
    auto world = open_world();
    EXPECT_EQ(search(*world, { 60, 60 }, { 63, 60 }), (path{ { 63, 60 }, { 62, 60 }, { 61, 60 }, { 60, 60 } }));
    EXPECT_EQ(search(*world, { 60, 60 }, { 57, 57 }), (path{ { 57, 57 }, { 58, 58 }, { 59, 59 }, { 60, 60 } }));
    EXPECT_EQ(search(*world, { 0, 0 }, { 1, 0 }), (path{ { 1, 0 }, { 0, 0 } }));

    // Around a wall: the path keeps to free tiles and may cut its corners.
    for (int y{ 50 }; y <= 70; y++) {
        set_solid(world->grid, 65, y);
    }
    const auto around = search(*world, { 60, 60 }, { 70, 60 });
    ASSERT_FALSE(around.empty());
    EXPECT_EQ(around.front(), (no::vector2<int>{ 70, 60 }));
    EXPECT_EQ(around.back(), (no::vector2<int>{ 60, 60 }));
    EXPECT_TRUE(is_connected(around));
    for (const auto& step : around) {
        EXPECT_FALSE(world->grid.tile_at(step.x, step.y).is_solid());
    }
}

TEST(find_path, solid_goal_moves_toward_the_start) {
    auto world = open_world();
    set_solid(world->grid, 70, 70);
    EXPECT_EQ(search(*world, { 60, 60 }, { 70, 70 }).front(), (no::vector2<int>{ 69, 69 }));
    // Same column as the start: x steps by -1 while y closes in.
    set_solid(world->grid, 60, 70);
    set_solid(world->grid, 59, 69);
    EXPECT_EQ(search(*world, { 60, 60 }, { 60, 70 }).front(), (no::vector2<int>{ 60, 68 }));
    // Pushed out of the window while moving: give up.
    set_solid(world->grid, 0, 0);
    EXPECT_TRUE(search(*world, { 5, 0 }, { 0, 0 }).empty()); // y steps -1 to -1
    EXPECT_EQ(search(*world, { 5, 5 }, { 0, 0 }).front(), (no::vector2<int>{ 1, 1 }));
}

TEST(find_path, unreachable_goals_give_the_path_to_the_last_expanded_node) {
    auto world = open_world();
    // 60 away in x and 10 in y: searched, but the goal lies beyond the search window.
    const auto partial = search(*world, { 60, 60 }, { 120, 70 });
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(partial.back(), (no::vector2<int>{ 60, 60 }));
    EXPECT_NE(partial.front(), (no::vector2<int>{ 120, 70 }));
    EXPECT_LE(partial.front().x, 110);
    EXPECT_TRUE(is_connected(partial));

    // A goal walled in on all sides.
    for (int d{ -1 }; d <= 1; d++) {
        set_solid(world->grid, 80 + d, 79);
        set_solid(world->grid, 80 + d, 81);
        set_solid(world->grid, 79, 80 + d);
        set_solid(world->grid, 81, 80 + d);
    }
    const auto walled = search(*world, { 60, 60 }, { 80, 80 });
    ASSERT_FALSE(walled.empty());
    EXPECT_NE(walled.front(), (no::vector2<int>{ 80, 80 }));
}

// A tile already expanded is opened again when it is reached once more with an f that is not
// larger than its closed copy's; here that happens (float rounding makes two routes tie) and moves
// the end of the partial path.
TEST(find_path, equal_f_reopens_a_closed_tile) {
    auto world = open_world();
    const char* rows[]{
        "############################",
        "####.##.##.#.#...#.##......#",
        "###....#.......##.#.###.##.#",
        "#.#..#####..........#....#.#",
        "#..#...#....#........####..#",
        "############################",
    };
    for (int row{ 0 }; row < 6; row++) {
        for (int column{ 0 }; rows[row][column] != 0; column++) {
            if (rows[row][column] == '#') {
                set_solid(world->grid, 19 + column, 2 + row);
            }
        }
    }
    const path expected{ { 45, 4 }, { 45, 3 }, { 44, 3 }, { 43, 3 }, { 42, 4 }, { 41, 5 }, { 40, 5 }, { 39, 6 },
                         { 38, 6 }, { 37, 6 }, { 36, 6 }, { 35, 6 }, { 34, 6 }, { 33, 6 }, { 32, 6 }, { 31, 5 },
                         { 30, 6 }, { 29, 5 }, { 28, 4 }, { 27, 4 }, { 26, 3 }, { 25, 4 } };
    EXPECT_EQ(search(*world, { 25, 4 }, { 45, 50 }), expected);
}

// find_path is the plain search made fast; on any map both give the same tiles.
TEST(find_path, matches_the_plain_search_on_random_maps) {
    std::mt19937 random{ 20240611 };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>{ low, high }(random); };
    auto world = open_world();
    auto& grid = world->grid;
    int non_empty{ 0 };
    constexpr int open_field_every{ 1250 };
    for (int map{ 0 }; map < 2500; map++) {
        for (auto& chunk : grid.chunks) {
            chunk.tiles.fill(world_tile{});
        }
        // Most maps are arenas fenced by walls, some touching the window's edge, with the start
        // inside, which keeps the plain search quick; two are open fields with scattered walls.
        const bool open_field{ map % open_field_every == 0 };
        const int width{ open_field ? 192 : pick(3, 36) };
        const int height{ open_field ? 192 : pick(3, 36) };
        const int left{ open_field ? 0 : pick(0, 192 - width) };
        const int top{ open_field ? 0 : pick(0, 192 - height) };
        const int wall_percent{ open_field ? pick(5, 30) : pick(0, 45) };
        for (int y{ top }; y < top + height; y++) {
            for (int x{ left }; x < left + width; x++) {
                auto& tile = grid.tile_at(x, y);
                const bool inside{ x > left && x < left + width - 1 && y > top && y < top + height - 1 };
                if ((!open_field && !inside) || pick(0, 99) < wall_percent) {
                    tile.corners[0] = static_cast<uint8_t>(64 + pick(0, 3));
                }
                if (pick(0, 9) == 0) {
                    tile.corners[1] = static_cast<uint8_t>(64 + pick(0, 3)); // water: walkable
                    tile.corners[2] = 255;                                   // meaningless high bits
                }
            }
        }
        for (int query{ 0 }; query < 3; query++) {
            const no::vector2<int> from{ open_field ? pick(0, 191) : pick(left + 1, left + width - 2),
                                         open_field ? pick(0, 191) : pick(top + 1, top + height - 2) };
            no::vector2<int> to;
            switch (pick(0, 3)) {
            case 0: to = { pick(left, left + width - 1), pick(top, top + height - 1) }; break;
            case 1: to = from + no::vector2<int>{ pick(-3, 3), pick(-3, 3) }; break;
            default: to = from + no::vector2<int>{ pick(-75, 75), pick(-75, 75) }; break;
            }
            const auto found = search(*world, from, to);
            non_empty += found.empty() ? 0 : 1;
            if (HasFailure()) {
                return;
            }
        }
    }
    EXPECT_GT(non_empty, 1000);
}

// Clicks as players make them on the generated world, in the window the client holds around the
// player: the same tiles as the plain search, goals on trees, houses and the lake included.
TEST(find_path, matches_the_plain_search_on_play_clicks_in_the_world) {
    no::set_asset_path("assets");
    play_paths::world_windows windows;
    ASSERT_TRUE(windows.available()) << "the build writes the world \"main\" into bin/assets";
    int walked{ 0 };
    int solid_goals{ 0 };
    for (const auto& query : play_paths::make_queries(windows, 1000, 611)) {
        const auto& world = windows.around(query.from);
        solid_goals += world.grid.tile_at(query.to.x, query.to.y).is_solid() ? 1 : 0;
        const auto found = search(world, query.from, query.to);
        walked += found.empty() ? 0 : 1;
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(walked, 950);
    EXPECT_GT(solid_goals, 100);
}

// The server searches in its tick and the client on its main thread: searches on two threads at
// once keep to their own buffers.
TEST(find_path, searches_on_two_threads_at_once_keep_apart) {
    no::set_asset_path("assets");
    play_paths::world_windows windows;
    ASSERT_TRUE(windows.available());
    const auto queries = play_paths::make_queries(windows, 400, 2026);
    std::vector<path> expected;
    for (const auto& query : queries) {
        reference::find_path(windows.around(query.from).grid, expected.emplace_back(), query.from, query.to);
    }
    // Both threads search every query, in opposite orders, so their searches differ all the time.
    // The windows were all read above; the threads only read them.
    const auto walk = [&](bool forward, std::vector<path>& found) {
        found.resize(queries.size());
        for (int round{ 0 }; round < 5; round++) {
            for (std::size_t i{ 0 }; i < queries.size(); i++) {
                const std::size_t at{ forward ? i : queries.size() - 1 - i };
                windows.around(queries[at].from).find_path(found[at], queries[at].from.x, queries[at].from.y,
                                                           queries[at].to.x, queries[at].to.y);
            }
        }
    };
    std::vector<path> first;
    std::vector<path> second;
    std::thread other{ walk, false, std::ref(second) };
    walk(true, first);
    other.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}
