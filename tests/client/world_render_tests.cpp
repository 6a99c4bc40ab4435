// The world renderer's logic without a window: the tile atlas, the chunk meshes and the pick
// encoding, the window shifts' mesh swaps and the next window, the culling of terrain blocks and
// objects, the skybox, and the static objects' per-area arrays.

#include "client/render/chunk_mesh.hpp"
#include "client/render/static_batches.hpp"
#include "client/render/tile_atlas.hpp"
#include "client/render/world_renderer.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------------------- atlas

constexpr uint32_t base_pixel(int type) {
    return 0xFF000000u | static_cast<uint32_t>(0x10 * (type + 1));
}

// A sheet of the real size: row 0 column t uniform in base_pixel(t), everything else transparent.
no::surface uniform_sheet() {
    no::surface sheet{ 520, 1040, no::pixel_format::rgba, transparent_mask_pixel };
    for (int type{ 0 }; type < 4; type++) {
        for (int y{ 0 }; y < 52; y++) {
            for (int x{ 0 }; x < 52; x++) {
                sheet.set(type * 52 + x, y, base_pixel(type));
            }
        }
    }
    return sheet;
}

TEST(tile_atlas, mask_pixels_replace_the_base_unless_transparent_white) {
    struct mask_case {
        uint32_t mask;
        bool replaces;
    };
    const mask_case cases[]{
        { 0x00FFFFFFu, false }, { 0xFFFFFFFFu, true }, { 0x00000000u, true }, { 0x80FFFFFFu, true }, { 0xFF336699u, true },
    };
    auto sheet = uniform_sheet();
    // Mask row 1, column c, pixel (5, 7) carries case c; generated row 7 lays it over base type 1.
    for (int c{ 0 }; c < 5; c++) {
        sheet.set(c * 52 + 5, 52 + 7, cases[c].mask);
    }
    tile_atlas_layout layout;
    generate_mask_rows(sheet, layout);
    for (int c{ 0 }; c < 5; c++) {
        const uint32_t generated{ sheet.data()[(7 * 52 + 7) * 520 + c * 52 + 5] };
        EXPECT_EQ(generated, cases[c].replaces ? cases[c].mask : base_pixel(1)) << "case " << c;
        // The rest of the cell is the base tile.
        EXPECT_EQ(sheet.data()[(7 * 52 + 30) * 520 + c * 52 + 30], base_pixel(1));
    }
    // Each generated row starts from its own base type: rows 9 and 17 from types 0 and 2.
    EXPECT_EQ(sheet.data()[(9 * 52 + 1) * 520 + 1], base_pixel(0));
    EXPECT_EQ(sheet.data()[(17 * 52 + 1) * 520 + 1], base_pixel(2));
    // Rows 0-6 and 19 stay as drawn.
    EXPECT_EQ(sheet.data()[(19 * 52 + 1) * 520 + 1], transparent_mask_pixel);
}

TEST(tile_atlas, no_pixel_of_the_atlas_is_left_clear_and_the_generated_rows_keep_their_masks) {
    auto sheet = uniform_sheet();
    // Mask row 1 (laid over type 1 first) gets one opaque pixel; the rest of it stays clear.
    const uint32_t mask_pixel{ 0xFF336699u };
    sheet.set(5, 52 + 7, mask_pixel);
    no::surface generated{ sheet.data(), 520, 1040, no::pixel_format::rgba, no::surface::construct_by::copy };
    tile_atlas_layout layout;
    generate_mask_rows(generated, layout);
    tile_atlas_layout built_layout;
    const no::surface atlas{ build_tile_atlas(sheet, built_layout) };
    const auto sheet_at = [&](const no::surface& image, int x, int y) { return image.data()[y * 520 + x]; };

    // The drawn tiles of row 0 and rows 7-18 are what generation made of them (the mask keeps the
    // base where it is clear).
    for (const int row : { 0, 7, 12, 18 }) {
        for (const int x : { 5, 60, 190, 300, 519 }) {
            if (row > 0 || x < 4 * 52) {
                EXPECT_EQ(sheet_at(sheet, x, row * 52 + 7), sheet_at(generated, x, row * 52 + 7)) << row << ", " << x;
            }
        }
    }
    EXPECT_EQ(sheet_at(sheet, 5, 7 * 52 + 7), mask_pixel);
    // The mask row reads as its generated row; empty cells repeat their neighbours.
    EXPECT_EQ(sheet_at(sheet, 5, 52 + 7), mask_pixel);
    EXPECT_EQ(sheet_at(sheet, 6, 52 + 7), base_pixel(1));
    EXPECT_EQ(sheet_at(sheet, 4 * 52 + 3, 3), base_pixel(3));
    EXPECT_EQ(sheet_at(sheet, 9 * 52 + 3, 19 * 52 + 50), sheet_at(generated, 9 * 52 + 3, 18 * 52 + 50));

    // However far the mip chain goes, a texel only ever averages opaque pixels.
    const uint32_t* pixels{ atlas.data() };
    const auto clear = std::count_if(pixels, pixels + atlas.width() * atlas.height(),
                                     [](uint32_t pixel) { return (pixel & 0xFF000000u) == 0; });
    EXPECT_EQ(clear, 0);
}

