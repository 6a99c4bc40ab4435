#include "client/interface/chat_log.hpp"
#include "client/interface/dialogue_box.hpp"
#include "client/interface/text_wrap.hpp"
#include "game/definitions.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "no/camera.hpp"
#include "no/io_stream.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/window.hpp"
#include "driven_window.hpp"
#include "private_log.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// The dialogue box and the chat log in a real 800 x 600 window, driven by real X input (xdotool):
// keys through the keyboard, clicks through XTEST so the physical button state is real too.

namespace {

class interface_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_private_log_folder();
        load_game_definitions();
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(window.open("interface test", 800, 600));
        state = &window.state();
        camera.width = 800.0f;
        camera.height = 600.0f;
        camera.zoom = 2.0f;
        no::create_ui_resources();
        // Keys go to the window under the pointer (no window manager under Xvfb).
        xdotool("windowfocus " + window.x_window());
        move_to_ui(390.0f, 290.0f);

        world.name = "main";
        player_id = world.objects.add_object(1);
        player = make_script_player(world, player_id, variables, quests);
    }

    void TearDown() override {
        close_dialogue();
        destroy_chat();
        no::destroy_ui_resources();
        window.close();
    }

    void xdotool(const std::string& arguments) const {
        window.xdotool(arguments);
    }

    // One tick of the interface: window events first, then the updates, as the game state runs them.
    void tick() const {
        state->window().poll();
        update_dialogue();
        update_chat();
    }

    bool tick_until(const std::function<bool()>& condition) const {
        return window.step_until(condition, [this] { tick(); }, std::chrono::seconds(3));
    }

    void tick_for_a_while() const {
        tick_until([] { return false; });
    }

    // Client pixels are twice the UI units.
    void move_to_ui(float x, float y) const {
        const int px{ static_cast<int>(x * 2.0f) };
        const int py{ static_cast<int>(y * 2.0f) };
        EXPECT_TRUE(window.move_to(px, py, [this] { tick(); }, std::chrono::seconds(3))) << px << ", " << py;
    }

    // Presses one key and waits until the window has handled it.
    void key(const std::string& name) const {
        xdotool("key " + name);
        tick_for_keys();
    }

    void tick_for_keys() const {
        for (int i{ 0 }; i < 15; i++) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string shown_message() const {
        const auto* node = dynamic_cast<const message_node*>(dialogue()->tree.find_node(dialogue()->tree.current));
        return node ? node->text : "";
    }

    test::driven_window window;
    test::empty_state* state{ nullptr };
    no::ortho_camera camera;
    world_state world;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    int32_t player_id{ -1 };
    script_player player;
};

int32_t choice_id(const std::string& text) {
    for (const auto& choice : dialogue()->choices) {
        if (choice.text == text) {
            return choice.node_id;
        }
    }
    return -2;
}

}

