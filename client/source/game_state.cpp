/*
 * Runs the playing screen, from the first packets of a session until the player goes back to the
 * lobby. The constructor connects session events, input and the socket to the interface, the
 * sounds and the drawing. Each update() takes in messages, moves the session and cameras and lays
 * out the interface; draw() then picks the tile under the mouse, which the click handlers use
 * until the next frame. Once the connection is lost, both leave the world alone and handle only a
 * message box.
 */
#include "client/game_state.hpp"
#include "client/interface/chat_log.hpp"
#include "client/interface/dialogue_box.hpp"
#include "client/lobby.hpp"
#include "client/render/world_renderer.hpp"
#include "game/script.hpp"
#include "no/audio.hpp"
#include "no/debug.hpp"
#include "no/gl.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/server_address.hpp"
#include "no/socket.hpp"
#include "no/surface.hpp"
#include "no/window.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace {

constexpr no::vector4<float> hovered_color{ 0.3f, 0.4f, 0.8f, 0.4f };
constexpr no::vector4<float> path_color{ 0.2f, 0.8f, 1.0f, 1.0f };
constexpr no::vector4<float> fishing_color{ 1.0f, 0.0f, 0.5f, 0.5f };
// Sprite positions are given in pixels and divided by this to get texture coordinates, so pixel
// 400 becomes 0.390625.
constexpr float sheet_size{ 1024.0f };

// The world renderer behind the game state's seam.
class rendered_world : public world_drawing {
public:
    explicit rendered_world(game_world& world) : renderer{ world } {}

    no::perspective_camera& camera() override {
        return renderer.camera;
    }

    std::optional<no::vector2<int>> pick_tile(no::vector2<int> pixel) override {
        return renderer.pick_tile(pixel);
    }

    // The renderer takes the light through a field, so it has to be set before draw() runs.
    void draw(no::vector3<float> light_position) override {
        renderer.light_position = light_position;
        renderer.draw();
    }

    void highlight(const std::vector<no::vector2<int>>& tiles, const no::vector4<float>& color) override {
        renderer.draw_tile_highlights(tiles, color);
    }

    void refresh_objects() override {
        renderer.refresh_objects();
    }

    void reload_shaders() override {
        renderer.load_shaders();
    }

private:
    world_renderer renderer;
};

// "screenshots/2026-12-15 14-05-09.png" beside the log pages, with a number added when that name
// is taken (two screenshots in one second).
std::filesystem::path screenshot_path() {
    const std::filesystem::path folder{ std::filesystem::path{ no::debug::log_path(0) }.parent_path() / "screenshots" };
    const std::time_t now{ std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) };
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream stamp;
    stamp << std::put_time(&local, "%Y-%m-%d %H-%M-%S");
    std::filesystem::path path{ folder / (stamp.str() + ".png") };
    // The second screenshot of a second gets " (2)" before the extension. The number stops at 99,
    // which bounds the search.
    for (int n{ 2 }; std::filesystem::exists(path) && n < 100; n++) {
        path = folder / (stamp.str() + " (" + std::to_string(n) + ").png");
    }
    return path;
}

}

std::unique_ptr<world_drawing> make_world_drawing(game_world& world) {
    return std::make_unique<rendered_world>(world);
}

