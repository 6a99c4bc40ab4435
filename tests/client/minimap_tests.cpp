// The minimap's picture: tile colours, cut corners and the world's low edge, object dots, and when
// it is rebuilt.

#include "client/interface/minimap.hpp"

#include "game/definitions.hpp"
#include "game/world.hpp"

#include <gtest/gtest.h>

namespace {

// Builds the minimap picture from a small hand-made world and compares single pixels with expected
// colours. The fixture loads the game definitions once, then places nine chunks as a three by
// three block with its low corner at tile 0, 0. Most cases go through pixel_of_tile, which
// rebuilds the picture around a player tile before reading, so changes made to the world
// beforehand show up.
class minimap_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        load_game_definitions();
    }

    void SetUp() override {
        for (int slot{ 0 }; slot < 9; slot++) {
            world.grid.chunks[slot].x = (slot % 3) * chunk_size;
            world.grid.chunks[slot].y = (slot / 3) * chunk_size;
        }
    }

    void set_corners(int x, int y, int type) {
        for (auto& corner : world.grid.tile_at(x, y).corners) {
            corner = static_cast<uint8_t>(type);
        }
    }

    // Turns a world tile into a picture index. The picture starts 32 tiles below the player but
    // not below tile 0: for a player at 100 it starts at 68, so tile 100 is pixel 32. The tile
    // must lie inside the picture, as the index is not checked.
    uint32_t pixel_of_tile(int x, int y, no::vector2<int> player) {
        picture.rebuild(world, player.x, player.y);
        const int x0{ player.x < 33 ? 0 : player.x - 32 };
        const int y0{ player.y < 33 ? 0 : player.y - 32 };
        return picture.pixels.data()[(y - y0) * minimap_size + (x - x0)];
    }

    world_state world;
    minimap_picture picture;
};

TEST_F(minimap_test, tile_colours) {
    const no::vector2<int> player{ 100, 100 };
    EXPECT_EQ(pixel_of_tile(100, 100, player), minimap_color(0, 229, 0));
    for (int y{ 88 }; y < 93; y++) {
        for (int x{ 98 }; x < 103; x++) {
            set_corners(x, y, 2);
        }
    }
    EXPECT_EQ(pixel_of_tile(100, 90, player), minimap_color(127, 127, 127));
    set_corners(109, 100, 1);
    // Only tile 109 was changed, yet tile 110 is read: a tile's colour also depends on its
    // neighbour at lower x.
    EXPECT_EQ(pixel_of_tile(110, 100, player), minimap_color(20, 244, 2));
    world.grid.tile_at(105, 111).height = 5.0f + 3.5f;
    // The raised tile is the next one in y; it darkens this tile's green from 229 to 114, about
    // half.
    EXPECT_EQ(pixel_of_tile(105, 110, player), minimap_color(0, 114, 0));
    world_tile& water{ world.grid.tile_at(95, 105) };
    water.corners[1] = world_tile::flag_threshold;
    water.water_height = 6.0f;
    EXPECT_EQ(pixel_of_tile(95, 105, player) & 0x00ffffff, minimap_color(0, 25, 229) & 0x00ffffff);
}

TEST_F(minimap_test, cut_corners_and_the_low_edge_of_the_world) {
    picture.rebuild(world, 100, 100);
    const auto pixel = [&](int x, int y) { return picture.pixels.data()[y * minimap_size + x]; };
    for (const auto& corner : { no::vector2<int>{ 0, 0 }, { 9, 9 }, { 63, 0 }, { 55, 9 }, { 0, 63 }, { 9, 55 }, { 63, 63 }, { 55, 55 } }) {
        EXPECT_EQ(pixel(corner.x, corner.y), 0u) << corner.x << ", " << corner.y;
    }
    // These lie just outside the cut blocks. The cut reaches pixel 9 on the low side but begins at
    // 55 on the high side, so 10 and 54 are the first drawn pixels.
    for (const auto& edge : { no::vector2<int>{ 10, 0 }, { 0, 10 }, { 54, 63 }, { 63, 54 }, { 32, 32 } }) {
        EXPECT_NE(pixel(edge.x, edge.y), 0u) << edge.x << ", " << edge.y;
    }
    // At tile x 10 the picture starts at tile 0 and covers tiles 0 to 41; the rest keeps what it had.
    picture.pixels.fill(minimap_color(1, 2, 3));
    picture.rebuild(world, 10, 100);
    EXPECT_EQ(pixel(41, 30), minimap_color(0, 229, 0));
    EXPECT_EQ(pixel(42, 30), minimap_color(1, 2, 3));
}

TEST_F(minimap_test, object_dots_by_type) {
    const int32_t marker{ world.objects.add_object(0) };     // fishing spot
    const int32_t person{ world.objects.add_object(2) };     // villager
    const int32_t tree{ world.objects.add_object(6) };       // oak
    const int32_t far_tree{ world.objects.add_object(6) };
    world.objects.get_object(marker)->position = tile_center({ 101, 100 });
    world.objects.get_object(person)->position = tile_center({ 102, 100 });
    world.objects.get_object(tree)->position = tile_center({ 103, 100 });
    // With the picture starting at tile 68, tile 132 would be column 64, one past the last. Tile
    // 131 must stay grass, so the dot may not be pulled in to the edge.
    world.objects.get_object(far_tree)->position = tile_center({ 132, 100 });
    EXPECT_EQ(pixel_of_tile(101, 100, { 100, 100 }), minimap_color(255, 34, 34));
    EXPECT_EQ(pixel_of_tile(102, 100, { 100, 100 }), minimap_color(238, 238, 238));
    EXPECT_EQ(pixel_of_tile(103, 100, { 100, 100 }), minimap_color(170, 204, 204));
    EXPECT_EQ(pixel_of_tile(131, 100, { 100, 100 }), minimap_color(0, 229, 0));
}

TEST_F(minimap_test, rebuilds_on_a_new_tile_at_once_and_else_five_times_a_second) {
    EXPECT_TRUE(picture.update(world, 100, 100, 0));
    EXPECT_FALSE(picture.update(world, 100, 100, 0));
    // The limit is exclusive: 200 is still too early and 201 rebuilds. A changed tile rebuilds
    // even at 0.
    EXPECT_FALSE(picture.update(world, 100, 100, 200));
    EXPECT_TRUE(picture.update(world, 100, 100, 201));
    EXPECT_TRUE(picture.update(world, 101, 100, 0));
    EXPECT_EQ(picture.last_x, 101);
}

}
