#pragma once

// The state of play. The login screen creates it after join_game was sent; it waits for the
// server's own_character ("Waiting for the player") and then is the game: the world "main" around
// the player (game_session applies the server's messages to it), the world's picture, the camera
// that follows the player, the HUD, the context menu, the chat and the dialogue box.
//
// Input: a left click on the world walks to the hovered tile (unless the panel, an open menu or the
// dialogue takes it), the right button opens the context menu, the middle button turns the camera
// (so do the arrow keys), the wheel zooms between 4 and 12, key 7 reloads the world's shaders, key
// 8 held previews the path to the hovered tile, F12 writes a screenshot, M mutes and unmutes the
// sound, - and + (or = and the keypad's) turn the volume down and up in tenths (both stored with
// the settings of config.data and said in the chat).
//
// Sound: game_sounds plays the world (steps, combat, fishing, the region's ambience); the state
// clicks for the presses its interface takes (buttons, panels, the context menu) and jingles coins
// when a trade completes.
//
// With BRAKMOR_FRAME_STATISTICS=1 the draw is timed in parts and the medians are logged now and
// then (client/frame_statistics.hpp); the GPU then finishes each part, which costs frame rate.
//
// When the server connection drops, a message box says so; its button connects again and goes
// back to the login screen.

#include "client/client_state.hpp"
#include "client/frame_statistics.hpp"
#include "client/game_session.hpp"
#include "client/game_sounds.hpp"
#include "client/sound_effects.hpp"
#include "client/interface/context_menu.hpp"
#include "client/interface/hud.hpp"
#include "client/interface/tab_panels.hpp"
#include "game/message_dispatcher.hpp"
#include "no/camera.hpp"
#include "no/ui.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the game state needs from whatever draws the world: its camera, the pick pass, the world
// pass, tile outlines, and the hooks for a moved window and reloaded shaders.
class world_drawing {
public:
    virtual ~world_drawing() = default;
    virtual no::perspective_camera& camera() = 0;
    // Runs the pick pass and reads the tile under the window pixel (origin bottom left).
    virtual std::optional<no::vector2<int>> pick_tile(no::vector2<int> pixel) = 0;
    // The caller cleared the frame.
    virtual void draw(no::vector3<float> light_position) = 0;
    virtual void highlight(const std::vector<no::vector2<int>>& tiles, const no::vector4<float>& color) = 0;
    virtual void refresh_objects() = 0;
    virtual void reload_shaders() = 0;
};

std::unique_ptr<world_drawing> make_world_drawing(game_world& world);

class game_state : public client_state {
public:
    static constexpr float min_zoom{ 4.0f };
    static constexpr float max_zoom{ 12.0f };

    // The packets the login screen received after the accepted login are handled first.
    explicit game_state(std::vector<std::string> early_packets = {});
    ~game_state() override;

    void update() override;
    void draw() override;

    const game_world& game() const { return session.world; }
    game_session& play() { return session; }
    std::optional<no::vector2<int>> hovered() const { return hovered_tile; }

private:
    void on_press(no::mouse::button button);
    void on_key(no::key key);
    void on_scroll(int steps);
    void open_context_menu();
    void player_arrived(int32_t player_id);
    void draw_damage_numbers();
    void take_screenshot();
    // Turns the master volume by tenths, stores it and says it in the chat.
    void change_volume(int steps);
    void connection_lost();
    void back_to_login();
    void layout_message_box();

    game_session session;
    no::ortho_camera ui_camera;
    no::ortho_camera overlay_camera;
    std::unique_ptr<world_drawing> drawing;
    no::drag_controller drag_control;
    no::key_controller key_control;
    no::follow_controller follow_control;
    std::unique_ptr<hud> interface;
    std::unique_ptr<hud_debug> readouts;
    std::unique_ptr<tab_panels> panels;
    sound_effects sounds;
    std::unique_ptr<game_sounds> world_sounds;
    menu_view menu;
    std::optional<no::vector2<int>> hovered_tile;
    std::vector<no::vector2<int>> debug_path;
    no::vector3<float> last_player_position;
    bool screenshot_requested{ false };
    std::unique_ptr<frame_statistics> statistics; // null unless asked for

    int cursor_listener{ -1 };
    int press_listener{ -1 };
    int scroll_listener{ -1 };
    int key_listener{ -1 };
    int disconnect_listener{ -1 };
    int chat_send_listener{ -1 };
    int close_listener{ -1 };
    bool closing{ false };

    // The lost connection's message box.
    bool lost{ false };
    std::unique_ptr<no::text_view> lost_message;
    std::unique_ptr<no::button> lost_button;
};