// The order matters throughout: shared interface resources come before anything that uses them,
// the interface before the panels that refer to it, and the given packets last of all.
game_state::game_state(std::vector<std::string> early_packets)
    : session{ [](no::io_stream packet) { no::queue_send(server_socket(), std::move(packet)); } },
      drag_control{ mouse() },
      sounds{ no::audio() } {
    session.listen(messages);
    ui_camera.zoom = 2.0f;
    overlay_camera.zoom = 1.0f;
    // The chat log reads its font from these resources while it is being constructed.
    no::create_ui_resources();
    create_chat(*this, ui_camera);
    drawing = make_world_drawing(session.world);
    // Looking down at 30 degrees shows the ground around the player and the sky past it.
    drawing->camera().transform.rotation.x = 30.0f;
    drag_control.speed = { 0.2f, 0.2f };
    key_control.speed = { 2.0f, 2.0f };
    key_control.pitch_up = no::key::up;
    key_control.yaw_plus = no::key::left;
    key_control.pitch_down = no::key::down;
    key_control.yaw_minus = no::key::right;
    follow_control.offset = { 0.0f, 1.0f, 0.0f };
    interface = std::make_unique<hud>(*this, ui_camera);
    readouts = std::make_unique<hud_debug>(session, ui_camera);
    panels = std::make_unique<tab_panels>(*this, ui_camera, session, *interface);
    sounds.set_settings(stored_audio_settings());
    // Takes the session and the sound output by reference, so the destructor resets it while both
    // are still alive.
    world_sounds = std::make_unique<game_sounds>(session, sounds);
    panels->trade_completed_listeners.listen([this] { sounds.play(sound_effect::coin_jingle); });

    session.player_listeners.listen([this](int32_t player_id) { player_arrived(player_id); });
    session.chat_listeners.listen([](const chat_notice& notice) { add_chat_line(notice.sender, notice.text); });
    session.dialogue_listeners.listen([this](int32_t script_id) {
        open_dialogue(*this, ui_camera, script_id,
                      make_script_player(session.world, session.world.player_object_id, session.variables, session.quests));
        // Opening may leave no dialogue, so the result is checked before listening to it. The
        // chosen option goes back through the session.
        if (dialogue()) {
            dialogue()->option_listeners.listen([this](const int32_t& node_id) { session.choose_dialogue_option(node_id); });
        }
    });
    session.trade_open_listeners.listen([](int32_t partner) { MESSAGE("Trading with " << partner); });
    // The textures are made in draw_damage_numbers(), and the session only carries their ids, so
    // they are deleted here when it drops a number.
    session.damage_removed_listeners.listen([](const damage_number& number) { no::delete_texture(number.texture); });
    chat_send_listener = chat()->send_listeners.listen([this](const std::string& text) { session.chat(text); });

    // The ids from here on are kept because these listeners capture this and sit on the mouse,
    // keyboard, socket and window; the destructor has to remove each of them.
    cursor_listener = mouse().cursor.listen([this] { mouse().set_cursor(no::mouse::arrow_cursor); });
    press_listener = mouse().press.listen([this](const no::mouse::button& button) { on_press(button); });
    scroll_listener = mouse().scroll.listen([this](const int& steps) { on_scroll(steps); });
    key_listener = keyboard().press.listen([this](const no::key& key) { on_key(key); });
    disconnect_listener = no::socket_events(server_socket()).disconnect.listen([this](const int&) { connection_lost(); });
    // A window closed (or destroyed from outside) is not drawn again before the state ends.
    close_listener = window().close.listen([this] { closing = true; });

    // Only the exact value 1 turns measuring on. Otherwise the pointer stays null and draw() skips
    // the timing.
    if (no::platform::environment_variable("BRAKMOR_FRAME_STATISTICS") == "1") {
        statistics = std::make_unique<frame_statistics>();
        MESSAGE("Frame statistics every " << frame_statistics::frames_per_line << " frames");
    }
    window().set_clear_color({ 160.0f / 255.0f, 230.0f / 255.0f, 1.0f });
    MESSAGE("Waiting for the player");
    // Dispatched only now because a packet can set off any listener above, such as
    // player_arrived(), which needs the interface. The stream is a shallow copy over the string's
    // bytes, so the string has to outlive the dispatch.
    for (std::string& packet : early_packets) {
        no::io_stream view{ packet.data(), packet.size(), no::io_stream::construct_by::shallow_copy };
        messages.dispatch(view);
    }
}

// Takes things down roughly in reverse of the constructor. Whatever draws with the shared
// interface resources goes before they are destroyed at the end, and the panels go before the
// interface they refer to.
game_state::~game_state() {
    close_dialogue();
    // Numbers still on screen never reach the removal listener, so their textures are deleted
    // here. Clearing the list leaves no id of a deleted texture behind.
    for (const damage_number& number : session.damage_numbers) {
        no::delete_texture(number.texture);
    }
    session.damage_numbers.clear();
    menu.close();
    lost_button.reset();
    lost_message.reset();
    readouts.reset();
    world_sounds.reset();
    panels.reset();
    interface.reset();
    destroy_chat();
    mouse().cursor.ignore(cursor_listener);
    mouse().press.ignore(press_listener);
    mouse().scroll.ignore(scroll_listener);
    keyboard().press.ignore(key_listener);
    no::socket_events(server_socket()).disconnect.ignore(disconnect_listener);
    window().close.ignore(close_listener);
    drawing.reset();
    no::destroy_ui_resources();
}

