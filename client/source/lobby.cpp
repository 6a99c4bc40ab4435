#include "client/lobby.hpp"
#include "no/debug.hpp"
#include "client/client_options.hpp"
#include "client/game_state.hpp"
#include "no/io_stream.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "game/protocol.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

// [Sections]
//   config.data         the remembered user name
//   lobby_state         construction, layout, drawing
//   Handlers            Login, toggle, server replies, keys

// ---- config.data ------------------------------------------------------------------------------

remembered_name read_remembered_name(const std::string& bytes) {
    remembered_name remembered;
    if (bytes.empty()) {
        return remembered;
    }
    std::string copy{ bytes };
    no::io_stream stream{ copy.data(), copy.size(), no::io_stream::construct_by::shallow_copy };
    remembered.remember = stream.read<uint8_t>() != 0;
    if (remembered.remember) {
        const auto length = stream.read<uint32_t>();
        if (stream.ran_out() || length == 0 || length > stream.size_left_to_read()) {
            return remembered;
        }
        remembered.name.assign(stream.at_read(), length);
        stream.move_read_position(static_cast<int64_t>(length));
    }
    remembered.audio = read_audio_settings(stream);
    if (!stream.ran_out()) {
        remembered.newer_fields.assign(stream.at_read(), stream.size_left_to_read());
    }
    return remembered;
}

std::string write_remembered_name(const remembered_name& remembered) {
    no::io_stream stream;
    stream.write<uint8_t>(remembered.remember ? 1 : 0);
    if (remembered.remember) {
        stream.write(remembered.name);
    }
    write_audio_settings(stream, remembered.audio);
    std::string bytes{ stream.data(), stream.write_position() };
    return bytes + remembered.newer_fields;
}

audio_settings stored_audio_settings() {
    return read_remembered_name(no::read_file(remembered_name_file)).audio;
}

void store_audio_settings(const audio_settings& settings) {
    remembered_name stored{ read_remembered_name(no::read_file(remembered_name_file)) };
    stored.audio = settings;
    no::write_file(remembered_name_file, write_remembered_name(stored));
}

std::string developer_user_name(int key_digit) {
    if (key_digit == 5) {
        return no::setting_value(client_options::dev_user_5, "first@brakmor.test");
    }
    return no::setting_value(client_options::dev_user_6, "second@brakmor.test");
}

// ---- lobby_state ------------------------------------------------------------------------------

namespace {

uint32_t rgba(int r, int g, int b, int a = 255) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) << 24);
}

// The form's places in the design area (units; the area is 640 x 360): the classic login layout,
// moved so that the form with its toggle label sits in the middle under the game's name.
constexpr float form_x{ -100.0f };
constexpr float form_y{ -32.0f };

no::transform2 form_box(const screen_frame& frame, float x, float y, float width, float height) {
    return frame.box(x + form_x, y + form_y, width, height);
}

no::vector2<float> form_point(const screen_frame& frame, float x, float y) {
    return frame.point(x + form_x, y + form_y);
}

const no::vector4<float> label_colour{ 0.94f, 0.91f, 0.84f, 1.0f };
const no::vector4<float> quiet_colour{ 0.78f, 0.74f, 0.68f, 1.0f };
const no::vector4<float> title_colour{ 0.98f, 0.84f, 0.52f, 1.0f };
const no::vector4<float> panel_colour{ 0.05f, 0.05f, 0.08f, 0.78f };
const no::vector4<float> panel_edge{ 0.62f, 0.5f, 0.3f, 0.9f };
const no::vector4<float> field_edge{ 0.46f, 0.46f, 0.52f, 1.0f };
const no::vector4<float> focus_edge{ 0.95f, 0.78f, 0.3f, 1.0f };

}