TEST(tile_atlas, padding_grows_the_sheet_and_repeats_edges) {
    no::surface sheet{ 520, 1040, no::pixel_format::rgba };
    for (int y{ 0 }; y < 1040; y++) {
        for (int x{ 0 }; x < 520; x++) {
            sheet.set(x, y, static_cast<uint32_t>(y * 520 + x));
        }
    }
    tile_atlas_layout layout;
    const no::surface atlas{ pad_tile_atlas(sheet, layout) };
    ASSERT_EQ(layout.width, 1200);
    ASSERT_EQ(layout.height, 2400);
    ASSERT_EQ(atlas.width(), 1200);
    ASSERT_EQ(atlas.height(), 2400);
    const auto cell = layout.cell_coords({ 0, 0 });
    EXPECT_FLOAT_EQ(cell.x, 34.0f / 1200.0f);
    EXPECT_FLOAT_EQ(cell.y, 34.0f / 2400.0f);
    EXPECT_FLOAT_EQ(cell.z, 52.0f / 1200.0f);
    EXPECT_FLOAT_EQ(cell.w, 52.0f / 2400.0f);
    const auto far_cell = layout.cell_coords({ 9, 19 });
    EXPECT_FLOAT_EQ(far_cell.x, (9 * 120 + 34) / 1200.0f);
    EXPECT_FLOAT_EQ(far_cell.y, (19 * 120 + 34) / 2400.0f);

    const auto sheet_at = [&](int x, int y) { return sheet.data()[y * 520 + x]; };
    const auto atlas_at = [&](int x, int y) { return atlas.data()[y * 1200 + x]; };
    // Cell (3, 2): its pixels at (3 * 120 + 34, 2 * 120 + 34).
    const int left{ 3 * 120 };
    const int top{ 2 * 120 };
    EXPECT_EQ(atlas_at(left + 34 + 10, top + 34 + 20), sheet_at(3 * 52 + 10, 2 * 52 + 20));
    EXPECT_EQ(atlas_at(left + 34 + 10, top), sheet_at(3 * 52 + 10, 2 * 52));            // above: first row
    EXPECT_EQ(atlas_at(left + 34 + 10, top + 119), sheet_at(3 * 52 + 10, 2 * 52 + 51)); // below: last row
    EXPECT_EQ(atlas_at(left, top + 34 + 20), sheet_at(3 * 52, 2 * 52 + 20));            // left: first column
    EXPECT_EQ(atlas_at(left + 119, top + 34 + 20), sheet_at(3 * 52 + 51, 2 * 52 + 20)); // right: last column
    EXPECT_EQ(atlas_at(left + 5, top + 5), sheet_at(3 * 52, 2 * 52));                   // corner squares
    EXPECT_EQ(atlas_at(left + 119, top + 119), sheet_at(3 * 52 + 51, 2 * 52 + 51));
    EXPECT_EQ(atlas_at(left + 119, top + 2), sheet_at(3 * 52 + 51, 2 * 52));
}

