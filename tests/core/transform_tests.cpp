/*
 * Compares transforms and cameras from no/camera.hpp with values worked out by hand. In the matrix
 * tests, apply sends a point through a matrix and expect_near checks the outcome component by
 * component. The tests share no state, since each builds its own objects. The perspective tests
 * call update() after changing size or angles and only then read what it derives.
 */
#include "no/camera.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {

// With z 0 and w 1 the input is a point, so the matrix's translation applies. The result's w is
// dropped without a divide, which suits the affine matrices passed here.
no::vector2<float> apply(const glm::mat4& matrix, float x, float y) {
    const glm::vec4 result{ matrix * glm::vec4{ x, y, 0.0f, 1.0f } };
    return { result.x, result.y };
}

glm::vec3 apply(const glm::mat4& matrix, glm::vec3 point) {
    return glm::vec3{ matrix * glm::vec4{ point, 1.0f } };
}

// The tolerance is absolute, because the sine and cosine of a right angle leave a small float
// residue.
void expect_near(no::vector2<float> actual, no::vector2<float> expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
}

void expect_near(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

}

TEST(transform2, matrix_places_and_turns_the_unit_rectangle) {
    no::transform2 placement{ 10.0f, 20.0f, 4.0f, 2.0f };
    expect_near(apply(placement.to_matrix(), 1.0f, 1.0f), { 14.0f, 22.0f });
    expect_near(apply(placement.to_matrix(), 0.0f, 0.0f), { 10.0f, 20.0f });

    placement.rotation = 90.0f;
    expect_near(apply(placement.to_matrix(), 0.5f, 0.5f), { 12.0f, 21.0f });
    // Scaling comes before turning about the centre (12, 21): the corner starts at (14, 20), an
    // offset of (2, -1), which turns to (-1, -2) and lands on (11, 19). Turning the unit square
    // first would give (10, 20).
    expect_near(apply(placement.to_matrix(), 1.0f, 0.0f), { 11.0f, 19.0f });
}

TEST(transform2, align_covers_all_nine_places) {
    const no::transform2 parent{ 0.0f, 0.0f, 100.0f, 50.0f };
    // The far places are 100 - 10 - 2 = 88 and 50 - 10 - 3 = 37. The middle ones are half of
    // those, 44 and 18.5, so the padding shifts them too.
    const no::vector2<float> expected[9]{ { 2, 3 },     { 44, 3 },     { 88, 3 },  { 2, 18.5f }, { 44, 18.5f },
                                           { 88, 18.5f }, { 2, 37 }, { 44, 37 }, { 88, 37 } };
    for (int alignment{ 1 }; alignment <= 9; alignment++) {
        no::transform2 child{ -1.0f, -1.0f, 10.0f, 10.0f };
        child.align(alignment, parent, { 2.0f, 3.0f });
        EXPECT_EQ(child.position, expected[alignment - 1]) << "alignment " << alignment;
        EXPECT_EQ(child.scale, (no::vector2<float>{ 10.0f, 10.0f }));
    }
    // Numbers outside 1 to 9 must leave the child where it was.
    for (int alignment : { 0, 10 }) {
        no::transform2 child{ -1.0f, -1.0f, 10.0f, 10.0f };
        child.align(alignment, parent, { 2.0f, 3.0f });
        EXPECT_EQ(child.position, (no::vector2<float>{ -1.0f, -1.0f }));
    }
}

TEST(transform2, contains_is_half_open) {
    const no::transform2 box{ 10.0f, 20.0f, 4.0f, 2.0f };
    EXPECT_TRUE(box.contains({ 10.0f, 20.0f }));
    EXPECT_TRUE(box.contains({ 13.99f, 21.99f }));
    EXPECT_FALSE(box.contains({ 14.0f, 20.0f }));
    EXPECT_FALSE(box.contains({ 10.0f, 22.0f }));
    EXPECT_FALSE(box.contains({ 9.99f, 20.0f }));
}