lobby_state::lobby_state() : art{ window().has_context() }, sounds{ no::audio() } {
    // A still login screen costs next to nothing under a frame cap: it is drawn again only when an
    // event reached the window or something it shows changed (update compares its appearance).
    draw_only_on_change(true);
    password_field.masked = true;
    messages.on<to_client::login_result>([this](const to_client::login_result& result) { login_answered(result); });
    disconnect_listener = no::socket_events(server_socket()).disconnect.listen([this](const int&) { connection_lost(); });
    // A window closed (or destroyed from outside) is not drawn again before the state ends.
    close_listener = window().close.listen([this] { closing = true; });
    window().set_clear_color({ 0.3f, 0.3f, 0.3f });

    no::surface buttons{ 6, 1, no::pixel_format::rgba };
    const uint32_t button_colors[]{ rgba(255, 255, 255), rgba(119, 119, 255), rgba(85, 85, 238),
                                    rgba(255, 255, 68), rgba(119, 119, 68), rgba(85, 68, 170) };
    for (int x{ 0 }; x < 6; x++) {
        buttons.set(x, 0, button_colors[x]);
    }
    if (window().has_context()) {
        button_texture = no::create_texture(buttons);
    }
    login_button.click.listen([this] { login_click(); });
    login_button.color_uniform = art.colour;
    login_button.set_tex_coords(0.0f, 0.0f, 0.5f, 0.5f);
    retry_button.click.listen([this] { retry_click(); });
    retry_button.color_uniform = art.colour;
    retry_button.set_tex_coords(0.0f, 0.0f, 0.5f, 0.5f);

    // The fields' faces: dark, a little lighter when hovered, lighter still while typing (the focused
    // field also gets a gold edge), so white text reads on every one of them.
    no::surface fields{ 3, 1, no::pixel_format::rgba };
    fields.set(0, 0, rgba(30, 30, 40));
    fields.set(1, 0, rgba(44, 44, 58));
    fields.set(2, 0, rgba(62, 62, 80));
    if (window().has_context()) {
        field_texture = no::create_texture(fields);
    }

    remember_button.set_tex_coords(0.0f, 0.0f, 0.5f, 0.5f);
    remember_button.color_uniform = art.colour;
    remember_button.label_align = 4;
    remember_button.label_color = { label_colour.x, label_colour.y, label_colour.z };
    remember_button.label_hover_color = { title_colour.x, title_colour.y, title_colour.z };
    remember_button.click.listen([this] { toggle_click(); });

    const remembered_name remembered{ read_remembered_name(no::read_file(remembered_name_file)) };
    set_remember(remembered.remember);
    sounds.set_settings(remembered.audio);
    username_field.set_text(remembered.name);

    keyboard_listener = keyboard().press.listen([this](no::key key) { handle_key(key); });
    for (no::button* button : { &login_button, &remember_button, &retry_button }) {
        button->click.listen([this] { sounds.play(sound_effect::ui_click); });
    }
    if (!no::is_socket_connected(server_socket())) {
        connected = false;
        set_status(unreachable_server_text());
    }
}

lobby_state::~lobby_state() {
    if (handed_over) {
        *handed_over = messages.take_held();
    }
    keyboard().press.ignore(keyboard_listener);
    no::socket_events(server_socket()).disconnect.ignore(disconnect_listener);
    window().close.ignore(close_listener);
    no::delete_texture(button_texture);
    no::delete_texture(field_texture);
}

void lobby_state::update() {
    if (messages.is_holding()) {
        return; // handed over: the game state takes the connection from the next iteration on
    }
    receive_messages();
    // A closed window is left alone: nothing is laid out or rendered for it any more.
    if (closing) {
        return;
    }
    if (tab_pressed) {
        // The focus moved when Tab went down; its character reached one of the fields, and typing
        // may have gone on since. A tab is never part of a name or a password.
        tab_pressed = false;
        for (no::input_field* field : { &username_field, &password_field }) {
            std::string text{ field->text() };
            if (text.find('\t') != std::string::npos) {
                text.erase(std::remove(text.begin(), text.end(), '\t'), text.end());
                field->set_text(text);
            }
        }
    }
    if (!window().has_context()) {
        return;
    }
    layout();
    username_field.update();
    password_field.update();
    if (connected && !pending) {
        login_button.update();
    }
    if (!connected) {
        retry_button.update();
    }
    remember_button.update();
    if (appearance now{ current_appearance() }; !(now == drawn)) {
        drawn = std::move(now);
        window().request_redraw();
    }
}

lobby_state::appearance lobby_state::current_appearance() const {
    appearance now;
    now.status = status;
    now.name_shown = username_field.display.text;
    now.password_shown = password_field.display.text;
    now.connected = connected;
    now.pending = pending;
    now.remember = remember;
    int index{ 0 };
    for (const no::button* button : { &login_button, &retry_button, &remember_button }) {
        now.fades[index] = button->fade_amount;
        now.frames[2 * index] = button->base_frame;
        now.frames[2 * index + 1] = button->overlay_frame;
        index++;
    }
    return now;
}