TEST(tile_atlas, a_fallback_sheet_gives_an_atlas_without_cells) {
    no::surface sheet{ 2, 2, no::pixel_format::rgba, 0xFFFF00FFu };
    tile_atlas_layout layout;
    const no::surface atlas{ build_tile_atlas(sheet, layout) };
    EXPECT_EQ(layout.width, 2);
    EXPECT_EQ(layout.height, 2);
}

// ---------------------------------------------------------------------------------- chunk meshes

float test_height(int x, int z) {
    return 2.0f + std::sin(static_cast<float>(x) * 0.3f) + 0.5f * std::cos(static_cast<float>(z) * 0.2f);
}

// A window at world tiles (64, 0) with rolling heights, a water tile at window (3, 4) and a
// mixed-corner tile at window (1, 1).
struct test_grid {
    world_state world;

    test_grid() {
        for (int slot{ 0 }; slot < 9; slot++) {
            auto& chunk = world.grid.chunks[slot];
            chunk.x = 64 + slot_origin(slot).x;
            chunk.y = slot_origin(slot).y;
            for (int z{ 0 }; z < chunk_size; z++) {
                for (int x{ 0 }; x < chunk_size; x++) {
                    chunk.tiles[z * chunk_size + x].height = test_height(chunk.x + x, chunk.y + z);
                }
            }
            chunk.dirty = true;
        }
        auto& water = world.grid.tile_at(64 + 3, 4);
        water.corners[1] = 3 | 0x40;
        water.water_height = 9.0f;
        auto& mixed = world.grid.tile_at(64 + 1, 1);
        mixed.corners[0] = 1;
        mixed.corners[1] = 1;
    }
};

TEST(chunk_mesh, index_list_makes_two_triangles_per_tile) {
    const auto indices = chunk_mesh_index_list();
    ASSERT_EQ(indices.size(), 24576u);
    const uint16_t tile_100[]{ 400, 401, 402, 400, 403, 402 };
    for (int i{ 0 }; i < 6; i++) {
        EXPECT_EQ(indices[100 * 6 + i], tile_100[i]);
    }
    EXPECT_EQ(indices.back(), 16383 - 1);
}

TEST(chunk_mesh, terrain_takes_heights_atlas_cells_and_normals_of_its_tiles) {
    test_grid grid;
    tile_atlas_layout atlas;
    atlas.width = 1200;
    atlas.height = 2400;
    std::vector<no::static_object_vertex> vertices;
    build_terrain_vertices(grid.world.grid, 0, atlas, vertices);
    ASSERT_EQ(vertices.size(), 16384u);
    // Tile (1, 1) of slot 0 = world tile (65, 1).
    const int k{ 1 * 64 + 1 };
    const auto& g = grid.world.grid;
    EXPECT_FLOAT_EQ(vertices[4 * k].position.y, g.tile_height(65, 1));
    EXPECT_FLOAT_EQ(vertices[4 * k + 1].position.y, g.tile_height(66, 1));
    EXPECT_FLOAT_EQ(vertices[4 * k + 2].position.y, g.tile_height(66, 2));
    EXPECT_FLOAT_EQ(vertices[4 * k + 3].position.y, g.tile_height(65, 2));
    EXPECT_FLOAT_EQ(vertices[4 * k + 2].position.x, 2.0f); // chunk-local corners
    EXPECT_FLOAT_EQ(vertices[4 * k + 2].position.z, 2.0f);
    const auto cell = atlas.cell_coords(g.corner_pattern(corner_pattern_key(g.tile_at(65, 1))));
    EXPECT_NE(g.corner_pattern(corner_pattern_key(g.tile_at(65, 1))), (atlas_cell{ 0, 0 }));
    EXPECT_FLOAT_EQ(vertices[4 * k].tex_coords.x, cell.x);
    EXPECT_FLOAT_EQ(vertices[4 * k].tex_coords.y, cell.y);
    EXPECT_FLOAT_EQ(vertices[4 * k + 2].tex_coords.x, cell.x + cell.z);
    EXPECT_FLOAT_EQ(vertices[4 * k + 2].tex_coords.y, cell.y + cell.w);
    for (int corner{ 0 }; corner < 4; corner++) {
        const auto normal = g.normal_at(65, 1, corner);
        EXPECT_FLOAT_EQ(vertices[4 * k + corner].normal.x, normal.x);
        EXPECT_FLOAT_EQ(vertices[4 * k + corner].normal.z, normal.z);
    }
    // The water tile's terrain keeps the stored height, not the surface.
    EXPECT_FLOAT_EQ(vertices[4 * (4 * 64 + 3)].position.y, test_height(67, 4));
}