TEST_F(interface_test, the_box_sits_in_the_middle_and_answers_keys_clicks_and_number_keys) {
    open_dialogue(*state, camera, 3, player);
    ASSERT_NE(dialogue(), nullptr);
    std::vector<int32_t> confirmed;
    dialogue()->option_listeners.listen([&](const int32_t& node) { confirmed.push_back(node); });
    tick();
    dialogue_box& box{ *dialogue() };
    EXPECT_EQ(box.box.position, (no::vector2<float>{ 21.0f, 110.0f }));
    EXPECT_EQ(box.message.placement.position, (no::vector2<float>{ 53.0f, 142.0f }));
    ASSERT_EQ(box.choices.size(), 2u);
    EXPECT_EQ(box.choice_boxes[0].position, (no::vector2<float>{ 47.0f, 188.0f }));
    EXPECT_EQ(box.choice_texts[0]->placement.position, (no::vector2<float>{ 53.0f, 196.0f }));
    EXPECT_EQ(box.choice_boxes[1].position, (no::vector2<float>{ 47.0f, 213.0f }));

    // The highlight stops at both ends.
    move_to_ui(390.0f, 290.0f);
    key("Up");
    EXPECT_EQ(box.selected, 0);
    for (int i{ 0 }; i < 3; i++) {
        key("Down");
    }
    EXPECT_EQ(box.selected, 1);
    key("w");
    EXPECT_EQ(box.selected, 0);
    EXPECT_TRUE(confirmed.empty());

    // A click on the first row picks it: the tree moves on, the listener hears its node id, and the
    // new message starts highlighted at its first answer.
    const int32_t help{ choice_id("Do you need any help?") };
    move_to_ui(100.0f, 200.0f);
    EXPECT_EQ(box.hovered_choice(), 0);
    xdotool("click 1");
    ASSERT_TRUE(tick_until([&] { return confirmed.size() == 1; }));
    EXPECT_EQ(confirmed[0], help);
    EXPECT_EQ(shown_message(), "My old hands can't hold a rod steady any more. Could you catch three trout for me?");
    EXPECT_EQ(box.selected, 0);

    // Number key 2 picks the second answer at once.
    const int32_t decline{ choice_id("Maybe another time.") };
    move_to_ui(390.0f, 290.0f);
    key("2");
    ASSERT_EQ(confirmed.size(), 2u);
    EXPECT_EQ(confirmed[1], decline);
    EXPECT_EQ(shown_message(), "Suit yourself. The fish aren't going anywhere.");

    // Enter confirms "Goodbye.", which ends the script: the box closes at the next tick.
    const int32_t bye{ choice_id("Goodbye.") };
    key("Return");
    ASSERT_EQ(confirmed.size(), 3u);
    EXPECT_EQ(confirmed[2], bye);
    EXPECT_EQ(dialogue(), nullptr);
}

TEST_F(interface_test, the_box_draws_its_frame_and_the_highlighted_row) {
    open_dialogue(*state, camera, 3, player);
    tick();
    no::ui_resources& ui{ no::shared_ui() };
    state->window().set_clear_color({ 0.0f, 0.0f, 0.0f });
    state->window().clear();
    no::bind_shader(ui.shader);
    no::set_shader_view_projection(camera);
    draw_dialogue();
    // Read-back counts rows from the bottom; UI (x, y) lands on pixel (2x, 600 - 1 - 2y).
    const auto pixel = [](float x, float y) { return no::read_pixel_at({ static_cast<int>(x * 2), 600 - 1 - static_cast<int>(y * 2) }); };
    EXPECT_NE(pixel(25.0f, 150.0f), (no::vector3<int>{ 0, 0, 0 }));  // the frame, left of the message
    const no::vector3<int> first{ pixel(340.0f, 195.0f) };           // row 0 (highlighted), right of its text
    const no::vector3<int> second{ pixel(340.0f, 220.0f) };          // row 1
    EXPECT_NE(first, (no::vector3<int>{ 0, 0, 0 }));
    EXPECT_NE(first, second);
    EXPECT_GT(first.x, first.z); // the warm highlight tint
}

TEST_F(interface_test, a_script_without_a_file_closes_the_box_at_once) {
    open_dialogue(*state, camera, 999, player);
    EXPECT_EQ(dialogue(), nullptr);
}

// Scripts written for the test into the asset folder: 990 is a message without answers, 991 starts
// on a choice.
TEST_F(interface_test, the_fallback_answer_keeps_the_box_open_and_an_empty_box_ignores_enter) {
    const auto save = [](int32_t id, bool choice_first) {
        script_tree tree;
        tree.id = id;
        auto node = create_script_node(choice_first ? 1 : 0);
        node->id = 0;
        tree.add_node(std::move(node));
        tree.entry = 0;
        no::io_stream stream;
        tree.write(stream);
        no::write_file(no::asset_path(script_file_name(id)), stream);
    };
    save(990, false);
    save(991, true);
    std::vector<int32_t> confirmed;

    open_dialogue(*state, camera, 990, player);
    ASSERT_NE(dialogue(), nullptr);
    dialogue()->option_listeners.listen([&](const int32_t& node) { confirmed.push_back(node); });
    ASSERT_EQ(dialogue()->choices.size(), 1u);
    EXPECT_EQ(dialogue()->choices[0].text, "Oops, I encountered a bug. Gotta go!");
    key("Return");
    EXPECT_EQ(confirmed, std::vector<int32_t>{ -1 });
    EXPECT_NE(dialogue(), nullptr);

    open_dialogue(*state, camera, 991, player);
    ASSERT_NE(dialogue(), nullptr);
    dialogue()->option_listeners.listen([&](const int32_t& node) { confirmed.push_back(node); });
    EXPECT_TRUE(dialogue()->choices.empty());
    key("Return");
    key("1");
    EXPECT_EQ(confirmed.size(), 1u);
    EXPECT_NE(dialogue(), nullptr);
    std::remove(no::asset_path(script_file_name(990)).c_str());
    std::remove(no::asset_path(script_file_name(991)).c_str());
}