// Runs whenever the session reports a player. An open menu and the debug path were made for the
// situation before the arrival, so both are dropped.
void game_state::player_arrived(int32_t player_id) {
    interface->start(player_id);
    if (character_object* character{ session.player_character() }) {
        character->stop_listeners.listen([this] {
            const no::vector2<int> tile{ session.player_tile() };
            MESSAGE("The player stands on tile (" << tile.x << ", " << tile.y << ")");
        });
    }
    menu.close();
    debug_path.clear();
}

// Messages come first so that the rest of the frame works with the newest state. The camera sizes
// follow at once, because even the message box is laid out from them.
void game_state::update() {
    receive_messages();
    const auto width = static_cast<float>(window().width());
    const auto height = static_cast<float>(window().height());
    for (no::ortho_camera* ortho : { &ui_camera, &overlay_camera }) {
        ortho->width = width;
        ortho->height = height;
    }
    no::perspective_camera& camera{ drawing->camera() };
    camera.width = width;
    camera.height = height;
    // Returning here also stops the world sounds, so the ambience silenced by connection_lost() is
    // not started again.
    if (lost) {
        layout_message_box();
        return;
    }
    // After session.update() this pointer is only tested for null, and the tile is asked from the
    // session again. Keep it that way, since the update can change the objects.
    const game_object* player{ session.player_object() };
    if (player) {
        // The focus rides half a unit above the ground the player stands on.
        follow_control.update(camera, { player->position.x, player->position.y + 0.5f, player->position.z });
        drag_control.update(camera);
        // The up and down arrows also walk through sent chat lines, so they must not tilt the
        // camera while the chat or a dialogue has the keyboard.
        if (!interface_takes_keyboard()) {
            key_control.update(camera, keyboard());
        }
    }
    if (session.update()) {
        drawing->refresh_objects();
    }
    // Runs after the session update, so footsteps are judged by the step counts of this frame.
    world_sounds->update();
    camera.update();
    if (player) {
        const no::vector2<int> tile{ session.player_tile() };
        readouts->set_fps(no::current_fps());
        readouts->set_debug_text("Tile: " + std::to_string(tile.x) + ", " + std::to_string(tile.y));
        readouts->update(tile);
    }
    update_chat();
    update_dialogue();
    panels->update();
}

