/*
 * Checks the tile, chunk and nine-chunk window code of the game world with GoogleTest. Tests that
 * touch the disk share a fixture that points the process-wide asset path at a temporary folder,
 * writes whole, damaged or random chunk files there, and then loads them through the world's grid.
 * Marked chunks carry their own coordinates in tile heights and in one quad, so a window check can
 * tell whether each slot holds the right file after a load or a shift. The remaining tests need no
 * files and work on tiles, patterns, heights and neighbours in memory.
 */
#include "game/world.hpp"
#include "game/world_files.hpp"

#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

// Every test gets its own asset folder, so tests running side by side never read each other's files.
class world_files_test : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path()
               / ("brakmor_world_" + std::to_string(getpid()) + "_" + info->name());
        std::filesystem::create_directories(root / "worlds");
        no::set_asset_path(root.string());
        world = std::make_unique<world_state>();
        // The grid's load calls take coordinates but no world name, while the files are named
        // after the world. This name must therefore match the "test" that the tests pass to
        // chunk_file_name.
        world->name = "test";
    }

    void TearDown() override {
        // The asset path outlives the fixture, so it is put back before the folder it points to is
        // deleted.
        no::set_asset_path("assets");
        std::filesystem::remove_all(root);
    }

    // Stores the bytes as given, which lets a test produce empty, cut or random files that
    // write_chunk_file would not write.
    void write_raw_file(const std::string& name, const std::string& bytes) {
        no::write_file(no::asset_path(name), bytes);
    }

    // A chunk whose tiles say where they came from: height = cx * 100 + cy, plus one quad.
    void write_marked_chunk(int cx, int cy) {
        auto chunk = std::make_unique<world_chunk>();
        for (auto& tile : chunk->tiles) {
            tile.height = static_cast<float>(cx * 100 + cy);
        }
        // The quad repeats the coordinates as x and z, so expect_window can detect quads that were
        // left behind or moved separately from their tiles.
        chunk->quads.push_back({ cx, cy, 1, 1, 2.0f });
        write_chunk_file(world->name, cx, cy, *chunk);
    }

    // Checks that every slot holds the chunk that belongs there, tiles and quads alike.
    void expect_window(int first_column, int first_row) {
        const auto& grid = world->grid;
        for (int slot{ 0 }; slot < 9; slot++) {
            // Slots run row by row from the lowest column and row: slot 5 is column 5 % 3 = 2 and
            // row 5 / 3 = 1 of the window.
            const int cx{ first_column + slot % 3 };
            const int cy{ first_row + slot / 3 };
            SCOPED_TRACE("slot " + std::to_string(slot));
            EXPECT_EQ(grid.chunks[slot].x, cx * 64);
            EXPECT_EQ(grid.chunks[slot].y, cy * 64);
            // Samples local tile (17, 63), which lies in the chunk's last row. For chunk (5, 4)
            // the expected height is 5 * 100 + 4 = 504.
            EXPECT_EQ(grid.tile_height(cx * 64 + 17, cy * 64 + 63), static_cast<float>(cx * 100 + cy));
            // Stops this helper before quads[0] is read from an empty list. The calling test still
            // carries on after the failure.
            ASSERT_EQ(grid.chunks[slot].quads.size(), 1u);
            EXPECT_EQ(grid.chunks[slot].quads[0].x, cx);
            EXPECT_EQ(grid.chunks[slot].quads[0].z, cy);
        }
    }

    std::filesystem::path root;
    std::unique_ptr<world_state> world;
};

// The corner bytes are stored raw, so a caller sets flags by adding 64, 128 or 192 to a type
// between 0 and 63.
world_tile make_tile(float height, float water, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
    world_tile tile;
    tile.height = height;
    tile.water_height = water;
    tile.corners[0] = c0;
    tile.corners[1] = c1;
    tile.corners[2] = c2;
    tile.corners[3] = c3;
    return tile;
}

}

