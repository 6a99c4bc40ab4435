#pragma once

// The login screen: user name, masked password, Login button, "Remember username" toggle and a
// status line. Login sends the credentials and waits for the server's verdict ("Logging in...",
// Login and Enter disabled meanwhile); an accepted login sends join_game once and hands the
// connection over to the game state, with every packet that arrived after the acceptance. Tab
// moves the focus to the other field and Enter in either field logs in like the button. The
// password is sent and never logged.
//
// The form is laid out in the design area of the start screens (client/start_screen.hpp) at the
// window's interface scale, on a dark panel over the painted backdrop, the game's name above it and
// the client's version in the corner. A closed or refused connection shows "Connection lost" or
// "Cannot reach the server at HOST:PORT" with a Retry button that opens a new connection; so does
// the server's refusal after too many failed logins, which it sends before it closes.
//
// config.data (working folder): byte 0 the remember flag (0 or 1, any non-zero reads as on); when
// on, a 4-byte little-endian length and the user name's bytes follow. Then the sound settings
// (read_audio_settings) and whatever a newer client stored after them, kept as it is. A file that
// ends early keeps the defaults of what is missing, so files of older clients read as before and
// older clients read ours. Written at every Login and when the sound settings change.

#include "no/camera.hpp"
#include "client/client_state.hpp"
#include "client/start_screen.hpp"
#include "client/sound_effects.hpp"
#include "game/protocol.hpp"
#include "no/gl.hpp"
#include "no/ui.hpp"

#include <memory>
#include <string>
#include <vector>

constexpr const char* remembered_name_file{ "config.data" };

struct remembered_name {
    bool remember{ false };
    std::string name;
    audio_settings audio;
    std::string newer_fields; // bytes after the sound settings
};

// A missing or empty file gives {false, ""}; a damaged length gives the flag with an empty name
// (and default sound settings, since nothing after it can be found).
remembered_name read_remembered_name(const std::string& bytes);
std::string write_remembered_name(const remembered_name& remembered);

// The sound settings of config.data, and storing them there with the rest of the file kept.
audio_settings stored_audio_settings();
void store_audio_settings(const audio_settings& settings);

// The user names of the developer shortcut keys 5 and 6: the options --dev-user-5 / --dev-user-6
// or the environment variables BRAKMOR_DEV_USER_5 / BRAKMOR_DEV_USER_6.
std::string developer_user_name(int key_digit);

class lobby_state : public client_state {
public:
    lobby_state();
    ~lobby_state() override;

    void update() override;
    void draw() override;

private:
    void login_click();
    void toggle_click();
    void retry_click();
    void login_answered(const to_client::login_result& result);
    void connection_lost();
    void handle_key(no::key key);
    void set_remember(bool on);
    void layout();
    void set_status(const std::string& text);

    // What the screen shows that may change between input events (the server's answers, the
    // buttons' hover fades): the screen draws only on change, so a difference asks for a redraw.
    struct appearance {
        std::string status;
        std::string name_shown;
        std::string password_shown;
        bool connected{ false };
        bool pending{ false };
        bool remember{ false };
        float fades[3]{};
        float frames[6]{};
        bool operator==(const appearance&) const = default;
    };
    appearance current_appearance() const;
    appearance drawn;

    int keyboard_listener{ -1 };
    int disconnect_listener{ -1 };
    int close_listener{ -1 };
    bool closing{ false };
    no::ortho_camera camera;
    start_screen_fonts fonts;
    start_screen_art art;
    screen_frame frame;
    no::transform2 panel;
    bool fonts_changed{ true };
    int button_texture{ -1 };
    no::text_view game_title{ *this, camera };
    no::text_view title_label{ *this, camera };
    no::button login_button{ *this, camera };
    no::button retry_button{ *this, camera };
    no::rectangle quad;
    no::text_view status_label{ *this, camera };
    no::text_view version_label{ *this, camera };
    std::string status;
    no::input_field username_field{ *this, camera, fonts.text };
    no::input_field password_field{ *this, camera, fonts.text };
    int field_texture{ -1 };
    no::button remember_button{ *this, camera };
    bool remember{ false };
    bool pending{ false };   // a login was sent and its answer has not come
    bool connected{ true };
    bool tab_pressed{ false };
    sound_effects sounds;
    // The packets that arrived after the accepted login, for the game state.
    std::shared_ptr<std::vector<std::string>> handed_over;
};
