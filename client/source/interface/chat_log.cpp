/*
 * Keeps the one chat log of the client and the functions through which the rest of the program
 * reaches it. Enter opens the input line; a finished line goes out through send_listeners, and
 * shown text comes in separately through add_chat_line(). update_chat() must run each frame before
 * draw_chat(), because it sets the positions and ends the short time in which a closed line still
 * counts as typing.
 */
#include "client/interface/chat_log.hpp"

#include "client/interface/dialogue_box.hpp"
#include "client/interface/text_wrap.hpp"
#include "game/protocol.hpp"
#include "no/debug.hpp"
#include "no/input.hpp"
#include "no/loop.hpp"

#include <algorithm>

namespace {

// Null before create_chat() and after destroy_chat(). The functions below accept that, but callers
// of chat() have to check.
std::unique_ptr<chat_log> the_chat;

constexpr float sheet{ 1024.0f };

// Control characters would reach the server only to be dropped there.
std::string printable(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 128 up are negative; without the cast every non-ASCII
        // character would be dropped.
        if (static_cast<unsigned char>(c) >= 32) {
            kept += c;
        }
    }
    return kept;
}

}

chat_log::chat_log(no::program_state& state, no::ortho_camera& camera)
    : state{ &state }, camera{ &camera }, input_line{ state, camera, no::shared_ui().font_14 }, hint{ state, camera } {
    input_line.sprite.set_tex_coords(0.0f, 440.0f / sheet, 192.0f / sheet, 32.0f / sheet);
    input_line.text_offset = { 4.0f, 0.0f };
    input_line.visible_width = line_width - 12.0f;
    hint.set_text(no::shared_ui().font_14, "Press Enter to chat");
    key_listener = state.keyboard().press.listen([this](const no::key& key) {
        if (is_typing()) {
            if (key == no::key::enter) {
                send();
            } else if (key == no::key::escape) {
                input_line.blur();
                leave_requested = true;
            }
            return;
        }
        // Enter does not open the chat while a dialogue is open.
        if (key == no::key::enter && !dialogue()) {
            input_line.focus();
            recall_index = -1;
        }
    });
    // Walking the sent lines repeats while the key is held.
    recall_listener = state.keyboard().repeated_press.listen([this](const no::key& key) {
        if (!is_typing()) {
            return;
        }
        if (key == no::key::up) {
            recall(-1);
        } else if (key == no::key::down) {
            recall(1);
        }
    });
}

// Both listeners capture this, so they must not outlive the log.
chat_log::~chat_log() {
    state->keyboard().press.ignore(key_listener);
    state->keyboard().repeated_press.ignore(recall_listener);
}

bool chat_log::is_typing() const {
    return input_line.is_focused() || leave_requested;
}

// With 12 lines and room for 8 this gives 4. The comparison comes first because the sizes are
// unsigned and a plain subtraction would wrap around for a short log.
std::size_t chat_log::first_visible_line() const {
    return lines.size() > static_cast<std::size_t>(max_visible) ? lines.size() - max_visible : 0;
}

// The line counts as typing until the next update: the key that ends typing must not reach the other
// keyboard listeners of the same press as a free key.
void chat_log::send() {
    // Control characters are removed before the cut, so they take no room from the text. The limit
    // counts bytes.
    const std::string text{ printable(input_line.text()).substr(0, to_server::chat::max_text_size) };
    input_line.set_text("");
    input_line.blur();
    leave_requested = true;
    recall_index = -1;
    // Enter on an empty line just closes the input.
    if (text.empty()) {
        return;
    }
    sent.push_back(text);
    if (sent.size() > max_recalled_lines) {
        sent.erase(sent.begin());
    }
    // Comes last, so listeners find the input already closed and the line already stored.
    send_listeners.emit(text);
}

