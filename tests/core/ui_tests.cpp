#include "no/loop.hpp"
#include "driven_window.hpp"
#include "private_log.hpp"
#include "no/ui.hpp"
#include "no/window.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// Widgets driven by real X input (xdotool): pointer moves and clicks through XTEST, so both the
// events and the physical button state are what a player would produce.

namespace {

class widget_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_private_log_folder();
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(window.open("widget test", 400, 300));
        state = &window.state();
        camera.width = 400.0f;
        camera.height = 300.0f;
        camera.zoom = 2.0f;
    }

    void TearDown() override {
        window.close();
    }

    void xdotool(const std::string& arguments) const {
        window.xdotool(arguments);
    }

    // Moves the pointer to a client pixel (the camera maps it to UI units at zoom 2) and polls until
    // the window sees it there.
    void move_to(int x, int y) const {
        EXPECT_TRUE(window.move_to(x, y, [this] { state->window().poll(); }, std::chrono::seconds(2))) << x << ", " << y;
    }

    // Events that should arrive get a generous wait (a loaded machine's display server can be slow;
    // the wait ends as soon as they are there).
    bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return window.step_until(condition, [this] { state->window().poll(); }, timeout);
    }

    // Lets events that should not arrive have a chance to arrive.
    void poll_for_a_while() const {
        poll_until([] { return false; }, std::chrono::seconds(2));
    }

    test::driven_window window;
    test::empty_state* state{ nullptr };
    no::ortho_camera camera;
    no::font font{ no::asset_path("fonts/leo.ttf"), 16 };
};

}

// The first test of the process: its window has just taken the focus when the button goes down,
// and the press still counts.
TEST_F(widget_test, hover_fades_in_over_5_updates_and_out_over_10) {
    no::button button{ *state, camera };
    button.placement = { 10.0f, 10.0f, 50.0f, 20.0f };
    move_to(40, 40);
    for (int update{ 1 }; update <= 5; update++) {
        EXPECT_LT(button.fade_amount, 1.0f);
        button.update();
    }
    EXPECT_EQ(button.fade_amount, 1.0f);
    EXPECT_EQ(button.base_frame, 0.0f);
    EXPECT_EQ(button.overlay_frame, 1.0f);

    xdotool("mousedown 1");
    ASSERT_TRUE(poll_until([&] { return button.is_pressed(); }));
    button.update();
    EXPECT_EQ(button.base_frame, 1.0f);
    EXPECT_EQ(button.overlay_frame, 2.0f);
    xdotool("mouseup 1");

    move_to(300, 250);
    for (int update{ 1 }; update <= 10; update++) {
        EXPECT_GT(button.fade_amount, 0.0f);
        button.update();
    }
    EXPECT_EQ(button.fade_amount, 0.0f);
    EXPECT_EQ(button.base_frame, 0.0f);
}

TEST_F(widget_test, frames_switch_without_fading_and_the_label_is_centred) {
    no::button button{ *state, camera };
    button.fade = false;
    button.placement = { 10.0f, 10.0f, 60.0f, 30.0f };
    button.label.set_text(font, "Go");
    move_to(300, 250);
    button.update();
    EXPECT_EQ(button.sprite.frame, 0);
    const no::vector2<float> label_size{ button.label.placement.scale };
    EXPECT_FLOAT_EQ(button.label.placement.position.x, 10.0f + 30.0f - label_size.x / 2.0f);
    EXPECT_FLOAT_EQ(button.label.placement.position.y, 10.0f + 15.0f - label_size.y / 2.0f);
    move_to(40, 40);
    button.update();
    EXPECT_EQ(button.sprite.frame, 1);
    xdotool("mousedown 1");
    ASSERT_TRUE(poll_until([&] { return button.is_pressed(); }));
    button.update();
    EXPECT_EQ(button.sprite.frame, 2);
}

TEST_F(widget_test, left_release_over_the_element_clicks_and_right_release_never_does) {
    no::ui_element element{ *state, camera };
    element.placement = { 10.0f, 10.0f, 50.0f, 20.0f };
    int clicks{ 0 };
    element.click.listen([&] { clicks++; });

    move_to(40, 40);
    xdotool("click 3");
    xdotool("click 2");
    poll_for_a_while();
    EXPECT_EQ(clicks, 0);

    xdotool("click 1");
    EXPECT_TRUE(poll_until([&] { return clicks == 1; }));

    // Pressed elsewhere, released over the element: still a click. The reverse is not.
    move_to(300, 250);
    xdotool("mousedown 1");
    move_to(40, 40);
    xdotool("mouseup 1");
    EXPECT_TRUE(poll_until([&] { return clicks == 2; }));
    xdotool("mousedown 1");
    move_to(300, 250);
    xdotool("mouseup 1");
    poll_for_a_while();
    EXPECT_EQ(clicks, 2);

    // The bottom-right edge pixel of the element maps to UI (59.5, 29.5): inside. (120, 60) is outside.
    move_to(119, 59);
    EXPECT_TRUE(element.is_hovered());
    move_to(120, 40);
    EXPECT_FALSE(element.is_hovered());
    move_to(40, 60);
    EXPECT_FALSE(element.is_hovered());
}