// Draws in layers: the world, highlights, the interface, then the menu on top. Nothing is drawn
// after a close, before the player has an id, or while a capped window is hidden.
void game_state::draw() {
    if (closing) {
        return;
    }
    if (lost) {
        no::bind_shader(no::shared_ui().shader);
        no::set_shader_view_projection(ui_camera);
        no::ui_resources& ui{ no::shared_ui() };
        ui.color.set(no::vector4<float>{ 0.0f, 0.0f, 0.0f, 0.75f });
        no::bind_texture(ui.white_texture);
        const no::vector2<float> size{ ui_camera.size() };
        // The box is 340 by 100 and centred: in an 800 by 600 view its corner lies at (230, 250).
        no::set_shader_model(no::transform2{ size.x / 2.0f - 170.0f, size.y / 2.0f - 50.0f, 340.0f, 100.0f });
        ui.rectangle.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
        ui.rectangle.bind();
        ui.rectangle.draw();
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        lost_message->draw(ui.rectangle);
        // The button's face comes from the sprite sheet, so that has to be bound again after the
        // box and message were drawn.
        no::bind_texture(ui.sprites_texture);
        lost_button->draw();
        lost_button->draw_label();
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        return;
    }
    if (session.world.player_object_id == -1) {
        return;
    }
    // With no frame cap a hidden window is still drawn.
    if (no::frame_cap() > 0 && !window().is_visible()) {
        return;
    }
    // A player who died is out of the world until the server brings it back: the view stays where
    // it fell.
    if (const game_object* player{ session.player_object() }) {
        last_player_position = player->position;
    }
    // Measuring: the GPU finishes each part (a one-pixel read-back) before its time is taken.
    const auto close_part = [this](frame_statistics::part part) {
        // The read-back makes the CPU wait for the GPU, so frames that are not measured skip it.
        if (statistics) {
            no::read_pixel_at({ 0, 0 });
            statistics->close(part);
        }
    };
    if (statistics) {
        statistics->start_frame();
    }
    const no::vector2<int> mouse_position{ mouse().position() };
    // Mouse rows count from the top and the picker's from the bottom: in a window 600 high, row 10
    // becomes 590. The result is kept as a member for on_press() and open_context_menu().
    hovered_tile = drawing->pick_tile({ mouse_position.x, window().height() - mouse_position.y });
    close_part(frame_statistics::pick);
    window().clear();
    // The light hangs above the last known player position, so it stays put while the player is
    // out of the world.
    drawing->draw({ last_player_position.x, 32.0f, last_player_position.z });
    if (hovered_tile && !menu.is_open()) {
        drawing->highlight({ *hovered_tile }, hovered_color);
        // Holding 8 finds a path to the hovered tile again each frame. The last result stays
        // highlighted after the key is released, until another replaces it or a player arrives.
        if (keyboard().is_key_down(no::key::num_8) && !is_chat_typing()) {
            const no::vector2<int> from{ session.player_tile() };
            session.world.find_path(debug_path, from.x, from.y, hovered_tile->x, hovered_tile->y);
        }
    }
    if (!debug_path.empty()) {
        drawing->highlight(debug_path, path_color);
    }
    if (const character_object* character{ session.player_character() }; character && character->is_fishing()) {
        drawing->highlight({ character->fishing_tile }, fishing_color);
    }

    close_part(frame_statistics::world);

    no::ui_resources& ui{ no::shared_ui() };
    no::bind_shader(ui.shader);
    no::set_shader_view_projection(ui_camera);
    interface->draw();
    panels->draw();
    if (const character_object* character{ session.player_character() }) {
        const character_stat& life{ character->stats[stat_index::life] };
        readouts->draw(drawing->camera().transform.rotation.y, life.level, life.current);
    }
    draw_damage_numbers();
    draw_chat();
    draw_dialogue();
    // The menu has its own camera with zoom 1, while the rest of the interface uses zoom 2, so the
    // projection is set again before it is drawn.
    no::bind_shader(ui.shader);
    no::set_shader_view_projection(overlay_camera);
    menu.draw(overlay_camera.mouse_position(mouse()));
    close_part(frame_statistics::interface);
    if (statistics) {
        if (const auto line = statistics->end_frame()) {
            MESSAGE(*line);
        }
    }
    // The picture is taken at the end of the frame, when every layer is in it. The key only sets
    // the flag, so a request made while nothing is drawn waits for the next full frame.
    if (screenshot_requested) {
        screenshot_requested = false;
        take_screenshot();
    }
}

// Draws each number above its target as a red plate, a black shadow and white text, all fading
// with the number's alpha.
void game_state::draw_damage_numbers() {
    no::ui_resources& ui{ no::shared_ui() };
    const no::perspective_camera& camera{ drawing->camera() };
    for (damage_number& number : session.damage_numbers) {
        // A texture of -1 means none has been made yet. It is made on the first draw and stored in
        // the session's own entry, so later frames reuse it.
        if (number.texture == -1) {
            number.texture = no::create_texture(ui.font_10.render(std::to_string(number.damage), 0xFFFFFF));
        }
        const game_object* target{ session.world.objects.get_object(number.target) };
        // The number stays in the list when its target is gone or it has faded out; removing it is
        // left to the session.
        if (!target || number.alpha <= 0.0f) {
            continue;
        }
        const no::vector3<float> head{ target->position.x, target->position.y + 2.0f, target->position.z };
        const no::vector2<float> screen{ camera.world_to_screen(head) };
        const no::vector2<int> size{ no::texture_size(number.texture) };
        // The projected point is in window pixels, while the interface camera draws at zoom 2:
        // pixel 640 becomes 320. Subtracting the lift moves the number up, as y grows downwards.
        const float x{ screen.x / ui_camera.zoom };
        const float y{ screen.y / ui_camera.zoom - number.lift() };
        const float w{ static_cast<float>(size.x) };
        const float h{ static_cast<float>(size.y) };
        ui.rectangle.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
        ui.rectangle.bind();
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 0.75f * number.alpha });
        no::bind_texture(ui.red_texture);
        no::set_shader_model(no::transform2{ x - 2.0f, y - 2.0f, w + 2.0f, h });
        ui.rectangle.draw();
        no::bind_texture(number.texture);
        ui.color.set(no::vector4<float>{ 0.0f, 0.0f, 0.0f, number.alpha });
        no::set_shader_model(no::transform2{ x + 1.0f, y + 1.0f, w, h });
        ui.rectangle.draw();
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, number.alpha });
        no::set_shader_model(no::transform2{ x, y, w, h });
        ui.rectangle.draw();
    }
    // The colour is shared by everything drawn with this shader, so it goes back to opaque white
    // for the chat and dialogue that follow.
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
}