// Moves through the sent lines, where -1 means none is chosen. With three lines, up gives index 2,
// then 1; down gives 2, and down again passes the end, which clears the input and returns to -1.
void chat_log::recall(int direction) {
    if (sent.empty()) {
        return;
    }
    const int count{ static_cast<int>(sent.size()) };
    if (recall_index == -1) {
        if (direction > 0) {
            return;
        }
        recall_index = count - 1;
    } else {
        recall_index += direction;
    }
    if (recall_index >= count) {
        recall_index = -1;
        input_line.set_text("");
        return;
    }
    // Up on the oldest line would reach -1, which means something else, so the index is held at 0.
    recall_index = std::max(recall_index, 0);
    input_line.set_text(sent[recall_index]);
}

void create_chat(no::program_state& state, no::ortho_camera& ui_camera) {
    // Destroyed first so that the old log's key listeners are gone before the new one registers
    // its own.
    destroy_chat();
    the_chat = std::make_unique<chat_log>(state, ui_camera);
}

void destroy_chat() {
    the_chat.reset();
}

void add_chat_line(const std::string& sender, const std::string& text) {
    if (!the_chat) {
        return;
    }
    chat_log& log{ *the_chat };
    const no::font& font{ no::shared_ui().font_14 };
    const std::string line{ sender.empty() ? text : sender + ": " + text };
    MESSAGE("Chat: " << line);
    // Each wrapped piece becomes an entry of its own, so max_visible and max_kept_lines count rows
    // on screen and not messages.
    for (const auto& piece : wrap_text(font, line, static_cast<int>(chat_log::line_width))) {
        auto view = std::make_unique<no::text_view>(*log.state, *log.camera);
        view->set_text(font, piece.empty() ? " " : piece);
        log.lines.push_back(std::move(view));
    }
    // The oldest rows are at the front and go first.
    if (log.lines.size() > chat_log::max_kept_lines) {
        log.lines.erase(log.lines.begin(), log.lines.begin() + static_cast<std::ptrdiff_t>(log.lines.size() - chat_log::max_kept_lines));
    }
}

void update_chat() {
    if (!the_chat) {
        return;
    }
    chat_log& log{ *the_chat };
    // The key press that closed the input has reached all its listeners by now, so keys are free
    // again.
    log.leave_requested = false;
    // Checked each frame, so the player sees the limit while typing and not only after sending.
    if (log.input_line.text().size() > to_server::chat::max_text_size) {
        log.input_line.set_text(log.input_line.text().substr(0, to_server::chat::max_text_size));
    }
    const float height{ log.camera->size().y };
    log.input_line.placement = { 16.0f, height - chat_log::input_height - 48.0f, chat_log::line_width, chat_log::input_height };
    log.input_line.update();
    log.hint.placement.position = { log.input_line.placement.position.x + 4.0f,
                                    log.input_line.placement.position.y + chat_log::input_height / 2.0f - log.hint.placement.scale.y / 2.0f };
    float y{ height - 96.0f };
    // Places rows from the newest upwards. In a view 600 high the newest is at 504, and if it is
    // 16 high the next is at 484. The index runs one ahead because an unsigned one cannot go below
    // zero.
    for (std::size_t i{ log.lines.size() }; i > log.first_visible_line(); i--) {
        no::text_view& line{ *log.lines[i - 1] };
        line.placement.position = { log.input_line.placement.position.x + 8.0f, y };
        y -= line.placement.scale.y + 4.0f;
    }
}

void draw_chat() {
    if (!the_chat) {
        return;
    }
    chat_log& log{ *the_chat };
    no::ui_resources& ui{ no::shared_ui() };
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    for (std::size_t i{ log.first_visible_line() }; i < log.lines.size(); i++) {
        log.lines[i]->draw(ui.rectangle);
    }
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, log.is_typing() ? 0.9f : 0.5f });
    log.input_line.draw(ui.sprites_texture);
    // The hint shares its place with the typed text, so it shows only when the line is empty and
    // idle.
    if (!log.is_typing() && log.input_line.text().empty()) {
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 0.6f });
        log.hint.draw(ui.rectangle);
    }
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
}

chat_log* chat() {
    return the_chat.get();
}

bool is_chat_typing() {
    return the_chat && the_chat->is_typing();
}

// Tells the camera keys to hold still during typing or a dialogue.
bool interface_takes_keyboard() {
    return is_chat_typing() || dialogue();
}
