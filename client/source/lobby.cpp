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

}

lobby_state::lobby_state() : sounds{ no::audio() } {
    password_field.masked = true;
    camera.zoom = 2.0f;
    shader = no::create_shader(no::asset_path("shaders/sprite"));
    no::bind_shader(shader);
    color = no::get_shader_variable("uni_Color");
    messages.on<to_client::login_result>([this](const to_client::login_result& result) { login_answered(result); });
    window().set_clear_color({ 0.3f, 0.3f, 0.3f });
    title_label.set_text(font, "Enter your username and password");
    login_button.label.set_text(font, "Login");

    no::surface buttons{ 6, 1, no::pixel_format::rgba };
    const uint32_t button_colors[]{ rgba(255, 255, 255), rgba(119, 119, 255), rgba(85, 85, 238),
                                    rgba(255, 255, 68), rgba(119, 119, 68), rgba(85, 68, 170) };
    for (int x{ 0 }; x < 6; x++) {
        buttons.set(x, 0, button_colors[x]);
    }
    button_texture = no::create_texture(buttons);
    login_button.click.listen([this] { login_click(); });
    login_button.color_uniform = color;
    login_button.set_tex_coords(0.0f, 0.0f, 0.5f, 0.5f);

    no::surface fields{ 3, 1, no::pixel_format::rgba };
    fields.set(0, 0, rgba(153, 153, 153));
    fields.set(1, 0, rgba(102, 102, 102));
    fields.set(2, 0, rgba(85, 85, 85));
    field_texture = no::create_texture(fields);

    remember_button.label.set_text(font, "Remember username");
    remember_button.set_tex_coords(0.0f, 0.0f, 0.5f, 0.5f);
    remember_button.color_uniform = color;
    remember_button.label_align = 4;
    remember_button.label_offset = { 40.0f, 0.0f };
    remember_button.click.listen([this] { toggle_click(); });

    const remembered_name remembered{ read_remembered_name(no::read_file(remembered_name_file)) };
    set_remember(remembered.remember);
    sounds.set_settings(remembered.audio);
    username_field.set_text(remembered.name);

    keyboard_listener = keyboard().press.listen([this](no::key key) { handle_key(key); });
    for (no::button* button : { &login_button, &remember_button }) {
        button->click.listen([this] { sounds.play(sound_effect::ui_click); });
    }
}

lobby_state::~lobby_state() {
    if (handed_over) {
        *handed_over = messages.take_held();
    }
    keyboard().press.ignore(keyboard_listener);
    no::delete_texture(button_texture);
    no::delete_texture(field_texture);
    no::delete_shader(shader);
}

void lobby_state::update() {
    if (messages.is_holding()) {
        return; // handed over: the game state takes the connection from the next iteration on
    }
    receive_messages();
    if (tab_pressed) {
        // The Tab key also reached the focused field as a character; it is not part of the text.
        tab_pressed = false;
        no::input_field& from{ password_field.is_focused() ? password_field : username_field };
        no::input_field& to{ password_field.is_focused() ? username_field : password_field };
        if (std::string text{ from.text() }; !text.empty() && text.back() == '\t') {
            text.pop_back();
            from.set_text(text);
        }
        from.blur();
        to.focus();
    }
    camera.width = static_cast<float>(window().width());
    camera.height = static_cast<float>(window().height());
    title_label.placement.position = { 128.0f, 128.0f };
    username_field.placement = { 128.0f, 160.0f, 320.0f, 32.0f };
    password_field.placement = { 128.0f, 208.0f, 320.0f, 32.0f };
    login_button.placement = { 128.0f, 264.0f, 160.0f, 32.0f };
    remember_button.placement = { 480.0f, 160.0f, 32.0f, 32.0f };
    status_label.placement.position = { 128.0f, 320.0f };
    username_field.update();
    password_field.update();
    login_button.update();
    remember_button.update();
}

void lobby_state::draw() {
    no::bind_shader(shader);
    no::set_shader_view_projection(camera);
    color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    title_label.draw(quad);
    status_label.draw(quad);
    no::bind_texture(button_texture);
    login_button.draw();
    remember_button.draw();
    login_button.draw_label();
    remember_button.draw_label();
    color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    username_field.draw(field_texture);
    password_field.draw(field_texture);
}

// ---- Handlers ---------------------------------------------------------------------------------

void lobby_state::login_click() {
    const std::string name{ username_field.text() };
    remembered_name stored{ read_remembered_name(no::read_file(remembered_name_file)) };
    stored.remember = remember;
    stored.name = remember ? name : std::string{};
    no::write_file(remembered_name_file, write_remembered_name(stored));
    to_server::login login;
    login.user_name = name;
    login.password = password_field.text();
    no::queue_send(server_socket(), make_packet(login));
    MESSAGE("Logging in as " << name);
}

void lobby_state::toggle_click() {
    set_remember(!remember);
}

void lobby_state::set_remember(bool on) {
    remember = on;
    const float frames{ on ? 0.5f : 0.0f };
    remember_button.set_tex_coords(frames, frames, 0.5f, 0.5f);
}

void lobby_state::login_answered(const to_client::login_result& result) {
    switch (result.status) {
    case to_client::login_invalid:
        status_label.set_text(font, "Invalid username or password.");
        break;
    case to_client::login_already_logged_in:
        status_label.set_text(font, "This player is already logged in.");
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
        return;
    }
    INFO("Login result " << result.status << (result.status == to_client::login_accepted ? "" : ": " + status_label.text));
}

void lobby_state::handle_key(no::key key) {
    switch (key) {
    case no::key::num_5:
    case no::key::num_6:
        username_field.set_text(developer_user_name(key == no::key::num_5 ? 5 : 6));
        break;
    case no::key::tab:
        tab_pressed = true;
        break;
    case no::key::enter:
        if (username_field.is_focused() || password_field.is_focused()) {
            login_click();
        }
        break;
    default:
        break;
    }
}
