#pragma once

// The chat log: the column of lines in the lower left of the game screen (chat, examine texts,
// notices) and the line the player types into. At most one exists; the game state creates it and
// destroys it with itself.
//
// Typing: Enter focuses the input line (unless a dialogue box is open: Enter answers the dialogue
// then; a click on the line focuses it anyway). While focused the line takes the keyboard: Enter
// raises the send event once with the text and leaves the line, Escape leaves it keeping the text,
// Up and Down walk through the last sent lines. The text stops at the server's chat limit and
// scrolls inside the line. Other players' long lines wrap at the log's width.
//
// Placed in the UI camera's units and drawn with the shared UI resources (the caller binds their
// sprite shader with the camera set).

#include "no/camera.hpp"
#include "no/event.hpp"
#include "no/ui.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace no {
class program_state;
}

class chat_log {
public:
    static constexpr int32_t max_visible{ 10 };
    // Lines kept for the log; older ones are dropped with their textures (only ten show).
    static constexpr std::size_t max_kept_lines{ 100 };
    static constexpr std::size_t max_recalled_lines{ 10 };
    static constexpr float line_width{ 300.0f }; // where long lines wrap, in UI units
    static constexpr float input_height{ 18.0f };

    no::message_event<std::string> send_listeners;
    no::program_state* state{ nullptr };
    no::ortho_camera* camera{ nullptr };
    int key_listener{ -1 };    // keyboard press: Enter, Escape
    int recall_listener{ -1 }; // keyboard repeated press: Up, Down
    no::input_field input_line;
    no::text_view hint;
    std::vector<std::unique_ptr<no::text_view>> lines; // oldest first
    std::vector<std::string> sent;                     // oldest first
    int recall_index{ -1 };                            // into sent while walking it, -1 otherwise
    bool leave_requested{ false }; // left during this tick: still counts as typing until the update

    chat_log(no::program_state& state, no::ortho_camera& camera);
    chat_log(const chat_log&) = delete;
    chat_log& operator=(const chat_log&) = delete;
    ~chat_log();

    bool is_typing() const;
    // The lines drawn, newest last.
    std::size_t first_visible_line() const;

private:
    void send();
    void recall(int direction);
};

// Replaces an existing log.
void create_chat(no::program_state& state, no::ortho_camera& ui_camera);
void destroy_chat();
// sender + ": " + text, or the text alone for an empty sender; wrapped at the log's width.
void add_chat_line(const std::string& sender, const std::string& text);
void update_chat();
void draw_chat();
chat_log* chat();

// True while the chat line takes the keyboard: other keyboard users (camera keys, the dialogue box)
// leave the keys alone.
bool is_chat_typing();
// True while keys belong to the interface (the chat line, or an open dialogue box's highlight), so
// the game state turns its camera with the keys only when this is false.
bool interface_takes_keyboard();