TEST(world_tile, corner_types_and_flags) {
    const world_tile default_tile;
    EXPECT_EQ(default_tile.height, 5.0f);
    EXPECT_EQ(default_tile.water_height, 0.0f);
    EXPECT_EQ(default_tile.count_corners(0), 4);

    // Flags sit in the high bits of corners 0 and 1 only; the type is the low six bits.
    const world_tile flagged{ make_tile(3.0f, 1.0f, 64 + 2, 128 + 2, 192 + 2, 0x3f) };
    EXPECT_TRUE(flagged.is_solid());
    EXPECT_TRUE(flagged.is_water());
    // 64 + 2 = 66, and its low six bits leave type 2.
    EXPECT_EQ(flagged.corner_type(0), 2);
    EXPECT_EQ(flagged.corner_type(3), 63);
    // Corners 0, 1 and 2 have different high bits but all have type 2; corner 3 is type 63, hence
    // a count of 3.
    EXPECT_EQ(flagged.count_corners(2), 3);
    EXPECT_TRUE(flagged.same_corners(make_tile(0.0f, 0.0f, 2, 2, 2, 63)));
    EXPECT_FALSE(flagged.same_corners(make_tile(0.0f, 0.0f, 2, 2, 2, 62)));

    const world_tile high_bits_elsewhere{ make_tile(3.0f, 1.0f, 63, 63, 255, 255) };
    EXPECT_FALSE(high_bits_elsewhere.is_solid());
    EXPECT_FALSE(high_bits_elsewhere.is_water());

    // Water is walked at its surface, even one below the ground.
    EXPECT_EQ(flagged.walk_height(), 1.0f);
    // This tile is not water, so its ground height of 3 is used and its water height of 1 is
    // ignored.
    EXPECT_EQ(high_bits_elsewhere.walk_height(), 3.0f);
}

TEST(corner_pattern, table_and_lookup) {
    auto grid = std::make_unique<chunk_grid>();
    // Four uniform patterns, plus 2^4 - 2 = 14 mixes for each of the 6 pairs among four types: 4 +
    // 6 * 14 = 88.
    EXPECT_EQ(grid->patterns.size(), 88u);
    EXPECT_EQ(grid->next_atlas_row, 19);
    EXPECT_EQ(grid->patterns.max_load_factor(), 1.0f);
    // Pins the exact hash output for two keys, so any change to the hash that alters these results
    // fails here.
    EXPECT_EQ(corner_pattern_hash{}(0u), 0x4b95f515u);
    EXPECT_EQ(corner_pattern_hash{}(0x04030201u), 0x5734a87du);

    struct lookup {
        int c0, c1, c2, c3;
        atlas_cell cell;
    };
    // A failed lookup yields cell (0, 0), which is also the cell of the uniform type 0 pattern.
    // The result alone cannot tell the two apart.
    const lookup cases[]{
        { 0, 0, 0, 0, { 0, 0 } }, { 3, 3, 3, 3, { 3, 0 } },   // uniform
        { 0, 0, 0, 1, { 0, 7 } }, { 1, 1, 1, 0, { 4, 7 } },   // pair (0, 1)
        { 1, 0, 0, 1, { 2, 8 } }, { 0, 1, 1, 0, { 3, 8 } },   // the repeated keys keep the later cell
        { 0, 1, 0, 1, { 7, 8 } }, { 2, 2, 2, 0, { 0, 9 } },   // pair (2, 0)
        { 3, 2, 2, 2, { 6, 18 } },                            // pair (3, 2), last row
        { 4, 4, 4, 4, { 0, 0 } }, { 0, 1, 2, 0, { 0, 0 } },   // unknown type, three types
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grid->corner_pattern(corner_pattern_key(c.c0, c.c1, c.c2, c.c3)), c.cell)
            << c.c0 << c.c1 << c.c2 << c.c3;
    }
    // The flag bits never reach the key.
    EXPECT_EQ(corner_pattern_key(make_tile(0, 0, 64, 128 + 1, 1, 1)), corner_pattern_key(0, 1, 1, 1));
}