TEST(transform, matrices_rotate_about_origin_or_centre) {
    no::transform placement;
    placement.position = { 1.0f, 2.0f, 3.0f };
    placement.rotation = { 0.0f, 90.0f, 0.0f };
    placement.scale = { 2.0f, 2.0f, 2.0f };
    // Scale, turn, then move: (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), then (1, 2, 1).
    expect_near(apply(placement.to_matrix(), { 1.0f, 0.0f, 0.0f }), { 1.0f, 2.0f, 1.0f });

    no::transform box;
    box.rotation = { 0.0f, 180.0f, 0.0f };
    expect_near(apply(box.centered_matrix(), { 0.0f, 0.0f, 0.0f }), { 1.0f, 0.0f, 1.0f });
    expect_near(apply(box.centered_matrix(), { 0.5f, 0.5f, 0.5f }), { 0.5f, 0.5f, 0.5f });
}

TEST(ortho_camera, pixels_zoom_and_rounded_scroll) {
    no::ortho_camera camera;
    camera.width = 800.0f;
    camera.height = 600.0f;
    camera.zoom = 2.0f;
    expect_near(camera.mouse_position({ 256, 320 }), { 128.0f, 160.0f });
    expect_near(camera.size(), { 400.0f, 300.0f });

    const glm::mat4 projection{ camera.projection() };
    expect_near(apply(projection, 0.0f, 0.0f), { -1.0f, 1.0f });
    // The projection spans the full 800 by 600 pixels, not size(), so zoom has to come from
    // view().
    expect_near(apply(projection, 800.0f, 600.0f), { 1.0f, -1.0f });

    camera.position = { 0.5f, 0.0f };
    // The scroll is 0.5 * 2 = 1 pixel, giving 10 * 2 - 1 = 19 for x.
    expect_near(apply(camera.view(), 10.0f, 10.0f), { 19.0f, 20.0f });
}

TEST(perspective_camera, update_clamps_pitch_wraps_yaw_and_sets_aspect) {
    struct angles {
        float pitch, yaw, expected_pitch, expected_yaw;
    };
    // Pitch is held within 5 to 89. Yaw wraps into a range that excludes -180 and includes 180, so
    // -180 becomes 180.
    for (const angles& test_case : { angles{ 120, 190, 89, -170 }, angles{ 90, -180, 89, 180 }, angles{ 2, 540, 5, 180 },
                                     angles{ 45, -190, 45, 170 } }) {
        no::perspective_camera camera;
        camera.transform.rotation = { test_case.pitch, test_case.yaw, 0.0f };
        camera.update();
        EXPECT_FLOAT_EQ(camera.transform.rotation.x, test_case.expected_pitch);
        EXPECT_FLOAT_EQ(camera.transform.rotation.y, test_case.expected_yaw);
    }

    no::perspective_camera camera;
    camera.update();
    EXPECT_FLOAT_EQ(camera.transform.rotation.x, 89.0f);
    EXPECT_FLOAT_EQ(camera.aspect, 1.0f);
    camera.width = 800.0f;
    camera.height = 600.0f;
    camera.update();
    EXPECT_FLOAT_EQ(camera.aspect, 800.0f / 600.0f);
    const no::vector3<float> offset{ camera.offset };
    EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z), camera.distance, 1e-4f);
}

TEST(perspective_camera, focus_point_lands_on_the_screen_centre) {
    no::perspective_camera camera;
    camera.width = 640.0f;
    camera.height = 480.0f;
    camera.transform.position = { 5.0f, 1.0f, -3.0f };
    for (float yaw : { 0.0f, 37.0f, -120.0f }) {
        camera.transform.rotation = { 40.0f, yaw, 0.0f };
        camera.update();
        expect_near(camera.world_to_screen(camera.transform.position), { 320.0f, 240.0f });
    }
    // A point above the focus appears higher on the screen (smaller y).
    EXPECT_LT(camera.world_to_screen({ 5.0f, 2.0f, -3.0f }).y, 240.0f);
}