TEST_F(interface_test, typing_a_line_sends_it_once_and_keeps_the_camera_still) {
    create_chat(*state, camera);
    std::vector<std::string> sent;
    chat()->send_listeners.listen([&](const std::string& text) { sent.push_back(text); });
    no::perspective_camera world_camera;
    const no::key_controller keys;
    const auto turn_camera = [&] {
        if (!interface_takes_keyboard()) {
            keys.update(world_camera, state->keyboard());
        }
    };
    tick();

    key("Return");
    ASSERT_TRUE(is_chat_typing());
    xdotool("type --delay 20 'hi there, up and away'");
    ASSERT_TRUE(tick_until([&] { return chat()->input_line.text() == "hi there, up and away"; })) << chat()->input_line.text();
    const float pitch{ world_camera.transform.rotation.x };
    xdotool("keydown Up");
    for (int i{ 0 }; i < 20; i++) {
        tick();
        turn_camera();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    xdotool("keyup Up");
    EXPECT_EQ(world_camera.transform.rotation.x, pitch);
    EXPECT_TRUE(sent.empty());

    // Up recalled nothing (nothing was sent yet) and left the text alone; Enter sends it once.
    key("Return");
    ASSERT_EQ(sent, std::vector<std::string>{ "hi there, up and away" });
    EXPECT_FALSE(is_chat_typing());
    EXPECT_EQ(chat()->input_line.text(), "");

    // Out of the chat the same key turns the camera.
    xdotool("keydown Up");
    for (int i{ 0 }; i < 20; i++) {
        tick();
        turn_camera();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    xdotool("keyup Up");
    EXPECT_GT(world_camera.transform.rotation.x, pitch);

    // Back in: Up recalls the sent line, Down clears it again, Escape leaves without sending.
    key("Return");
    key("Up");
    EXPECT_EQ(chat()->input_line.text(), "hi there, up and away");
    key("Down");
    EXPECT_EQ(chat()->input_line.text(), "");
    xdotool("type --delay 20 'draft'");
    ASSERT_TRUE(tick_until([&] { return chat()->input_line.text() == "draft"; }));
    key("Escape");
    EXPECT_FALSE(is_chat_typing());
    EXPECT_EQ(chat()->input_line.text(), "draft");
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(interface_test, chat_keys_and_dialogue_keys_do_not_cross) {
    create_chat(*state, camera);
    std::vector<std::string> sent;
    chat()->send_listeners.listen([&](const std::string& text) { sent.push_back(text); });
    open_dialogue(*state, camera, 3, player);
    std::vector<int32_t> confirmed;
    dialogue()->option_listeners.listen([&](const int32_t& node) { confirmed.push_back(node); });
    tick();

    // With a dialogue open, Enter answers it instead of opening the chat line.
    key("s");
    key("Return");
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_FALSE(is_chat_typing());
    EXPECT_EQ(dialogue(), nullptr); // "Goodbye." ended it

    // Typing into the chat while a dialogue is open moves no highlight and confirms nothing.
    open_dialogue(*state, camera, 3, player);
    dialogue()->option_listeners.listen([&](const int32_t& node) { confirmed.push_back(node); });
    move_to_ui(30.0f, 300.0f - chat_log::input_height - 48.0f + 5.0f);
    xdotool("click 1");
    ASSERT_TRUE(tick_until([] { return is_chat_typing(); }));
    xdotool("type --delay 20 'ws 1 2'");
    ASSERT_TRUE(tick_until([&] { return chat()->input_line.text() == "ws 1 2"; }));
    key("Return");
    EXPECT_EQ(sent, std::vector<std::string>{ "ws 1 2" });
    ASSERT_NE(dialogue(), nullptr);
    EXPECT_EQ(dialogue()->selected, 0);
    EXPECT_EQ(confirmed.size(), 1u);
}

TEST_F(interface_test, the_line_stops_at_the_server_limit_and_scrolls_inside_the_field) {
    create_chat(*state, camera);
    chat()->input_line.focus();
    for (int i{ 0 }; i < 250; i++) {
        state->keyboard().input.emit(static_cast<unsigned int>('a' + i % 26));
    }
    tick();
    EXPECT_EQ(chat()->input_line.text().size(), to_server::chat::max_text_size);
    EXPECT_LE(chat()->input_line.display.placement.scale.x, chat()->input_line.visible_width);
    EXPECT_GT(chat()->input_line.display.placement.scale.x, chat()->input_line.visible_width - 20.0f);
    EXPECT_EQ(chat()->input_line.display.text.back(), '|'); // the end and the caret stay in view
}

TEST_F(interface_test, the_log_shows_the_newest_ten_lines_and_wraps_long_ones) {
    create_chat(*state, camera);
    for (int i{ 1 }; i <= 12; i++) {
        add_chat_line(i % 2 ? "" : "Ann", "line " + std::to_string(i));
    }
    tick();
    chat_log& log{ *chat() };
    ASSERT_EQ(log.lines.size(), 12u);
    EXPECT_EQ(log.first_visible_line(), 2u);
    EXPECT_EQ(log.lines[0]->text, "line 1");
    EXPECT_EQ(log.lines[1]->text, "Ann: line 2");
    const no::text_view& newest{ *log.lines[11] };
    EXPECT_EQ(newest.placement.position, (no::vector2<float>{ 24.0f, 300.0f - 96.0f }));
    EXPECT_EQ(log.lines[10]->placement.position.y, 300.0f - 96.0f - newest.placement.scale.y - 4.0f);
    EXPECT_EQ(log.input_line.placement.position, (no::vector2<float>{ 16.0f, 300.0f - chat_log::input_height - 48.0f }));

    const std::string speech{ "Fisherman Oswin has no quarrel with you, but the goblins in the camp to the south-west "
                              "certainly do, so keep your sword sharp and your shield close." };
    add_chat_line("Guard", speech);
    ASSERT_GT(log.lines.size(), 13u);
    std::string joined;
    for (std::size_t i{ 12 }; i < log.lines.size(); i++) {
        EXPECT_LE(log.lines[i]->placement.scale.x, chat_log::line_width);
        joined += (joined.empty() ? "" : " ") + log.lines[i]->text;
    }
    EXPECT_EQ(joined, "Guard: " + speech);

    for (int i{ 0 }; i < 200; i++) {
        add_chat_line("", "spam");
    }
    EXPECT_EQ(log.lines.size(), chat_log::max_kept_lines);
}

TEST(text_wrap, breaks_at_spaces_cuts_long_words_and_keeps_line_breaks) {
    const no::font font{ no::asset_path("fonts/leo.ttf"), 14 };
    const int width{ font.size("abcdefghij").width };
    struct wrap_case {
        std::string text;
        std::vector<std::string> lines;
    };
    const wrap_case cases[]{
        { "", { "" } },
        { "abc def", { "abc def" } },
        { "abcde fghij", { "abcde", "fghij" } },
        { "abcdefghijabcdefghijab", { "abcdefghij", "abcdefghij", "ab" } },
        { "one\ntwo", { "one", "two" } },
        { "x  y", { "x y" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(wrap_text(font, test.text, width), test.lines);
    }
    // A width below one character still moves on, one code point per line.
    EXPECT_EQ(wrap_text(font, "\xC3\xA9t\xC3\xA9", 1), (std::vector<std::string>{ "\xC3\xA9", "t", "\xC3\xA9" }));
}