TEST_F(world_files_test, empty_or_missing_chunk_file_gives_default_tiles) {
    write_raw_file(chunk_file_name("test", 2, 3), "");
    // Slot 4 is given an altered tile and a quad first, so the checks below pass only if loading
    // replaces the old contents even when there is nothing to read.
    auto& chunk = world->grid.chunks[4];
    chunk.tiles[5].height = 1.0f;
    chunk.quads.push_back({});
    for (const int cx : { 2, 7 }) { // 7: no file at all
        world->grid.load_chunk(cx, 3, 4);
        EXPECT_EQ(chunk.x, cx * 64);
        EXPECT_EQ(chunk.y, 192);
        EXPECT_TRUE(chunk.dirty);
        EXPECT_TRUE(chunk.quads.empty());
        for (const auto& tile : chunk.tiles) {
            ASSERT_EQ(tile.height, 5.0f);
            ASSERT_EQ(tile.water_height, 0.0f);
            ASSERT_EQ(tile.count_corners(0), 4);
            ASSERT_EQ(tile.corners[0] | tile.corners[1], 0);
        }
    }
}

TEST_F(world_files_test, chunk_file_round_trip) {
    auto written = std::make_unique<world_chunk>();
    for (int i{ 0 }; i < chunk_tile_count; i++) {
        // The first corner wraps every 256 tiles and so takes every byte value, while 65 and 200
        // set high bits in other corners.
        written->tiles[i] = make_tile(static_cast<float>(i), -0.5f, static_cast<uint8_t>(i), 65, 3, 200);
    }
    written->quads = { { 1, 2, 3, 4, 5.5f }, { -1, -2, 0, 0, -3.0f } };
    write_chunk_file("test", -1, 2, *written);
    EXPECT_TRUE(std::filesystem::exists(root / "worlds" / "test_-1_2.tzc"));
    // 4096 tiles of 12 bytes, a 4-byte quad count and two quads of 20 bytes make 49196 bytes.
    EXPECT_EQ(std::filesystem::file_size(root / "worlds" / "test_-1_2.tzc"), 4096u * 12 + 4 + 2 * 20);

    world->grid.load_chunk(-1, 2, 0);
    const auto& loaded = world->grid.chunks[0];
    EXPECT_EQ(loaded.quads, written->quads);
    for (int i{ 0 }; i < chunk_tile_count; i++) {
        ASSERT_EQ(loaded.tiles[i].height, written->tiles[i].height);
        ASSERT_EQ(loaded.tiles[i].water_height, -0.5f);
        // Compares raw bytes rather than corner types, so a lost flag bit would show up too.
        ASSERT_EQ(std::memcmp(loaded.tiles[i].corners, written->tiles[i].corners, 4), 0);
    }
}

