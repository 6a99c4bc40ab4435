// The world renderer under a real window with an OpenGL 4.5 core context: the shader assets link,
// the pick pass names the tile that the camera shows under a pixel, markers exist only in the pick
// pass, a window shift moves and rebuilds the meshes (or swaps in those prepared while the player
// neared the border), and the picture has sky above and ground below with a character where it
// stands. The static objects under a window: static_object_window_tests.cpp.

#include "render_window_fixture.hpp"

namespace {

TEST_F(render_window_test, shader_assets_link_with_their_vertex_formats) {
    struct shader_case {
        const char* folder;
        int attributes;
    };
    const shader_case cases[]{ { "shaders/static", 2 }, { "shaders/staticdiffuse", 3 }, { "shaders/animatediffuse", 10 },
                               { "shaders/animatediffuse_placed", 3 }, { "shaders/pick", 2 }, { "shaders/water", 1 }, { "shaders/sprite", 3 } };
    for (const auto& c : cases) {
        const int id{ no::create_shader(no::asset_path(c.folder)) };
        const GLuint program{ no::renderer_state().shaders[id].id };
        GLint linked{ GL_FALSE };
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        char log[1024]{};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        EXPECT_EQ(linked, GL_TRUE) << c.folder << ": " << log;
        const auto names = no::shader_attribute_names(no::read_file(no::asset_path(std::string{ c.folder } + "/vertex.glsl")));
        EXPECT_EQ(static_cast<int>(names.size()), c.attributes) << c.folder;
        // Inputs a program does not use are inactive (-1); the others sit at their format's place.
        int active{ 0 };
        for (int location{ 0 }; location < static_cast<int>(names.size()); location++) {
            const GLint found{ glGetAttribLocation(program, names[location].c_str()) };
            EXPECT_TRUE(found == -1 || found == location) << c.folder << " " << names[location] << " at " << found;
            active += found == location ? 1 : 0;
        }
        EXPECT_GE(active, 1) << c.folder;
        EXPECT_NE(no::renderer_state().shaders[id].model_view_projection_location, -1) << c.folder;
        no::delete_shader(id);
    }
}

TEST_F(render_window_test, the_pick_pass_names_the_tile_the_camera_shows) {
    open_world(false);
    struct camera_case {
        no::vector2<float> focus;
        float yaw;
        float pitch;
        float distance;
    };
    const camera_case cases[]{
        { { 100.5f, 100.5f }, 0.0f, 40.0f, 12.0f },   { { 100.5f, 100.5f }, 135.0f, 25.0f, 20.0f },
        { { 150.0f, 100.0f }, -70.0f, 30.0f, 25.0f }, // over the lake: the water surface is picked
        { { 120.3f, 60.7f }, 60.0f, 70.0f, 9.0f },    { { 180.5f, 40.5f }, 20.0f, 35.0f, 14.0f }, // the ridge
    };
    for (const auto& c : cases) {
        aim(c.focus, c.yaw, c.pitch, c.distance);
        const auto eye = renderer->camera.transform.position + renderer->camera.offset;
        ASSERT_GT(eye.y, surface_height(eye.x, eye.z) + 0.5f) << "the camera of yaw " << c.yaw << " is under the ground";
        const std::string what{ "yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch) };
        renderer->pick();
        EXPECT_GE(check_picks(what), 25);
        // The sky reads as nothing when the camera looks over the horizon.
        if (c.pitch < 20.0f) {
            EXPECT_EQ(renderer->tile_at_pixel(no::read_pixel_at({ screen_width / 2, screen_height - 2 })), std::nullopt);
        }
        // The pass limited to a pixel draws only what lies along its ray, and reads the same.
        EXPECT_GE(check_picks(what + ", one pixel", pick_kind::one_pixel), 25);
    }
    // Through the renderer's own helper as the game state uses it.
    aim({ 100.5f, 100.5f }, 0.0f, 60.0f, 10.0f);
    EXPECT_EQ(renderer->pick_tile({ screen_width / 2, screen_height / 2 }), (no::vector2<int>{ 100, 100 }));
}

TEST_F(render_window_test, markers_are_drawn_only_in_the_pick_pass) {
    open_world(false);
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    const no::surface before{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };

    ASSERT_EQ(get_definition(0).type, 3);
    // A new object stands at the origin, outside this window, until it is placed.
    const int id{ world->objects.add_object(0) };
    auto* object = world->objects.get_object(id);
    EXPECT_FALSE(renderer->is_visible(id));
    object->position = { 101.5f, world->grid.walk_height(101, 100), 100.5f };
    renderer->refresh_object(*object);
    EXPECT_TRUE(renderer->is_visible(id));
    ASSERT_EQ(renderer->pick_list().size(), 1u);

    draw_frame();
    const no::surface after{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    int different{ 0 };
    for (int i{ 0 }; i < screen_width * screen_height; i++) {
        different += before.data()[i] != after.data()[i] ? 1 : 0;
    }
    EXPECT_EQ(different, 0);

    // In the pick pass its box stands over its tile.
    const auto top = renderer->camera.world_to_screen({ 101.5f, object->position.y + 0.8f, 100.5f });
    const no::vector2<int> pixel{ static_cast<int>(top.x), screen_height - 1 - static_cast<int>(top.y) };
    renderer->pick();
    EXPECT_EQ(renderer->tile_at_pixel(no::read_pixel_at(pixel)), (no::vector2<int>{ 101, 100 }));
    // Not pickable: the pass shows the ground behind it.
    object->pickable = false;
    renderer->pick();
    EXPECT_NE(renderer->tile_at_pixel(no::read_pixel_at(pixel)), (no::vector2<int>{ 101, 100 }));
}

TEST_F(render_window_test, a_west_shift_moves_the_meshes_and_rebuilds_all_nine) {
    open_world(false);
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    EXPECT_EQ(renderer->rebuild_count(), 9);
    draw_frame();
    EXPECT_EQ(renderer->rebuild_count(), 9); // nothing dirty, nothing rebuilt
    const auto terrain = renderer->terrain_mesh_ids();
    const auto pick = renderer->pick_mesh_ids();
    world->grid.shift_to(96, 96); // window from chunk column 1 to 0
    ASSERT_EQ(world->grid.chunks[0].x, 0);
    const auto moved = renderer->terrain_mesh_ids();
    const auto moved_pick = renderer->pick_mesh_ids();
    for (int row{ 0 }; row < 3; row++) {
        EXPECT_EQ(moved[row * 3 + 1], terrain[row * 3 + 0]);
        EXPECT_EQ(moved[row * 3 + 2], terrain[row * 3 + 1]);
        EXPECT_EQ(moved[row * 3 + 0], terrain[row * 3 + 2]);
        EXPECT_EQ(moved_pick[row * 3 + 1], pick[row * 3 + 0]);
        EXPECT_EQ(moved_pick[row * 3 + 0], pick[row * 3 + 2]);
    }
    renderer->pick();
    EXPECT_EQ(renderer->rebuild_count(), 18);
    for (const auto& chunk : world->grid.chunks) {
        EXPECT_FALSE(chunk.dirty);
    }
    // Every slot now holds its new chunk's terrain.
    for (int slot{ 0 }; slot < 9; slot++) {
        auto expected = renderer->terrain_vertices(slot);
        build_terrain_vertices(world->grid, slot, renderer->atlas(), expected);
        EXPECT_EQ(std::memcmp(expected.data(), renderer->terrain_vertices(slot).data(), expected.size() * sizeof(expected[0])), 0)
            << "slot " << slot;
    }
}

TEST_F(render_window_test, a_border_ahead_is_prepared_and_its_crossing_swaps_ready_meshes_in) {
    struct crossing_case {
        no::vector2<float> approach; // where the player walks for ten frames
        no::vector2<float> crossing; // where the window is then moved
        bool prepared;               // whether the crossing found its meshes ready
    };
    // The window starts at (0, 0): its borders are at x = 160 and z = 160.
    const crossing_case cases[]{
        { { 150.5f, 100.5f }, { 160.5f, 100.5f }, true },
        { { 110.5f, 151.5f }, { 110.5f, 162.5f }, true },
        // Prepared eastward, then moved south: built in the frame, as without preparation.
        { { 150.5f, 100.5f }, { 120.5f, 170.5f }, false },
    };
    for (const auto& c : cases) {
        const std::string what{ "crossing to " + std::to_string(c.crossing.x) + ", " + std::to_string(c.crossing.y) };
        open_world(false, 1, 1);
        aim(c.approach, 90.0f, 40.0f, 12.0f);
        draw_frame(); // builds the nine meshes, and takes the chunks of the window ahead
        ASSERT_EQ(renderer->rebuild_count(), 9);
        for (int frame{ 0 }; frame < 9; frame++) {
            draw_frame();
        }
        EXPECT_EQ(renderer->upcoming_window().slots_built(), 9) << what;
        EXPECT_EQ(renderer->rebuild_count(), 9) << what;

        world->grid.shift_to(static_cast<int>(c.crossing.x), static_cast<int>(c.crossing.y));
        aim(c.crossing, 90.0f, 40.0f, 12.0f);
        renderer->pick();
        EXPECT_EQ(renderer->prepared_shift_count(), c.prepared ? 1 : 0) << what;
        EXPECT_EQ(renderer->rebuild_count(), 18) << what;
        for (const auto& chunk : world->grid.chunks) {
            EXPECT_FALSE(chunk.dirty) << what;
        }
        // Whichever way they came, the meshes are what a rebuild makes now, and picks name the
        // tiles the camera shows right in the crossing frame.
        for (int slot{ 0 }; slot < 9; slot++) {
            auto terrain = renderer->terrain_vertices(slot);
            build_terrain_vertices(world->grid, slot, renderer->atlas(), terrain);
            EXPECT_EQ(std::memcmp(terrain.data(), renderer->terrain_vertices(slot).data(), terrain.size() * sizeof(terrain[0])), 0)
                << what << ", slot " << slot;
            auto pick = renderer->pick_vertices(slot);
            build_pick_vertices(world->grid, slot, pick);
            EXPECT_EQ(std::memcmp(pick.data(), renderer->pick_vertices(slot).data(), pick.size() * sizeof(pick[0])), 0)
                << what << ", slot " << slot;
        }
        EXPECT_GE(check_picks(what), 25);
        // The picture has no hole where a slot's mesh was replaced: ground fills the lower half.
        draw_frame();
        const no::surface frame{ no::read_pixels({ 0, 0 }, { screen_width, screen_height / 2 }) };
        int black{ 0 };
        for (int i{ 0 }; i < screen_width * screen_height / 2; i++) {
            black += (frame.data()[i] & 0x00FFFFFFu) == 0 ? 1 : 0;
        }
        EXPECT_EQ(black, 0) << what;
    }
}


TEST_F(render_window_test, the_village_shows_sky_above_ground_below_and_a_character) {
    open_world(true, 1, 1);
    // Looking north over the meadow west of the village square, low enough to see the sky.
    aim({ 88.5f, 100.5f }, 0.0f, 12.0f, 7.0f);
    draw_frame();
    const no::surface empty{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    const auto sky = mean_colour(empty, 0, 0, screen_width, screen_height / 8);
    EXPECT_GT(sky.b, sky.r) << "sky " << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(sky.b, 120.0);
    const auto ground = mean_colour(empty, 0, screen_height * 7 / 8, screen_width, screen_height);
    EXPECT_GT(ground.g, ground.b) << "ground " << ground.r << " " << ground.g << " " << ground.b;
    EXPECT_GT(ground.g, 50.0);

    const int id{ world->objects.add_character(1) };
    auto* object = world->objects.get_object(id);
    object->position = { 88.5f, world->grid.walk_height(88, 99), 99.5f };
    renderer->refresh_object(*object);
    ASSERT_NE(renderer->characters().find_entry(id), nullptr);
    draw_frame();
    const no::surface with_character{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    const auto chest = renderer->camera.world_to_screen({ 88.5f, object->position.y + 1.1f, 99.5f });
    const int cx{ static_cast<int>(chest.x) };
    const int cy{ static_cast<int>(chest.y) };
    const auto without = mean_colour(empty, cx - 6, cy - 10, cx + 6, cy + 10);
    const auto with = mean_colour(with_character, cx - 6, cy - 10, cx + 6, cy + 10);
    const double change{ std::abs(with.r - without.r) + std::abs(with.g - without.g) + std::abs(with.b - without.b) };
    EXPECT_GT(change, 40.0) << "at " << cx << ", " << cy;
    // Away from it the picture is the same.
    const auto corner_before = mean_colour(empty, 0, screen_height - 40, 40, screen_height);
    const auto corner_after = mean_colour(with_character, 0, screen_height - 40, 40, screen_height);
    EXPECT_NEAR(corner_before.g, corner_after.g, 1.0);
}

}
