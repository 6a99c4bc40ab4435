#include "no/camera.hpp"
#include "no/loop.hpp"
#include "no/window.hpp"
#include "x11_support.hpp"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// A real window on the X server, driven by the loop with a test clock (one update per iteration) and
// by real input from xdotool. Every event the listeners see and every update go into one list, so the
// order of events and updates is visible.

namespace {

class recording_state : public no::program_state {
public:
    explicit recording_state(std::vector<std::string>& record) : record{ record } {}
    void update() override { record.push_back("update"); }
    void draw() override {}

private:
    std::vector<std::string>& record;
};

class x11_window : public ::testing::Test {
protected:
    void SetUp() override {
        no::set_loop_clock([this] { return now; });
        title = "brakmor-test-" + std::to_string(getpid());
        no::create_state(title, 320, 240, 4, false, [this] { return state = new recording_state(record); });
        no::start_loop();
        xid = x11_support::find_window(title);
        ASSERT_NE(xid, 0u);
        id = std::to_string(xid);

        auto& keyboard = state->keyboard();
        keyboard.press.listen([this](const no::key& key) { add("press", static_cast<int>(key)); });
        keyboard.repeated_press.listen([this](const no::key& key) { add("repeated_press", static_cast<int>(key)); });
        keyboard.release.listen([this](const no::key& key) { add("release", static_cast<int>(key)); });
        keyboard.input.listen([this](const unsigned int& character) { add("input", static_cast<int>(character)); });
        auto& mouse = state->mouse();
        mouse.motion.listen([this](const no::mouse::move_message& move) {
            record.push_back("motion " + std::to_string(move.relative_x) + " " + std::to_string(move.relative_y) + " " +
                             std::to_string(move.x) + " " + std::to_string(move.y));
        });
        mouse.press.listen([this](const no::mouse::button& button) { add("mouse_press", static_cast<int>(button)); });
        mouse.release.listen([this](const no::mouse::button& button) { add("mouse_release", static_cast<int>(button)); });
        mouse.double_click.listen([this](const no::mouse::button& button) { add("double_click", static_cast<int>(button)); });
        mouse.scroll.listen([this](const int& steps) { add("scroll", steps); });
        state->window().resize.listen([this](const no::vector2<int>& size) { add("resize " + std::to_string(size.x), size.y); });
        settle();
        record.clear();
    }

    void TearDown() override {
        no::stop_all_states();
        no::set_loop_clock(nullptr);
    }

    void add(const std::string& name, int value) { record.push_back(name + " " + std::to_string(value)); }

    void xdotool(const std::string& arguments) { ASSERT_EQ(x11_support::run("xdotool " + arguments), 0) << arguments; }

    // One update step per iteration, until the window has been quiet for a while.
    void settle() {
        std::size_t seen{ record.size() };
        auto quiet_since = std::chrono::steady_clock::now();
        const auto deadline = quiet_since + std::chrono::seconds{ 5 };
        while (std::chrono::steady_clock::now() < deadline &&
               std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds{ 300 }) {
            now += 16667;
            no::run_loop_iteration();
            std::this_thread::sleep_for(std::chrono::milliseconds{ 5 });
            if (record.size() - seen > 1) { // more than the iteration's own update
                quiet_since = std::chrono::steady_clock::now();
            }
            seen = record.size();
        }
    }

    // Polls the window (the step's one read of the display) until the condition holds or two
    // seconds pass; X input arrives with a delay.
    bool poll_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{ 2 };
        while (std::chrono::steady_clock::now() < deadline) {
            state->window().poll();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{ 5 });
        }
        return false;
    }

    // Runs the loop until no state is left (or five seconds pass); true when none is left.
    bool run_until_stopped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{ 5 };
        while (no::state_count() > 0 && std::chrono::steady_clock::now() < deadline) {
            now += 16667;
            no::run_loop_iteration();
        }
        return no::state_count() == 0;
    }

    // The record without the updates, which only separate the steps.
    std::vector<std::string> events() const {
        std::vector<std::string> result;
        for (const auto& entry : record) {
            if (entry != "update") {
                result.push_back(entry);
            }
        }
        return result;
    }

    // True when the entries appear in this order with no update step between them.
    bool in_one_step(const std::vector<std::string>& entries) const {
        for (std::size_t start{ 0 }; start + entries.size() <= record.size(); start++) {
            if (std::equal(entries.begin(), entries.end(), record.begin() + static_cast<std::ptrdiff_t>(start))) {
                return true;
            }
        }
        return false;
    }

    int64_t now{ 0 };
    std::vector<std::string> record;
    recording_state* state{ nullptr };
    std::string title;
    unsigned long xid{ 0 };
    std::string id;
};

}