TEST_F(world_files_test, damaged_chunk_files_load_what_they_hold) {
    no::io_stream full;
    auto chunk = std::make_unique<world_chunk>();
    chunk->tiles.fill(make_tile(7.0f, 1.0f, 1, 2, 3, 4));
    chunk->quads = { { 9, 9, 9, 9, 9.0f } };
    write_chunk(full, *chunk);
    const std::string bytes(full.data(), full.write_position());
    const std::size_t tiles_end{ 4096 * 12 };

    // The explicit length of 4 matters: the bytes of a small count include zeros, which would
    // otherwise end the string early.
    const auto quad_count_bytes = [](int32_t count) { return std::string(reinterpret_cast<const char*>(&count), 4); };
    const std::string one_quad{ bytes.substr(tiles_end + 4) };
    struct damaged {
        const char* what;
        std::string file;
        std::size_t quads;
    };
    // The stored count is only an upper limit, and zero or less means no quads. With 2000000000
    // and 20 bytes left, one quad loads. With a count of 3 and 20 + 6 bytes left, two load,
    // because a partly present quad still counts.
    const damaged cases[]{
        { "no quad_count", bytes.substr(0, tiles_end), 0 },
        { "quad_count 0", bytes.substr(0, tiles_end) + quad_count_bytes(0) + one_quad, 0 },
        { "negative quad_count", bytes.substr(0, tiles_end) + quad_count_bytes(-5) + one_quad, 0 },
        { "quad_count beyond the data", bytes.substr(0, tiles_end) + quad_count_bytes(2000000000) + one_quad, 1 },
        { "last quad cut off", bytes.substr(0, tiles_end) + quad_count_bytes(3) + one_quad + one_quad.substr(0, 6), 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_raw_file(chunk_file_name("test", 0, 0), c.file);
        world->grid.load_chunk(0, 0, 0);
        const auto& loaded = world->grid.chunks[0];
        EXPECT_EQ(loaded.tiles[4095].height, 7.0f);
        EXPECT_EQ(loaded.quads.size(), c.quads);
        if (std::string{ c.what } == "last quad cut off") {
            // The six spare bytes hold all four bytes of x and two of z, so x survives whole.
            EXPECT_EQ(loaded.quads[1].x, 9);
            EXPECT_EQ(loaded.quads[1].z, 0); // only two bytes of z were there: a cut field reads as zero
            EXPECT_EQ(loaded.quads[1].height, 0.0f);
        }
    }

    // Cut inside the tiles: the tiles read keep their values, a cut tile keeps the fields it has,
    // and everything after reads as zero (no quads).
    write_raw_file(chunk_file_name("test", 0, 0), bytes.substr(0, 100 * 12 + 4));
    // The file holds 1204 bytes: tiles 0 to 99 complete, then only the four height bytes of tile
    // 100.
    world->grid.load_chunk(0, 0, 0);
    const auto& cut = world->grid.chunks[0];
    EXPECT_EQ(cut.tiles[99].height, 7.0f);
    EXPECT_EQ(cut.tiles[100].height, 7.0f);
    EXPECT_EQ(cut.tiles[100].water_height, 0.0f);
    // Zero, not the default height of 5: defaults come from an empty or missing file, not from one
    // that ends early.
    EXPECT_EQ(cut.tiles[101].height, 0.0f);
    EXPECT_TRUE(cut.quads.empty());
}

TEST_F(world_files_test, garbage_chunk_files_never_crash) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random{ 7 };
    // The sizes fall around the format's boundaries: inside and at the end of the first tile, one
    // byte short of all tiles, one short of the quad count, and one short of a whole quad.
    for (const std::size_t size : { 1u, 11u, 12u, 4096u * 12 - 1, 4096u * 12 + 3, 4096u * 12 + 4 + 19, 60000u }) {
        std::string file(size, '\0');
        for (auto& byte : file) {
            byte = static_cast<char>(random());
        }
        write_raw_file(chunk_file_name("test", 1, 1), file);
        world->grid.load_chunk(1, 1, 8);
        const std::size_t after_tiles{ size > 4096 * 12 + 4 ? size - (4096 * 12 + 4) : 0 };
        // The count itself is random, so only an upper bound can be checked. Rounding up allows
        // for a cut quad: 19 bytes after the count give (19 + 19) / 20 = 1.
        EXPECT_LE(world->grid.chunks[8].quads.size(), (after_tiles + 19) / 20) << size;
    }
}

TEST_F(world_files_test, load_window_places_nine_chunks) {
    for (int cx{ 0 }; cx <= 6; cx++) {
        for (int cy{ 0 }; cy <= 4; cy++) {
            write_marked_chunk(cx, cy);
        }
    }
    struct window_case {
        int cx, cy, first_column, first_row;
    };
    // The arguments name the middle chunk, so (5, 3) starts the window at (4, 2). The start does
    // not go below 0 here, which is why (0, 0) and (1, 1) give the same window.
    for (const auto& c : { window_case{ 0, 0, 0, 0 }, window_case{ 1, 1, 0, 0 }, window_case{ 5, 3, 4, 2 } }) {
        SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy));
        world->grid.load_window(c.cx, c.cy);
        expect_window(c.first_column, c.first_row);
    }
}

