// The static objects under a real window: a window shift hides those of the chunks that left and
// shows those of the chunks that came; one shows where it stands and follows its moves; the far
// version by distance; new areas in the haze built a few a frame.

#include "render_window_fixture.hpp"

namespace {

// A shift hides the objects of the chunks that left the window and shows those of the chunks that
// came, in the pick list and in the static batches alike; an object removed from an area that
// keeps others leaves only itself.
TEST_F(render_window_test, a_shift_hides_the_objects_that_left_and_shows_those_that_came) {
    open_world(false); // window x 64-255, z 0-191
    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const auto place = [&](int x, int z) {
        const int id{ world->objects.add_object(rock->id) };
        auto* object = world->objects.get_object(id);
        object->position = { static_cast<float>(x) + 0.5f, 0.0f, static_cast<float>(z) + 0.5f };
        renderer->refresh_object(*object);
        return id;
    };
    // Three in one area and one in another of the east column, one in the middle column, one in
    // the column west of the window.
    const std::vector<int> east_area{ place(200, 100), place(201, 100), place(205, 101) };
    const int east_other{ place(230, 40) };
    const int middle{ place(100, 100) };
    const int west{ place(30, 100) };
    const auto& batches = renderer->static_object_batches();
    const auto expect_shown = [&](const std::vector<int>& shown, const std::vector<int>& hidden, int areas, const char* when) {
        auto picks = renderer->pick_list();
        std::sort(picks.begin(), picks.end());
        auto expected = shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(picks, expected) << when;
        for (const int id : shown) {
            EXPECT_TRUE(batches.contains(id)) << when << ", object " << id;
        }
        for (const int id : hidden) {
            EXPECT_FALSE(batches.contains(id)) << when << ", object " << id;
        }
        EXPECT_EQ(batches.area_count(), areas) << when;
    };
    std::vector<int> east{ east_area };
    east.push_back(east_other);
    std::vector<int> before{ east };
    before.push_back(middle);
    expect_shown(before, { west }, 3, "before the shift");

    world->grid.shift_to(96, 96); // window x 0-191
    renderer->refresh_objects();
    expect_shown({ middle, west }, east, 2, "after the west shift");
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    EXPECT_EQ(no::gl_error_count(), 0);

    world->grid.shift_to(160, 96); // back to x 64-255
    renderer->refresh_objects();
    expect_shown(before, { west }, 3, "after the shift back");

    world->objects.remove_object(east_area[1]);
    expect_shown({ east_area[0], east_area[2], east_other, middle }, { east_area[1], west }, 3, "after a removal");
}

// Static objects are drawn from per-area copies: one shows where it stands, follows a move into
// another area, and leaves the picture as it was when removed.
TEST_F(render_window_test, a_static_object_shows_where_it_stands_and_follows_its_moves) {
    open_world(false);
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    const no::surface empty{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };

    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const int id{ world->objects.add_object(rock->id) };
    auto* object = world->objects.get_object(id);
    const auto place = [&](no::vector2<int> tile) {
        object->position = { static_cast<float>(tile.x) + 0.5f, world->grid.walk_height(tile.x, tile.y),
                             static_cast<float>(tile.y) + 0.5f };
        renderer->refresh_object(*object);
        draw_frame();
        return no::read_pixels({ 0, 0 }, { screen_width, screen_height });
    };
    // How much the picture differs from the empty one around a point a little above a tile's middle.
    const auto change_at = [&](const no::surface& picture, no::vector2<int> tile) {
        const float x{ static_cast<float>(tile.x) + 0.5f };
        const float z{ static_cast<float>(tile.y) + 0.5f };
        const auto point = renderer->camera.world_to_screen({ x, world->grid.walk_height(tile.x, tile.y) + 0.2f, z });
        const int px{ static_cast<int>(point.x) };
        const int py{ static_cast<int>(point.y) };
        const auto before = mean_colour(empty, px - 4, py - 4, px + 4, py + 4);
        const auto after = mean_colour(picture, px - 4, py - 4, px + 4, py + 4);
        return std::abs(after.r - before.r) + std::abs(after.g - before.g) + std::abs(after.b - before.b);
    };
    // Tiles 101 and 94 lie in neighbouring areas.
    const no::vector2<int> east{ 101, 100 };
    const no::vector2<int> west{ 94, 100 };
    const auto at_east = place(east);
    EXPECT_GT(change_at(at_east, east), 30.0);
    EXPECT_LT(change_at(at_east, west), 1.0);
    EXPECT_EQ(renderer->drawn_objects(), 1);
    const auto at_west = place(west);
    EXPECT_GT(change_at(at_west, west), 30.0);
    EXPECT_LT(change_at(at_west, east), 1.0);
    EXPECT_EQ(renderer->static_object_batches().area_count(), 1);

    world->objects.remove_object(id);
    draw_frame();
    const no::surface removed{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    int different{ 0 };
    for (int i{ 0 }; i < screen_width * screen_height; i++) {
        different += empty.data()[i] != removed.data()[i] ? 1 : 0;
    }
    EXPECT_EQ(different, 0);
    EXPECT_EQ(renderer->drawn_objects(), 0);
}

// A rock drawn from afar takes its far version, and its full one as the camera nears; inside the
// band between the two distances it keeps the version it drew, also when it moves a little or
// the window shifts.
TEST_F(render_window_test, static_objects_draw_their_far_version_by_distance) {
    open_world(false);
    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const int id{ world->objects.add_object(rock->id) };
    auto* object = world->objects.get_object(id);
    const no::vector2<float> focus{ 100.5f, 100.5f };
    object->position = { focus.x, world->grid.walk_height(100, 100), focus.y };
    renderer->refresh_object(*object);
    const auto& batches = renderer->static_object_batches();
    // Looks at the rock from `distance` (from the eye to the rock's centre, a little above it),
    // and returns whether it drew far.
    const auto far_from = [&](float distance) {
        const auto& camera = renderer->camera;
        const glm::vec3 centre{ object->position.x, object->position.y + 1.2f, object->position.z };
        aim(focus, 0.0f, 30.0f, distance);
        for (int i{ 0 }; i < 6; i++) {
            const glm::vec3 eye{ camera.transform.position.x + camera.offset.x, camera.transform.position.y + camera.offset.y,
                                 camera.transform.position.z + camera.offset.z };
            aim(focus, 0.0f, 30.0f, camera.distance + distance - glm::length(centre - eye));
        }
        draw_frame();
        EXPECT_EQ(batches.drawn_objects(), 1) << "at " << distance;
        const bool far{ batches.drawn_far_objects() == 1 };
        // Of its version, exactly the triangles that face the eye are drawn (the rest are culled
        // anyway).
        no::model_data<no::static_object_vertex> data;
        no::import_model(no::asset_path(std::string{ "models/rock" } + (far ? "_far" : "") + ".nom"), data);
        no::transform placement;
        placement.position = object->position;
        placement.rotation = object->rotation;
        placement.scale = object->scale;
        const glm::mat4 matrix{ placement.to_matrix() };
        const glm::vec3 eye{ camera.transform.position.x + camera.offset.x, camera.transform.position.y + camera.offset.y,
                             camera.transform.position.z + camera.offset.z };
        int facing{ 0 };
        for (std::size_t i{ 0 }; i + 2 < data.indices.size(); i += 3) {
            glm::vec3 corners[3];
            for (std::size_t k{ 0 }; k < 3; k++) {
                const auto& p = data.vertices[data.indices[i + k]].position;
                corners[k] = glm::vec3{ matrix * glm::vec4{ p.x, p.y, p.z, 1.0f } };
            }
            facing += glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), eye - corners[0]) > 0.0f ? 1 : 0;
        }
        EXPECT_EQ(batches.drawn_triangles(), facing) << "at " << distance;
        return far;
    };
    const float middle{ (far_version_from + near_version_from) * 0.5f };
    EXPECT_FALSE(far_from(20.0f));
    EXPECT_FALSE(far_from(middle + 1.0f));
    EXPECT_TRUE(far_from(far_version_from + 1.0f));
    EXPECT_TRUE(far_from(middle - 1.0f));
    // Moved a tile on, inside the band: still far, where a new object there would draw full.
    object->position.x += 1.0f;
    renderer->refresh_object(*object);
    EXPECT_TRUE(far_from(middle - 1.0f));
    world->grid.shift_to(96, 96);
    renderer->refresh_objects();
    EXPECT_TRUE(far_from(middle - 1.0f));
    EXPECT_FALSE(far_from(near_version_from - 1.0f));
    EXPECT_FALSE(far_from(middle + 1.0f));
}