// A left click goes to the topmost taker: menu, then interface, panels and dialogue, then the chat
// line, and only then the ground. Without a player, or after the connection is lost, clicks do
// nothing here.
void game_state::on_press(no::mouse::button button) {
    if (lost || !session.player_object()) {
        return;
    }
    const no::vector2<float> overlay_point{ overlay_camera.mouse_position(mouse()) };
    const no::vector2<float> ui_point{ ui_camera.mouse_position(mouse()) };
    switch (button) {
    case no::mouse::button::left: {
        // Worked out before the menu handles the click, so that a click inside the menu which hits
        // no entry is still swallowed and does not start a walk.
        const bool over_menu{ menu.is_open() && menu.menu()->contains(overlay_point) };
        if (menu.is_open()) {
            if (menu.click(overlay_point)) {
                sounds.play(sound_effect::ui_click);
                return;
            }
        }
        if (over_menu || interface->takes_click(ui_point) || panels->takes_click(ui_point) || (dialogue() && dialogue()->is_hovered())) {
            sounds.play(sound_effect::ui_click);
            return;
        }
        if (chat() && chat()->input_line.is_hovered()) {
            return;
        }
        if (hovered_tile) {
            MESSAGE("Walking to tile (" << hovered_tile->x << ", " << hovered_tile->y << ")");
            // Walking away ends a conversation; the server ends its side on the same walk.
            close_dialogue();
            session.walk_to(*hovered_tile);
        }
        break;
    }
    case no::mouse::button::right:
        open_context_menu();
        break;
    default:
        break;
    }
}

// The panels add their entries first. Entries for the world come only when the pointer is over
// neither the interface nor a panel and a tile was picked, so a click on a panel does not offer
// what lies behind it.
void game_state::open_context_menu() {
    menu.open(overlay_camera.mouse_position(mouse()), overlay_camera.size().x);
    const menu_adder add{ [this](std::string text, std::function<void()> action) { menu.add_entry(text, std::move(action)); } };
    const no::vector2<float> ui_point{ ui_camera.mouse_position(mouse()) };
    panels->add_entries(ui_point, add);
    if (!interface->takes_click(ui_point) && !panels->takes_click(ui_point) && hovered_tile) {
        add_world_entries(session, *hovered_tile, add);
    }
    menu.finish();
    // There may be no menu left after finish(), so it is checked before its entries are joined for
    // the log.
    if (const context_menu* opened{ menu.menu() }) {
        std::string texts;
        for (const menu_entry& entry : opened->entries) {
            texts += (texts.empty() ? "" : " | ") + entry.text;
        }
        MESSAGE("Menu: " << texts);
    }
}

void game_state::on_scroll(int steps) {
    no::perspective_camera& camera{ drawing->camera() };
    // Positive steps bring the camera closer, and the distance stays between min_zoom and
    // max_zoom.
    camera.distance = std::clamp(camera.distance - static_cast<float>(steps), min_zoom, max_zoom);
}