TEST_F(x11_window, context_and_initial_gl_state) {
    ASSERT_TRUE(state->window().has_context());
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint value{ 0 };
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    GLfloat clear[4]{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.1f);
    EXPECT_FLOAT_EQ(clear[3], 1.0f);
    glGetIntegerv(GL_VIEWPORT, reinterpret_cast<GLint*>(clear));
    EXPECT_EQ(state->window().size(), (no::vector2<int>{ 320, 240 }));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(x11_window, keys_fire_repeated_press_press_input_then_release_before_the_update) {
    xdotool("mousemove --sync --window " + id + " 10 10");
    xdotool("windowfocus --sync " + id);
    settle();
    record.clear();
    xdotool("keydown a");
    settle();
    EXPECT_TRUE(state->keyboard().is_key_down(no::key::a));
    xdotool("keyup a");
    xdotool("key Return");
    xdotool("key period");
    settle();
    EXPECT_FALSE(state->keyboard().is_key_down(no::key::a));
    EXPECT_FALSE(state->keyboard().is_key_down(no::key::period));
    EXPECT_EQ(events(), (std::vector<std::string>{ "repeated_press 65", "press 65", "input 97", "release 65", "repeated_press 13",
                                                   "press 13", "input 13", "release 13", "repeated_press 190", "press 190",
                                                   "input 46", "release 190" }));
    EXPECT_TRUE(in_one_step({ "repeated_press 65", "press 65", "input 97" }));
    EXPECT_TRUE(in_one_step({ "repeated_press 13", "press 13", "input 13" }));
}

TEST_F(x11_window, keys_of_190_and_above_fire_but_are_not_tracked) {
    xdotool("mousemove --sync --window " + id + " 10 10");
    xdotool("windowfocus --sync " + id);
    xdotool("keydown period");
    settle();
    EXPECT_TRUE(in_one_step({ "repeated_press 190", "press 190" }));
    EXPECT_FALSE(state->keyboard().is_key_down(no::key::period));
    xdotool("keyup period");
    settle();
}

TEST_F(x11_window, mouse_moves_buttons_and_wheel_reach_the_listeners) {
    xdotool("mousemove --sync --window " + id + " 100 50");
    settle();
    EXPECT_EQ(state->mouse().position(), (no::vector2<int>{ 100, 50 }));
    xdotool("mousemove --sync --window " + id + " 110 45");
    settle();
    ASSERT_GE(events().size(), 2u);
    EXPECT_EQ(events().back(), "motion 10 -5 110 45");
    record.clear();

    // Real (XTEST) input: queries answer from the state the step's poll read, not from the display
    // (a panel of many widgets would otherwise read the display dozens of times a step). After the
    // next poll the physical state is visible, even before its events are processed.
    xdotool("mousedown 1");
    EXPECT_FALSE(state->mouse().is_button_down(no::mouse::button::left));
    EXPECT_TRUE(poll_until([&] { return state->mouse().is_button_down(no::mouse::button::left); }));
    EXPECT_FALSE(state->mouse().is_button_down(no::mouse::button::right));
    xdotool("mouseup 1");
    EXPECT_TRUE(state->mouse().is_button_down(no::mouse::button::left));
    EXPECT_TRUE(poll_until([&] { return !state->mouse().is_button_down(no::mouse::button::left); }));
    xdotool("click 3");
    settle();
    // Past the double-click time of the first left click, so that the next two make one double click.
    std::this_thread::sleep_for(std::chrono::milliseconds{ 600 });
    xdotool("click --repeat 2 --delay 50 1");
    xdotool("click 4");
    xdotool("click 5");
    settle();
    EXPECT_EQ(events(), (std::vector<std::string>{ "mouse_press 1", "mouse_release 1", "mouse_press 3", "mouse_release 3",
                                                   "mouse_press 1", "mouse_release 1", "double_click 1", "mouse_release 1",
                                                   "scroll 1", "scroll -1" }));
}

TEST_F(x11_window, a_resize_sets_the_viewport_and_fires_resize) {
    xdotool("windowsize --sync " + id + " 400 300");
    settle();
    EXPECT_TRUE(in_one_step({ "resize 400 300" })) << testing::PrintToString(record);
    GLint viewport[4]{};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 400);
    EXPECT_EQ(viewport[3], 300);
}