TEST_F(world_files_test, shift_to_moves_one_chunk_per_step_and_tells_each_step) {
    for (int cx{ -1 }; cx <= 7; cx++) {
        for (int cy{ -1 }; cy <= 6; cy++) {
            write_marked_chunk(cx, cy);
        }
    }
    auto& grid = world->grid;
    std::string steps;
    // Each listener adds one letter, so the string records both how many steps were told and in
    // what order.
    grid.west_listeners.listen([&] { steps += 'W'; });
    grid.east_listeners.listen([&] { steps += 'E'; });
    grid.north_listeners.listen([&] { steps += 'N'; });
    grid.south_listeners.listen([&] { steps += 'S'; });
    grid.load_window(1, 1);

    // (10 - 96) / 64 truncates to -1: the window takes in chunk column -1 (files named "_-1_").
    grid.shift_to(10, 150);
    EXPECT_EQ(steps, "W");
    expect_window(-1, 0);

    for (auto& chunk : grid.chunks) {
        // Cleared so that the check after the jump proves the shift itself marked all nine chunks.
        chunk.dirty = false;
    }
    steps.clear();
    // 96 is half the window's width of 192 tiles. The column is (416 - 96) / 64 = 5, and the row
    // is (415 - 96) / 64 = 4, where the extra 63 is the most that still stays in row 4. Column
    // steps come before row steps.
    grid.shift_to(96 + 64 * 5, 96 + 64 * 4 + 63); // a jump: six columns east, four rows south
    EXPECT_EQ(steps, "EEEEEESSSS");
    expect_window(5, 4);
    for (const auto& chunk : grid.chunks) {
        EXPECT_TRUE(chunk.dirty);
    }

    steps.clear();
    grid.shift_to(96 + 64 * 5, 96 + 64 * 4); // already placed
    EXPECT_EQ(steps, "");
    grid.shift_to(96 + 64 * 3, 96 + 64 * 2);
    EXPECT_EQ(steps, "WWNN");
    expect_window(3, 2);

    // Far positions (a damaged save, a hostile peer) load the window where it lands, at once.
    const struct {
        int x, y;
        std::string steps;
        int column, row;
    } far_jumps[]{
        { 96 + 64 * 3 + 64 * 100, 96 + 64 * 2, "E", 103, 2 },
        { 96 + 64 * 3, 96 + 64 * 2 - 64 * 100, "WN", 3, -98 },
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), "EN", std::numeric_limits<int>::max() / 64 - 3,
          -(std::numeric_limits<int>::max() / 64 - 3) },
        { std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), "WS", -(std::numeric_limits<int>::max() / 64 - 3),
          std::numeric_limits<int>::max() / 64 - 3 },
    };
    // Each jump starts where the previous one ended, so the order of the cases matters. A far move
    // tells one step per axis instead of one per chunk. At the integer limits the first column is
    // held to 2147483647 / 64 - 3 = 33554428, which keeps the window's far edge, 33554431 * 64,
    // within int.
    for (const auto& jump : far_jumps) {
        steps.clear();
        grid.shift_to(jump.x, jump.y);
        EXPECT_EQ(steps, jump.steps) << jump.x << ", " << jump.y;
        EXPECT_EQ(grid.chunks[0].x, jump.column * 64) << jump.x;
        EXPECT_EQ(grid.chunks[0].y, jump.row * 64) << jump.y;
        EXPECT_EQ(grid.chunks[8].x, (jump.column + 2) * 64) << jump.x;
    }
}

