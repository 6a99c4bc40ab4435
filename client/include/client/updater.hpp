#pragma once

// The self-updater: the first screen. It sends the client version and whether the asset folder is
// missing; on the current version it removes "brakmor.old" and goes on to the login screen,
// otherwise it receives the update's files chunk by chunk and restarts the program when the
// announced number of files has arrived.
//
// The files themselves are checked, written and installed by update_receiver (update_receiver.hpp).

#include "client/client_state.hpp"
#include "client/start_screen.hpp"
#include "client/update_receiver.hpp"
#include "no/platform.hpp"
#include "game/protocol.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace no {
class io_stream;
}

// The publisher keys an update's manifest may be signed by (raw Ed25519 public keys, 32 bytes): the
// option "--publisher-key HEX[,HEX...]" or the environment variable BRAKMOR_PUBLISHER_KEY, which
// replace the list built into the client (for dev servers and tests), else that list. Empty when
// the setting is not a list of 64-digit hexadecimal keys (nothing then verifies).
std::vector<std::string> publisher_public_keys();

// Milliseconds without a file message after which the update fails: 11000, or the option
// "--update-timeout-ms" / the environment variable BRAKMOR_UPDATE_TIMEOUT_MS (for tests).
int64_t update_timeout_milliseconds();

// The first screen: a status line and a progress bar over the backdrop ("Checking for updates...",
// "Downloading N of M files" with the bytes and the percentage, "Installing...", "Restarting...").
// A failure says what went wrong in words, with Retry (a new connection, a new receiver, the
// version check again) and Quit (the reason logged and on standard error, exit status 1).
class updater_state : public client_state {
public:
    enum class phase { checking, downloading, installing, restarting, failed };

    updater_state();
    ~updater_state() override;

    void update() override;
    void draw() override;

private:
    void newest_version_known(const to_client::newest_version& newest);
    void chunk_received(const to_client::update_file_chunk& chunk);
    void check_version();
    void fail(const std::string& headline, const std::string& detail);
    void retry();
    void quit();
    void layout();

    update_receiver receiver;
    no::timer timeout;
    int64_t timeout_limit{ 11000 };
    phase current{ phase::checking };
    bool waiting{ true };
    std::string headline;
    std::string detail;
    int disconnect_listener{ -1 };
    int key_listener{ -1 };
    int close_listener{ -1 };
    bool closing{ false };
    bool quit_at_once{ false };
    bool fonts_changed{ true };

    // What is drawn; only with an OpenGL context (a window on a display).
    struct screen {
        explicit screen(no::program_state& state)
            : art{ true }, title_label{ state, camera }, status_label{ state, camera }, detail_label{ state, camera }, version_label{ state, camera },
              retry_button{ state, camera }, quit_button{ state, camera } {}
        no::ortho_camera camera;
        start_screen_fonts fonts;
        start_screen_art art;
        screen_frame frame;
        no::transform2 panel;
        no::transform2 bar;
        no::text_view title_label;
        no::text_view status_label;
        no::text_view detail_label;
        no::text_view version_label;
        no::button retry_button;
        no::button quit_button;
    };
    std::unique_ptr<screen> view;
};