// The world view's camera steering, with real input: the middle-button drag orbits from where the
// press happened, held keys step once per update, the follower sits at the target plus its offset.
TEST_F(x11_window, camera_controllers_follow_the_drag_the_held_keys_and_the_target) {
    no::perspective_camera camera;
    no::drag_controller drag{ state->mouse() };
    const no::vector3<float> start{ camera.transform.rotation };
    xdotool("mousemove --sync --window " + id + " 100 100");
    settle();
    xdotool("mousemove --sync --window " + id + " 150 120");
    settle();
    drag.update(camera); // no button held
    EXPECT_FLOAT_EQ(camera.transform.rotation.x, start.x);
    EXPECT_FLOAT_EQ(camera.transform.rotation.y, start.y);

    xdotool("mousedown 2");
    settle(); // the press records (150, 120): no jump from (0, 0)
    xdotool("mousemove --sync --window " + id + " 160 100");
    settle(); // the pointer position is read from the display's input, which takes its time
    drag.update(camera);
    EXPECT_FLOAT_EQ(camera.transform.rotation.y, start.y + 10 * 0.2f);
    EXPECT_FLOAT_EQ(camera.transform.rotation.x, start.x - 20 * 0.2f);
    drag.update(camera); // the pointer has not moved since
    EXPECT_FLOAT_EQ(camera.transform.rotation.y, start.y + 10 * 0.2f);
    xdotool("mouseup 2");
    settle();
    xdotool("mousemove --sync --window " + id + " 10 10");
    settle();
    drag.update(camera);
    EXPECT_FLOAT_EQ(camera.transform.rotation.y, start.y + 10 * 0.2f);

    const no::vector3<float> before_keys{ camera.transform.rotation };
    no::key_controller keys;
    keys.speed = { 3.0f, 2.0f };
    xdotool("windowfocus --sync " + id);
    xdotool("keydown Up keydown Left");
    settle();
    keys.update(camera, state->keyboard());
    keys.update(camera, state->keyboard());
    EXPECT_FLOAT_EQ(camera.transform.rotation.x, before_keys.x + 2 * 2.0f);
    EXPECT_FLOAT_EQ(camera.transform.rotation.y, before_keys.y - 2 * 3.0f);
    xdotool("keyup Up keyup Left keydown Down");
    settle();
    keys.update(camera, state->keyboard());
    EXPECT_FLOAT_EQ(camera.transform.rotation.x, before_keys.x + 2.0f);
    EXPECT_FLOAT_EQ(camera.transform.rotation.y, before_keys.y - 2 * 3.0f);
    xdotool("keyup Down");
    settle();

    no::follow_controller follow;
    follow.offset = { 0.5f, 1.0f, -2.0f };
    follow.update(camera, { 10.0f, 0.25f, 20.0f });
    EXPECT_FLOAT_EQ(camera.transform.position.x, 10.5f);
    EXPECT_FLOAT_EQ(camera.transform.position.y, 1.25f);
    EXPECT_FLOAT_EQ(camera.transform.position.z, 18.0f);
}

TEST_F(x11_window, a_close_request_stops_the_state_and_destroys_the_window) {
    ASSERT_TRUE(x11_support::request_close(xid));
    EXPECT_TRUE(run_until_stopped());
    EXPECT_EQ(no::window_count(), 0);
    EXPECT_EQ(x11_support::find_window(title, 500), 0u);
}

// Another program destroys the window (as a window manager killing it does): every later request on
// it fails, and the display's errors used to end the process. The window closes as on a close
// request instead, and destroying it does not wait for an unmap notice that never comes.
TEST_F(x11_window, a_window_destroyed_from_outside_stops_the_state_and_is_destroyed) {
    ASSERT_TRUE(x11_support::destroy_window(xid));
    EXPECT_TRUE(run_until_stopped());
    EXPECT_EQ(no::window_count(), 0);
}

// A display without a visual of the asked sample count (Xvfb offers none with 16) still gives a
// window: it is made again without multisampling. Without a display there is no window, and the
// window says why.
TEST(window_creation, too_many_samples_fall_back_to_none_and_no_display_is_explained) {
    {
        no::window window{ "Brakmor multisample test", 320, 240, 16, false };
        EXPECT_TRUE(window.has_context());
        EXPECT_EQ(window.failure_reason(), "");
        GLint samples{ -1 };
        glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_GE(samples, 0);
    }
    const std::string display{ ::getenv("DISPLAY") ? ::getenv("DISPLAY") : "" };
    ::setenv("DISPLAY", ":9999", 1);
    {
        no::window window{ "Brakmor without a display", 320, 240, 4, false };
        EXPECT_FALSE(window.has_context());
        EXPECT_NE(window.failure_reason().find("No display to show a window on"), std::string::npos) << window.failure_reason();
    }
    ::setenv("DISPLAY", display.c_str(), 1);
}

// Four samples cost a software rasteriser more than twice its frame time: the window it draws gets
// one. (On a graphics card the samples asked for stay.)
TEST(window_creation, a_software_renderer_gets_a_window_without_multisampling) {
    no::window window{ "Brakmor software test", 320, 240, 4, false };
    ASSERT_TRUE(window.has_context());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name{ renderer ? renderer : "" };
    if (name.find("llvmpipe") == std::string::npos && name.find("softpipe") == std::string::npos) {
        GTEST_SKIP() << "not a software renderer: " << name;
    }
    GLint samples{ -1 };
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_LE(samples, 1) << name;
}