TEST_F(widget_test, typing_into_a_focused_field) {
    no::input_field field{ *state, camera, font };
    field.placement = { 10.0f, 10.0f, 100.0f, 20.0f };
    move_to(40, 40);
    xdotool("click 1");
    ASSERT_TRUE(poll_until([&] { return field.is_focused(); }));

    xdotool("type --delay 20 'Hi 5'");
    ASSERT_TRUE(poll_until([&] { return field.text() == "Hi 5"; })) << field.text();
    xdotool("key Return");
    xdotool("key BackSpace");
    ASSERT_TRUE(poll_until([&] { return field.text() == "Hi "; })) << field.text();
    for (unsigned int dropped : { 127u, 200u, 255u, 0x20ACu }) {
        state->keyboard().input.emit(dropped);
    }
    state->keyboard().input.emit(9u);
    EXPECT_EQ(field.text(), "Hi \t");

    field.set_text("");
    xdotool("key BackSpace");
    poll_for_a_while();
    EXPECT_EQ(field.text(), "");

    field.update();
    EXPECT_EQ(field.display.text, "|");
    EXPECT_EQ(field.sprite.frame, 2);
    // The display sits middle-left inside the field, 8 units in.
    EXPECT_FLOAT_EQ(field.display.placement.position.x, 18.0f);
    EXPECT_FLOAT_EQ(field.display.placement.position.y, 10.0f + 10.0f - field.display.placement.scale.y / 2.0f);
}

TEST_F(widget_test, masked_field_shows_asterisks_and_the_caret) {
    no::input_field field{ *state, camera, font };
    field.masked = true;
    field.set_text("abc");
    field.update();
    EXPECT_EQ(field.display.text, "***");
    EXPECT_EQ(field.text(), "abc");
    const int texture{ field.display.texture };
    EXPECT_NE(texture, -1);
    field.update();
    EXPECT_EQ(field.display.texture, texture);
    field.focus();
    field.update();
    EXPECT_EQ(field.display.text, "***|");
    EXPECT_EQ(no::texture_size(field.display.texture), (no::vector2<int>{ static_cast<int>(field.display.placement.scale.x),
                                                                           static_cast<int>(field.display.placement.scale.y) }));
}

TEST_F(widget_test, a_left_press_focuses_the_field_under_it_and_blurs_the_others) {
    no::input_field first{ *state, camera, font };
    no::input_field second{ *state, camera, font };
    first.placement = { 10.0f, 10.0f, 100.0f, 20.0f };
    second.placement = { 10.0f, 40.0f, 100.0f, 20.0f };
    first.focus();
    second.focus();

    move_to(300, 250);
    xdotool("click 1");
    ASSERT_TRUE(poll_until([&] { return !first.is_focused() && !second.is_focused(); }));

    move_to(40, 100);
    xdotool("click 1");
    ASSERT_TRUE(poll_until([&] { return second.is_focused(); }));
    EXPECT_FALSE(first.is_focused());

    // A right press changes nothing.
    move_to(40, 40);
    xdotool("click 3");
    poll_for_a_while();
    EXPECT_TRUE(second.is_focused());
    EXPECT_FALSE(first.is_focused());

    state->keyboard().input.emit(static_cast<unsigned int>('x'));
    EXPECT_EQ(second.text(), "x");
    EXPECT_EQ(first.text(), "");
}

TEST_F(widget_test, widgets_draw_their_frames_and_text) {
    no::ui_resources resources;
    no::bind_shader(resources.shader);
    no::set_shader_view_projection(camera);
    resources.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });

    // A three-frame strip: red, green, blue. The field is unfocused and not hovered: frame 0.
    uint32_t strip[3]{ 0xFF0000FF, 0xFF00FF00, 0xFFFF0000 };
    const int texture{ no::create_texture(no::surface{ strip, 3, 1, no::pixel_format::rgba, no::surface::construct_by::copy }) };
    no::input_field field{ *state, camera, font };
    field.placement = { 10.0f, 10.0f, 100.0f, 20.0f };
    move_to(300, 250);
    field.set_text("H");
    field.update();
    state->window().set_clear_color({ 0.0f, 0.0f, 0.0f });
    state->window().clear();
    field.draw(texture);
    EXPECT_EQ(no::read_pixel_at({ 21, 300 - 1 - 21 }), (no::vector3<int>{ 255, 0, 0 }));
    // Somewhere in the text's box the white glyph covers the red frame.
    const no::transform2 text_box{ field.display.placement };
    bool white_found{ false };
    for (int x{ static_cast<int>(text_box.position.x * 2) }; x < static_cast<int>((text_box.position.x + text_box.scale.x) * 2) && !white_found; x++) {
        white_found = no::read_pixel_at({ x, 300 - 1 - static_cast<int>((text_box.position.y + text_box.scale.y / 2) * 2) }) == no::vector3<int>{ 255, 255, 255 };
    }
    EXPECT_TRUE(white_found);
    no::delete_texture(texture);
}

TEST_F(widget_test, text_wider_than_the_largest_texture_is_cut_not_refused) {
    const int errors_before{ no::gl_error_count() };
    const int largest{ no::max_texture_size() };
    const std::string chat_line(static_cast<std::size_t>(largest / 4), 'W'); // W is far wider than 4 pixels
    no::text_view line{ *state, camera };
    line.set_text(font, chat_line);
    EXPECT_GT(line.placement.scale.x, 0.0f);
    EXPECT_LE(line.placement.scale.x, static_cast<float>(largest));
    EXPECT_EQ(no::gl_error_count(), errors_before);
    line.set_text(font, "short again");
    EXPECT_EQ(line.placement.scale.x, static_cast<float>(font.size("short again").width));
}