// Areas never drawn that come into view in the haze (as a window shift brings them) are built two
// a frame, so that the frame of the shift does not build them all; a new one near the eye is built
// at once.
TEST_F(render_window_test, new_areas_in_the_haze_are_built_a_few_a_frame_and_near_ones_at_once) {
    open_world(false);
    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const no::vector2<float> focus{ 100.5f, 100.5f };
    aim(focus, 0.0f, 25.0f, 12.0f);
    const auto& camera = renderer->camera;
    const glm::vec3 eye{ camera.transform.position.x + camera.offset.x, camera.transform.position.y + camera.offset.y,
                         camera.transform.position.z + camera.offset.z };
    // The axis the camera looks along on the ground, and the one across it.
    const glm::vec2 toward{ focus.x - eye.x, focus.y - eye.z };
    const glm::vec2 ahead{ std::abs(toward.x) > std::abs(toward.y) ? glm::vec2{ toward.x > 0.0f ? 1.0f : -1.0f, 0.0f }
                                                                   : glm::vec2{ 0.0f, toward.y > 0.0f ? 1.0f : -1.0f } };
    const glm::vec2 across{ ahead.y, -ahead.x };
    const auto place = [&](glm::vec2 at) {
        const int id{ world->objects.add_object(rock->id) };
        auto* object = world->objects.get_object(id);
        const no::vector2<int> tile{ static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y)) };
        object->position = { static_cast<float>(tile.x) + 0.5f, world->grid.walk_height(tile.x, tile.y), static_cast<float>(tile.y) + 0.5f };
        renderer->refresh_object(*object);
        return glm::length(glm::vec3{ object->position.x, object->position.y, object->position.z } - eye);
    };
    const glm::vec2 middle{ focus.x, focus.y };
    place(middle);
    const auto& batches = renderer->static_object_batches();
    draw_frame();
    ASSERT_EQ(batches.drawn_objects(), 1);
    // Five new areas in the haze, 16 tiles apart across the view, and one near the eye.
    for (int k{ -2 }; k <= 2; k++) {
        EXPECT_GT(place(middle + ahead * 40.0f + across * (16.0f * static_cast<float>(k))), world_haze_start + 12.0f) << k;
    }
    EXPECT_LT(place(middle + ahead * 12.0f), world_haze_start);
    const int rebuilds_before{ batches.rebuild_count() };
    const int per_frame{ static_batches::new_far_areas_per_frame };
    draw_frame();
    EXPECT_EQ(batches.drawn_objects(), 2 + per_frame);
    EXPECT_EQ(batches.rebuild_count() - rebuilds_before, 1 + per_frame);
    draw_frame();
    EXPECT_EQ(batches.drawn_objects(), std::min(7, 2 + 2 * per_frame));
    for (int frame{ 0 }; frame < 5; frame++) {
        draw_frame();
    }
    EXPECT_EQ(batches.drawn_objects(), 7);
    EXPECT_EQ(batches.marked_area_count(), 0);
}

}