TEST(chunk_mesh, the_window_edge_tiles_update_only_their_first_vertex) {
    test_grid grid;
    tile_atlas_layout atlas;
    atlas.width = 1200;
    atlas.height = 2400;
    for (const int slot : { 2, 8, 6 }) {
        std::vector<no::static_object_vertex> vertices;
        flat_chunk_vertices(vertices);
        for (auto& vertex : vertices) {
            vertex.position.y = -7.0f;
        }
        build_terrain_vertices(grid.world.grid, slot, atlas, vertices);
        std::vector<no::pick_vertex> pick;
        flat_chunk_vertices(pick);
        for (auto& vertex : pick) {
            vertex.position.y = -7.0f;
        }
        build_pick_vertices(grid.world.grid, slot, pick);
        // Tile (63, 10) sits in window column 191 in slot 2 and 8; tile (10, 63) in row 191 in 6 and 8.
        const int edge_tile{ slot == 6 ? 63 * 64 + 10 : 10 * 64 + 63 };
        const int inner_tile{ 10 * 64 + 62 };
        EXPECT_NE(vertices[4 * edge_tile].position.y, -7.0f) << "slot " << slot;
        EXPECT_NE(pick[4 * edge_tile].position.y, -7.0f) << "slot " << slot;
        for (int corner{ 1 }; corner < 4; corner++) {
            EXPECT_EQ(vertices[4 * edge_tile + corner].position.y, -7.0f) << "slot " << slot << " corner " << corner;
            EXPECT_EQ(pick[4 * edge_tile + corner].position.y, -7.0f) << "slot " << slot << " corner " << corner;
            if (slot != 6) {
                EXPECT_NE(vertices[4 * inner_tile + corner].position.y, -7.0f) << "slot " << slot;
            }
        }
    }
}