void lobby_state::layout() {
    const int width{ window().width() };
    const int height{ window().height() };
    camera.width = static_cast<float>(width);
    camera.height = static_cast<float>(height);
    frame = frame_for_window(width, height);
    if (fonts.rescale(frame.scale) || fonts_changed) {
        fonts_changed = false;
        show_text(game_title, fonts.title, "Brakmor", true);
        show_text(title_label, fonts.text, "Enter your username and password", true);
        show_text(login_button.label, fonts.text, "Login", true);
        show_text(retry_button.label, fonts.text, "Retry", true);
        show_text(remember_button.label, fonts.text, "Remember username", true);
        show_text(version_label, fonts.small, client_version_text(), true);
        show_text(status_label, fonts.text, status, true);
        username_field.refresh();
        password_field.refresh();
    }
    show_text(status_label, fonts.text, status, false);

    const no::vector2<float> title_corner{ frame.point(320.0f, 18.0f) };
    game_title.placement.position = { std::round(title_corner.x - game_title.placement.scale.x / 2.0f), title_corner.y };
    title_label.placement.position = form_point(frame, 128.0f, 128.0f);
    username_field.placement = form_box(frame, 128.0f, 160.0f, 320.0f, 32.0f);
    password_field.placement = form_box(frame, 128.0f, 208.0f, 320.0f, 32.0f);
    login_button.placement = form_box(frame, 128.0f, 264.0f, 160.0f, 32.0f);
    retry_button.placement = form_box(frame, 304.0f, 264.0f, 120.0f, 32.0f);
    remember_button.placement = form_box(frame, 480.0f, 160.0f, 32.0f, 32.0f);
    remember_button.label_offset = { frame.size(40.0f), 0.0f };
    status_label.placement.position = form_point(frame, 128.0f, 320.0f);
    for (no::input_field* field : { &username_field, &password_field }) {
        field->text_offset = { frame.size(8.0f), 0.0f };
        field->visible_width = frame.size(304.0f);
    }
    // The panel holds the whole form: its right edge follows the toggle's label, so the label is
    // inside at every scale, whatever the font measures.
    panel = form_box(frame, 112.0f, 112.0f, 616.0f, 240.0f);
    const float label_right{ remember_button.placement.position.x + remember_button.label_offset.x + remember_button.label.placement.scale.x };
    const float status_right{ status_label.placement.position.x + status_label.placement.scale.x };
    panel.scale.x = std::max(panel.scale.x, std::round(std::max(label_right, status_right) + frame.size(16.0f) - panel.position.x));
    version_label.placement.position = { std::round(static_cast<float>(width) - version_label.placement.scale.x - 12.0f),
                                         std::round(static_cast<float>(height) - version_label.placement.scale.y - 8.0f) };
}

void lobby_state::draw() {
    if (closing || !window().has_context()) {
        return;
    }
    const auto width = static_cast<float>(window().width());
    const auto height = static_cast<float>(window().height());
    art.begin(camera);
    art.draw_backdrop(width, height);
    art.fill(panel, panel_colour);
    art.outline(panel, std::max(1.0f, std::round(frame.scale / 2.0f)), panel_edge);
    art.draw_text(game_title, title_colour);
    art.draw_text(version_label, quiet_colour);
    art.draw_text(title_label, label_colour);
    art.draw_text(status_label, label_colour);

    no::bind_texture(button_texture);
    // Login while a login is pending or without a connection is drawn faded and takes no clicks.
    const bool login_enabled{ connected && !pending };
    if (login_enabled) {
        login_button.draw();
    } else {
        art.set_colour({ 1.0f, 1.0f, 1.0f, 0.35f });
        login_button.sprite.draw(login_button.placement);
        no::bind_texture(button_texture);
    }
    if (!connected) {
        no::bind_texture(button_texture);
        retry_button.draw();
    }
    no::bind_texture(button_texture);
    remember_button.draw();
    if (login_enabled) {
        login_button.draw_label();
    } else {
        art.set_colour({ 0.0f, 0.0f, 0.0f, 0.45f });
        login_button.label.draw(login_button.label_quad);
    }
    if (!connected) {
        retry_button.draw_label();
    }
    remember_button.draw_label();

    // The fields with their edges: grey, gold and wider for the field being typed in.
    for (no::input_field* field : { &username_field, &password_field }) {
        const bool focused{ field->is_focused() };
        const float edge{ std::max(1.0f, std::round(frame.scale * (focused ? 1.0f : 0.5f))) };
        const no::transform2& box{ field->placement };
        art.outline({ box.position.x - edge, box.position.y - edge, box.scale.x + 2.0f * edge, box.scale.y + 2.0f * edge }, edge,
                     focused ? focus_edge : field_edge);
    }
    art.set_colour({ 1.0f, 1.0f, 1.0f, 1.0f });
    username_field.draw(field_texture);
    password_field.draw(field_texture);
}