TEST(chunk_grid, heights_normals_and_neighbours) {
    auto grid = std::make_unique<chunk_grid>();
    for (int slot{ 0 }; slot < 9; slot++) {
        // Places the slots by hand, without loading, so the window covers tiles 0 to 191 on both
        // axes.
        grid->chunks[slot].x = (slot % 3) * 64;
        grid->chunks[slot].y = (slot / 3) * 64;
    }
    EXPECT_FALSE(grid->is_out_of_bounds(0, 0));
    EXPECT_FALSE(grid->is_out_of_bounds(191, 191));
    EXPECT_TRUE(grid->is_out_of_bounds(192, 5));
    EXPECT_TRUE(grid->is_out_of_bounds(5, -1));

    // The 64 in corner 1 makes this tile water while its type stays 0, so walk_height below gives
    // 0.25 although the ground is at 1.
    grid->tile_at(70, 130) = make_tile(1.0f, 0.25f, 0, 64, 0, 0);
    grid->tile_at(71, 130).height = 2.0f;
    grid->tile_at(70, 131).height = 3.0f;
    grid->tile_at(71, 131).height = 6.0f;
    // Tile (70, 130) lies in column 1, row 2 of the window, hence slot 7. Its local position (6,
    // 2) gives index 2 * 64 + 6 = 134.
    EXPECT_EQ(grid->chunks[2 * 3 + 1].tiles[(130 - 128) * 64 + (70 - 64)].height, 1.0f);
    EXPECT_EQ(grid->tile_height(70, 130), 1.0f);
    EXPECT_EQ(grid->walk_height(70, 130), 0.25f);
    EXPECT_EQ(grid->walk_height(71, 130), 2.0f);
    // The mean of the tile and its +1 neighbours in x, y and both: (1 + 2 + 3 + 6) / 4 = 3.
    EXPECT_EQ(grid->ground_height(70, 130), 3.0f);
    EXPECT_EQ(grid->tile_height(-1, 0), 0.0f);
    EXPECT_EQ(grid->walk_height(0, 192), 0.0f);
    EXPECT_EQ(grid->ground_height(100, 191), 0.0f); // the last row's +1 neighbour is outside
    EXPECT_EQ(grid->ground_height(191, 100), 0.0f);
    EXPECT_EQ(grid->ground_height(190, 190), 5.0f);

    // Corner 1 of (70, 129): gx = h(70, 129) - h(72, 129) = 0, gz = h(71, 130) - h(71, 128) = -3.
    const auto normal = grid->normal_at(70, 129, 1);
    EXPECT_FLOAT_EQ(normal.x, 0.0f);
    // The vector before scaling is (0, 1.5, -3), whose squared length is 2.25 + 9 = 11.25.
    EXPECT_FLOAT_EQ(normal.y, 1.5f / std::sqrt(11.25f));
    EXPECT_FLOAT_EQ(normal.z, -3.0f / std::sqrt(11.25f));
    EXPECT_EQ(grid->normal_at(5, 5, 0), (no::vector3<float>{ 0.0f, 1.0f, 0.0f }));
    // Corners are numbered 0 to 3; 4 gives a default vector instead of a normal.
    EXPECT_EQ(grid->normal_at(5, 5, 4), (no::vector3<float>{}));

    const auto visited = [&](int x, int y) {
        std::vector<no::vector2<int>> positions;
        grid->for_each_neighbour(x, y, [&](no::vector2<int> p, const world_tile& tile) {
            // Comparing addresses proves that the callback receives the grid's own tile and not a
            // copy.
            EXPECT_EQ(&tile, &grid->tile_at(p.x, p.y));
            positions.push_back(p);
        });
        return positions;
    };
    using positions = std::vector<no::vector2<int>>;
    // The lists also fix the visiting order: the column at x - 1, then x + 1, then x itself, each
    // taking y before y - 1 and y + 1 where they apply. Positions outside the window are skipped.
    EXPECT_EQ(visited(0, 0), (positions{ { 1, 0 }, { 1, 1 }, { 0, 1 } }));
    EXPECT_EQ(visited(191, 191), (positions{ { 190, 191 }, { 190, 190 }, { 191, 190 } }));
    EXPECT_EQ(visited(64, 64), (positions{ { 63, 64 }, { 63, 63 }, { 63, 65 }, { 65, 64 }, { 65, 63 }, { 65, 65 },
                                           { 64, 63 }, { 64, 65 } }));
    // Outside the window only the tiles inside it are visited.
    EXPECT_EQ(visited(-1, 5), (positions{ { 0, 5 }, { 0, 4 }, { 0, 6 } }));
    EXPECT_TRUE(visited(-10, -10).empty());
}

TEST(world_state, construction) {
    auto world = std::make_unique<game_world>();
    // The grid's pointer must lead back to the world object that contains it.
    EXPECT_EQ(world->grid.world, world.get());
    EXPECT_TRUE(world->name.empty());
    EXPECT_EQ(world->player_object_id, -1);
    for (const auto& chunk : world->grid.chunks) {
        EXPECT_EQ(chunk.x, 0);
        EXPECT_FALSE(chunk.dirty);
        EXPECT_EQ(chunk.tiles[0].height, 5.0f);
    }
    // Half a tile is added on both axes, also for negative positions: -2 + 0.5 = -1.5. The tile's
    // y becomes z, and the height stays 0.
    EXPECT_EQ(tile_center({ 3, -2 }), (no::vector3<float>{ 3.5f, 0.0f, -1.5f }));
    EXPECT_EQ(chunk_file_name("main", 1, 2), "worlds/main_1_2.tzc");
    EXPECT_EQ(chunk_file_name("main", -1, -20), "worlds/main_-1_-20.tzc");
    EXPECT_EQ(objects_file_name("main"), "worlds/main.tzl");
}