TEST(chunk_mesh, pick_colours_carry_window_tiles_and_walk_heights) {
    test_grid grid;
    std::vector<no::pick_vertex> vertices;
    build_pick_vertices(grid.world.grid, 0, vertices);
    // The provoking corner of tile (0, 0) reads back as (1, 1, 0): world tile (64, 0).
    const auto provoking = vertices[2].color;
    const no::vector3<int> read_back{ static_cast<int>(std::lround(provoking.x * 255.0f)),
                                      static_cast<int>(std::lround(provoking.y * 255.0f)),
                                      static_cast<int>(std::lround(provoking.z * 255.0f)) };
    EXPECT_EQ(read_back, (no::vector3<int>{ 1, 1, 0 }));
    EXPECT_EQ(pick_to_tile(read_back, { 64, 0 }), (no::vector2<int>{ 64, 0 }));
    // The other corners carry their own corner's coordinates.
    EXPECT_FLOAT_EQ(vertices[0].color.x, 0.0f);
    EXPECT_FLOAT_EQ(vertices[1].color.x, 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(vertices[3].color.y, 1.0f / 255.0f);
    // Slot 4's tile (5, 6) is window tile (69, 70).
    std::vector<no::pick_vertex> centre;
    build_pick_vertices(grid.world.grid, 4, centre);
    EXPECT_FLOAT_EQ(centre[4 * (6 * 64 + 5) + 2].color.x, 70.0f / 255.0f);
    EXPECT_FLOAT_EQ(centre[4 * (6 * 64 + 5) + 2].color.y, 71.0f / 255.0f);
    // On water the pick surface is the water's, where the terrain mesh keeps the bed.
    EXPECT_FLOAT_EQ(vertices[4 * (4 * 64 + 3)].position.y, 9.0f);
}

TEST(pick_encoding, values_map_back_to_world_tiles) {
    struct pick_case {
        no::vector3<int> pixel;
        std::optional<no::vector2<int>> tile;
    };
    const no::vector2<int> origin{ 64, 128 };
    const pick_case cases[]{
        { { 0, 0, 0 }, std::nullopt },
        { { 1, 1, 0 }, no::vector2<int>{ 64, 128 } },
        { { 192, 192, 0 }, no::vector2<int>{ 255, 319 } },
        { { 0, 7, 0 }, std::nullopt },
        { { 7, 0, 0 }, std::nullopt },
        { { 193, 1, 0 }, std::nullopt },
        { { 255, 255, 0 }, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick_to_tile(c.pixel, origin), c.tile) << c.pixel.x << ", " << c.pixel.y;
    }
    // The object colour is the same encoding.
    const auto color = pick_color_of({ 70, 130 }, origin);
    EXPECT_FLOAT_EQ(color.x, 7.0f / 255.0f);
    EXPECT_FLOAT_EQ(color.y, 3.0f / 255.0f);
}

TEST(window_shift, mesh_swaps_keep_each_mesh_with_its_chunk) {
    // Labels are the slot a mesh sat in before the shift.
    const auto shifted = [](window_shift shift) {
        std::array<int, 9> meshes{ 0, 1, 2, 3, 4, 5, 6, 7, 8 };
        for (const auto& [a, b] : mesh_swaps(shift)) {
            std::swap(meshes[a], meshes[b]);
        }
        return meshes;
    };
    // West: columns 0 and 1 move to 1 and 2, column 2's mesh is reused in column 0.
    EXPECT_EQ(shifted(window_shift::west), (std::array<int, 9>{ 2, 0, 1, 5, 3, 4, 8, 6, 7 }));
    EXPECT_EQ(shifted(window_shift::east), (std::array<int, 9>{ 1, 2, 0, 4, 5, 3, 7, 8, 6 }));
    EXPECT_EQ(shifted(window_shift::north), (std::array<int, 9>{ 6, 7, 8, 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(shifted(window_shift::south), (std::array<int, 9>{ 3, 4, 5, 6, 7, 8, 0, 1, 2 }));
}

TEST(next_window, the_target_is_the_window_beyond_the_nearest_border_in_reach) {
    struct target_case {
        no::vector2<int> window; // origin of the grid's window
        no::vector2<int> focus;
        std::optional<no::vector2<int>> target;
    };
    // With the window at (0, 0) the borders ahead are x = 160 and z = 160; with it at (64, 64) the
    // window moves back below x or z = 160 and on at 224.
    const target_case cases[]{
        { { 0, 0 }, { 100, 100 }, std::nullopt },                    // the middle: nothing near
        { { 0, 0 }, { 143, 100 }, std::nullopt },                    // 17 tiles away
        { { 0, 0 }, { 144, 100 }, no::vector2<int>{ 64, 0 } },       // 16 tiles away
        { { 0, 0 }, { 150, 155 }, no::vector2<int>{ 0, 64 } },       // south is nearer than east
        { { 64, 64 }, { 165, 170 }, no::vector2<int>{ 0, 64 } },     // back west
        { { 64, 64 }, { 200, 170 }, no::vector2<int>{ 64, 0 } },     // back north
        { { 64, 0 }, { 100, 100 }, no::vector2<int>{ 0, 0 } },       // already past a border
        { { 0, 0 }, { 300, 100 }, no::vector2<int>{ 192, 0 } },      // or several
    };
    const auto grid = std::make_unique<chunk_grid>();
    const auto next = std::make_unique<next_window>();
    for (const auto& c : cases) {
        grid->chunks[0].x = c.window.x;
        grid->chunks[0].y = c.window.y;
        EXPECT_EQ(next->target(*grid, c.focus.x, c.focus.y), c.target) << c.focus.x << ", " << c.focus.y;
    }

    // The window being prepared stays the target while its border is in reach, though another
    // one comes nearer: walking along a corner does not start the work over and over.
    grid->chunks[0] = {};
    next->step(*grid, "main", { 0, 64 }, tile_atlas_layout{});
    EXPECT_EQ(next->slots_built(), 0);
    EXPECT_EQ(next->target(*grid, 155, 150), (no::vector2<int>{ 0, 64 }));
    EXPECT_EQ(next->target(*grid, 155, 140), (no::vector2<int>{ 64, 0 }));
}

TEST(view_frustum, culls_beyond_a_depth_and_outside_a_pixel_region) {
    // The eye at (0, 2, 0) looking along -z over a 640 x 480 viewport.
    const glm::mat4 view{ glm::lookAt(glm::vec3{ 0.0f, 2.0f, 0.0f }, glm::vec3{ 0.0f, 2.0f, -1.0f }, glm::vec3{ 0.0f, 1.0f, 0.0f }) };
    const glm::mat4 projection{ glm::perspective(glm::radians(60.0f), 640.0f / 480.0f, 0.25f, 150.0f) };
    view_frustum hazed{ projection * view };
    EXPECT_TRUE(hazed.contains_sphere({ 0.0f, 2.0f, -100.0f }, 0.5f));
    hazed.limit_depth(view, 78.0f);
    EXPECT_TRUE(hazed.contains_sphere({ 0.0f, 2.0f, -77.0f }, 0.5f));
    EXPECT_FALSE(hazed.contains_sphere({ 0.0f, 2.0f, -80.0f }, 0.5f));
    EXPECT_TRUE(hazed.contains_box({ -1.0f, 0.0f, -90.0f }, { 1.0f, 1.0f, -70.0f }));
    // Sideways the depth is measured along the view, not as a distance.
    EXPECT_TRUE(hazed.contains_sphere({ 40.0f, 2.0f, -70.0f }, 0.5f));

    // The region around the pixel (480, 240) (right of the centre): a point on its ray is inside,
    // one on the centre's ray or a few pixels off is not.
    const view_frustum region{ pixel_region_projection(projection * view, { 479, 239 }, { 482, 242 }, { 640.0f, 480.0f }) };
    const auto on_ray_of = [&](float px, float py, float depth) {
        const glm::vec4 clip{ (px / 640.0f) * 2.0f - 1.0f, (py / 480.0f) * 2.0f - 1.0f, 0.0f, 1.0f };
        const glm::mat4 inverse{ glm::inverse(projection * view) };
        glm::vec4 near{ inverse * clip };
        near /= near.w;
        const glm::vec3 eye{ 0.0f, 2.0f, 0.0f };
        return eye + glm::normalize(glm::vec3{ near } - eye) * depth;
    };
    EXPECT_TRUE(region.contains_sphere(on_ray_of(480.5f, 240.5f, 30.0f), 0.01f));
    EXPECT_FALSE(region.contains_sphere(on_ray_of(320.5f, 240.5f, 30.0f), 0.01f));
    EXPECT_FALSE(region.contains_sphere(on_ray_of(486.5f, 240.5f, 30.0f), 0.01f));
    EXPECT_FALSE(region.contains_sphere(on_ray_of(480.5f, 246.5f, 30.0f), 0.01f));
}

TEST(view_frustum, terrain_blocks_in_view_become_few_index_ranges) {
    const glm::mat4 projection{ glm::perspective(glm::radians(60.0f), 640.0f / 480.0f, 0.25f, 300.0f) };
    const auto looking_down_at = [&](float x, float z, float height) {
        return projection * glm::lookAt(glm::vec3{ x, height, z }, glm::vec3{ x, 0.0f, z }, glm::vec3{ 0.0f, 0.0f, -1.0f });
    };
    const std::array<no::vector2<float>, chunk_blocks> flat{};

    // High above the chunk's middle it is all in view: one range over the whole index list.
    const view_frustum above{ looking_down_at(32.0f, 32.0f, 200.0f) };
    const auto whole = blocks_in_view(flat, { 0, 0 }, above, above);
    ASSERT_EQ(whole.size, 1);
    EXPECT_EQ(whole.firsts[0], 0);
    EXPECT_EQ(whole.counts[0], chunk_mesh_indices);

    // The few pixels in the middle of a view straight down on (20, 20): block (2, 2) alone, one
    // range of its eight tiles per tile row 16 to 23.
    const view_frustum middle{ pixel_region_projection(looking_down_at(20.0f, 20.0f, 10.0f), { 319, 239 }, { 322, 242 },
                                                       { 640.0f, 480.0f }) };
    const auto one = blocks_in_view(flat, { 0, 0 }, middle, middle);
    ASSERT_EQ(one.size, 8);
    for (int row{ 0 }; row < 8; row++) {
        EXPECT_EQ(one.firsts[row], (16 + row) * 6 * 64 + 2 * 6 * 8) << row;
        EXPECT_EQ(one.counts[row], 6 * 8) << row;
    }
    // The same chunk placed elsewhere in the world is out of that view.
    EXPECT_EQ(blocks_in_view(flat, { 64, 0 }, middle, middle).size, 0);
    // A hill reaching up into a block beside it brings that block into view from a slant.
    std::array<no::vector2<float>, chunk_blocks> hill{};
    hill[2 * 8 + 3] = { 0.0f, 40.0f };
    const glm::mat4 slant{ projection * glm::lookAt(glm::vec3{ 20.0f, 30.0f, 20.0f }, glm::vec3{ 28.0f, 30.0f, 20.0f },
                                                    glm::vec3{ 0.0f, 1.0f, 0.0f }) };
    const view_frustum ahead{ pixel_region_projection(slant, { 319, 239 }, { 322, 242 }, { 640.0f, 480.0f }) };
    EXPECT_EQ(blocks_in_view(flat, { 0, 0 }, ahead, ahead).size, 0);
    const auto hill_ranges = blocks_in_view(hill, { 0, 0 }, ahead, ahead);
    ASSERT_EQ(hill_ranges.size, 8);
    EXPECT_EQ(hill_ranges.firsts[0], 16 * 6 * 64 + 3 * 6 * 8);

    // Level with the ground at (32, 72) looking along -z, the rows cut 20 tiles ahead: block rows
    // 7 and 6 (tile rows 48 to 63) meet the cut and are drawn, row 6 beyond it too; nearer the
    // view's sides blocks drop out, farther rows drop out whole.
    const glm::mat4 level_view{ glm::lookAt(glm::vec3{ 32.0f, 1.0f, 72.0f }, glm::vec3{ 32.0f, 1.0f, 0.0f },
                                            glm::vec3{ 0.0f, 1.0f, 0.0f }) };
    const view_frustum level{ projection * level_view };
    view_frustum cut{ level };
    cut.limit_depth(level_view, 20.0f);
    const auto near_rows = blocks_in_view(flat, { 0, 0 }, level, cut);
    ASSERT_GT(near_rows.size, 0);
    EXPECT_EQ(near_rows.firsts[0] / (6 * 64), 48);
    EXPECT_GT(near_rows.firsts[0] % (6 * 64), 0);
    EXPECT_LT(near_rows.counts[0], 6 * 64);
    EXPECT_EQ((near_rows.firsts[near_rows.size - 1] + near_rows.counts[near_rows.size - 1] - 1) / (6 * 64), 63);
    EXPECT_EQ(near_rows.size, 16);
}

TEST(skybox_and_pick_box, geometry_matches_the_cube_and_the_cross_layout) {
    const auto sky = skybox_model_data();
    ASSERT_EQ(sky.vertices.size(), 24u);
    ASSERT_EQ(sky.indices.size(), 36u);
    // Face z = 1 (vertices 12-15) maps its corners onto the cross's last column.
    EXPECT_FLOAT_EQ(sky.vertices[12].tex_coords.x, 1.0f);
    EXPECT_FLOAT_EQ(sky.vertices[15].tex_coords.x, 0.75f);
    EXPECT_EQ(sky.indices[6], 4);
    EXPECT_EQ(sky.indices[8], 7);
    const auto box = pick_box_model_data();
    ASSERT_EQ(box.vertices.size(), 8u);
    ASSERT_EQ(box.indices.size(), 36u);
    EXPECT_EQ(box.vertices[5].position, (no::vector3<float>{ 0, 1, 1 }));
}

TEST(static_batches, copies_are_placed_by_their_matrix_and_areas_by_their_tile) {
    static_model_mesh mesh;
    mesh.vertices = { { { 0.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 0.0f }, { 0.0f, 0.0f } },
                      { { 1.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f }, { 1.0f, 0.0f } },
                      { { 0.0f, 2.0f, 1.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f } } };
    mesh.indices = { 0, 1, 2 };
    no::transform first;
    first.position = { 10.0f, 2.0f, 20.0f };
    first.rotation = { 0.0f, 90.0f, 0.0f };
    first.scale = { 2.0f, 1.0f, 2.0f };
    no::transform second;
    second.position = { -4.0f, 0.0f, 3.0f };
    std::vector<no::static_object_vertex> vertices;
    std::vector<uint16_t> indices;
    append_placed_mesh(mesh, first.to_matrix(), vertices, indices);
    append_placed_mesh(mesh, second.to_matrix(), vertices, indices);
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_EQ(indices, (std::vector<uint16_t>{ 0, 1, 2, 3, 4, 5 }));
    for (int copy{ 0 }; copy < 2; copy++) {
        const glm::mat4 matrix{ (copy == 0 ? first : second).to_matrix() };
        for (int i{ 0 }; i < 3; i++) {
            const auto& v = mesh.vertices[i];
            const glm::vec3 position{ matrix * glm::vec4{ v.position.x, v.position.y, v.position.z, 1.0f } };
            // What the shader's model matrix did to the normal: its 3 x 3 part, normalised later.
            const glm::vec3 normal{ glm::mat3{ matrix } * glm::vec3{ v.normal.x, v.normal.y, v.normal.z } };
            const auto& placed = vertices[copy * 3 + i];
            EXPECT_NEAR(placed.position.x, position.x, 1e-5f);
            EXPECT_NEAR(placed.position.y, position.y, 1e-5f);
            EXPECT_NEAR(placed.position.z, position.z, 1e-5f);
            EXPECT_NEAR(placed.normal.x, normal.x, 1e-5f);
            EXPECT_NEAR(placed.normal.y, normal.y, 1e-5f);
            EXPECT_NEAR(placed.normal.z, normal.z, 1e-5f);
        }
    }
    struct area_case {
        no::vector2<int> tile;
        no::vector2<int> area;
    };
    const area_case areas[]{ { { 0, 0 }, { 0, 0 } }, { { 15, 16 }, { 0, 1 } }, { { 191, 64 }, { 11, 4 } }, { { -1, -16 }, { -1, -1 } },
                             { { -17, 3 }, { -2, 0 } } };
    for (const auto& c : areas) {
        EXPECT_EQ(static_area_of(c.tile), c.area) << c.tile.x << ", " << c.tile.y;
    }
}

// An object turns far beyond far_version_from and full again nearer than near_version_from; in
// between it keeps what it drew, and one not drawn yet takes the band's middle.
TEST(static_batches, the_version_by_distance_keeps_its_choice_inside_the_band) {
    constexpr auto full = static_detail::full;
    constexpr auto far = static_detail::far;
    const float middle{ (far_version_from + near_version_from) * 0.5f };
    struct detail_case {
        std::optional<static_detail> drawn;
        float distance;
        static_detail expected;
    };
    const detail_case cases[]{
        { std::nullopt, 10.0f, full },          { std::nullopt, middle - 0.1f, full },
        { std::nullopt, middle + 0.1f, far },   { std::nullopt, 80.0f, far },
        { full, middle + 1.0f, full },          { full, far_version_from, full },
        { full, far_version_from + 0.1f, far }, { far, middle - 1.0f, far },
        { far, near_version_from, far },        { far, near_version_from - 0.1f, full },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_detail_at(c.drawn, c.distance), c.expected)
            << (c.drawn ? (*c.drawn == full ? "full" : "far") : "none") << " at " << c.distance;
    }
}

}