// Keys pressed while typing belong to the chat, so writing an "m" does not mute the sound.
void game_state::on_key(no::key key) {
    if (is_chat_typing()) {
        return;
    }
    switch (key) {
    case no::key::num_7:
        drawing->reload_shaders();
        break;
    case no::key::f12:
        screenshot_requested = true;
        break;
    case no::key::m:
        sounds.toggle_mute();
        store_audio_settings(sounds.settings());
        MESSAGE("Sound " << (sounds.settings().muted ? "muted" : "on"));
        add_chat_line("", sounds.settings().muted ? "Sound off. Press M to turn it on." : "Sound on.");
        break;
    case no::key::minus:
    case no::key::subtract:
        change_volume(-1);
        break;
    case no::key::equals:
    case no::key::add:
        change_volume(1);
        break;
    default:
        break;
    }
}

// Works on a copy of the settings, then applies and stores it, so the new volume outlasts this
// state. Turning the volume down leaves a mute in place, and the chat line then says how to end
// it.
void game_state::change_volume(int steps) {
    audio_settings settings{ sounds.settings() };
    settings.master = volume_after_steps(settings.master, steps);
    if (steps > 0) {
        settings.muted = false; // turning it up is meant to be heard
    }
    sounds.set_settings(settings);
    store_audio_settings(settings);
    // Rounds to the nearest percent: 0.456 shows as 46, where a plain cast would give 45.
    const int percent{ static_cast<int>(std::lround(settings.master * 100.0f)) };
    MESSAGE("Volume " << percent << "%");
    add_chat_line("", settings.muted ? "Volume " + std::to_string(percent) + "%. Sound is off: press M to turn it on."
                                     : "Volume " + std::to_string(percent) + "%.");
}

void game_state::take_screenshot() {
    const no::surface image{ no::read_pixels({ 0, 0 }, window().size()) };
    const std::filesystem::path path{ screenshot_path() };
    std::error_code error;
    // A folder that already exists is not an error, so the error code is tested and not the
    // returned bool.
    std::filesystem::create_directories(path.parent_path(), error);
    if (!error && no::save_png(image, path.string())) {
        MESSAGE("Screenshot saved to " << path.string());
        add_chat_line("", "Screenshot saved: " + path.filename().string());
    } else {
        WARNING("Could not save the screenshot " << path.string());
        add_chat_line("", "Could not save the screenshot.");
    }
}

// ---- lost connection ----

void game_state::connection_lost() {
    if (lost) {
        return;
    }
    WARNING("The connection to the server was lost");
    lost = true;
    sounds.set_ambience(ambience::none);
    menu.close();
    close_dialogue();
    no::ui_resources& ui{ no::shared_ui() };
    lost_message = std::make_unique<no::text_view>(*this, ui_camera);
    lost_message->set_text(ui.font_14, "The connection to the server was lost.");
    lost_button = std::make_unique<no::button>(*this, ui_camera);
    lost_button->label.set_text(ui.font_14, "Back to login");
    lost_button->color_uniform = ui.color;
    lost_button->set_tex_coords(0.0f, 400.0f / sheet_size, 192.0f / sheet_size, 32.0f / sheet_size);
    lost_button->click.listen([this] {
        sounds.play(sound_effect::ui_click);
        back_to_login();
    });
    layout_message_box();
}

// Called on each update while the connection is lost, so the box follows the window size. In a 400
// by 300 view a message 200 wide lands at (100, 114) and the button at (136, 154).
void game_state::layout_message_box() {
    if (!lost_message || !lost_button) {
        return;
    }
    const no::vector2<float> size{ ui_camera.size() };
    lost_message->placement.position = { std::round(size.x / 2.0f - lost_message->placement.scale.x / 2.0f), std::round(size.y / 2.0f - 36.0f) };
    lost_button->placement = { std::round(size.x / 2.0f - 64.0f), std::round(size.y / 2.0f + 4.0f), 128.0f, 28.0f };
    lost_button->update();
}

void game_state::back_to_login() {
    // On failure the state stays and the button can be pressed again. The new text has another
    // width, so the box is laid out once more.
    if (!reconnect_to_server()) {
        lost_message->set_text(no::shared_ui().font_14, "The server cannot be reached. Try again later.");
        layout_message_box();
        return;
    }
    change_state<lobby_state>();
}