void lobby_state::set_status(const std::string& text) {
    status = text;
}

// ---- Handlers ---------------------------------------------------------------------------------

void lobby_state::login_click() {
    if (pending || !connected) {
        return;
    }
    const std::string name{ username_field.text() };
    remembered_name stored{ read_remembered_name(no::read_file(remembered_name_file)) };
    stored.remember = remember;
    stored.name = remember ? name : std::string{};
    no::write_file(remembered_name_file, write_remembered_name(stored));
    to_server::login login;
    login.user_name = name;
    login.password = password_field.text();
    no::queue_send(server_socket(), make_packet(login));
    pending = true;
    set_status("Logging in...");
    MESSAGE("Logging in as " << name);
}

void lobby_state::toggle_click() {
    set_remember(!remember);
}

void lobby_state::retry_click() {
    if (connected) {
        return;
    }
    if (!reconnect_to_server()) {
        set_status(unreachable_server_text());
        return;
    }
    MESSAGE("Connected again; the login screen is ready");
    connected = true;
    set_status("");
}

void lobby_state::connection_lost() {
    if (!connected) {
        return;
    }
    WARNING("The connection to the server was lost at the login screen");
    connected = false;
    pending = false;
    // The server's own word on why it closed stays on screen. The socket reports the close before
    // the packets that came with it, so that word usually comes in the next step and replaces this.
    if (status != "Too many attempts. Try again in a few minutes.") {
        set_status("Connection lost");
    }
}

void lobby_state::set_remember(bool on) {
    remember = on;
    const float frames{ on ? 0.5f : 0.0f };
    remember_button.set_tex_coords(frames, frames, 0.5f, 0.5f);
}

void lobby_state::login_answered(const to_client::login_result& result) {
    pending = false;
    switch (result.status) {
    case to_client::login_invalid:
        set_status("Invalid username or password.");
        break;
    case to_client::login_already_logged_in:
        set_status("This player is already logged in.");
        break;
    case to_client::login_too_many_attempts:
        set_status("Too many attempts. Try again in a few minutes.");
        break;
    case to_client::login_accepted: {
        // The game state takes over the connection: what arrives after this reply (the player's
        // own character, often in the same delivery, or a repeated acceptance) is kept for it, and
        // the login screen neither handles nor synchronises any more.
        messages.hold();
        no::queue_send(server_socket(), make_packet(to_server::join_game{}));
        handed_over = std::make_shared<std::vector<std::string>>();
        change_state([early = handed_over] { return new game_state(std::move(*early)); });
        break;
    }
    default:
        set_status("");
        return;
    }
    INFO("Login result " << result.status << (result.status == to_client::login_accepted ? "" : ": " + status));
}

void lobby_state::handle_key(no::key key) {
    switch (key) {
    case no::key::num_5:
    case no::key::num_6:
        username_field.set_text(developer_user_name(key == no::key::num_5 ? 5 : 6));
        break;
    case no::key::tab: {
        // At once, so that what is typed right after Tab lands in the other field.
        no::input_field& from{ password_field.is_focused() ? password_field : username_field };
        no::input_field& to{ password_field.is_focused() ? username_field : password_field };
        from.blur();
        to.focus();
        tab_pressed = true;
        break;
    }
    case no::key::enter:
        if (username_field.is_focused() || password_field.is_focused()) {
            login_click();
        }
        break;
    default:
        break;
    }
}
