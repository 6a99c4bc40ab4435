#include "game/definitions.hpp"
#include "no/audio.hpp"
#include "no/debug.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"
#include "client/client_options.hpp"
#include "client/client_state.hpp"
#include "client/updater.hpp"

#include <cstdio>
#include <memory>
#include <string>

// Registered during static initialisation, run when main emits startup_event.
static const int definition_loader{ no::startup_event().listen([] { load_game_definitions(); }) };

// The client's start-up and shut-down. Definition loaders register on startup_event during static
// initialisation and run when main emits it, before any window exists.
//
// Exit codes: 0 for an ordinary end (and --help), 1 when there is no window to play in, 2 for a
// command line the client does not understand.
int main(int argc, char** argv) {
    no::platform::set_arguments(argc, argv);
    if (const auto verdict = client_options::check_command_line(no::platform::arguments(),
                                                                no::platform::environment_variable(client_options::frame_cap.environment_variable))) {
        std::fputs(verdict->output.c_str(), stdout);
        std::fputs(verdict->errors.c_str(), stderr);
        return verdict->exit_code;
    }
    // The assets live beside the executable; config.data and the log stay in the working folder.
    no::set_asset_path(no::platform::program_folder() + "assets");
    no::startup_event().emit();

    if (no::has_flag(client_options::no_window)) {
        return 0;
    }
    // Every screen draws with OpenGL: without a context there is nothing to show, so the client
    // says why and ends before any state exists.
    auto window = std::make_unique<no::window>("Brakmor", 800, 600, 4, true);
    if (!window->has_context()) {
        const std::string reason{ "Brakmor cannot start without a window. " + window->failure_reason() };
        CRITICAL(reason);
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    if (const int cap{ client_options::frame_cap_setting() }; cap > 0) {
        no::set_frame_cap(cap);
        MESSAGE("At most " << cap << " frames a second");
    }
    no::create_audio_endpoint({});
    no::start_network();
    no::create_state(std::move(window), [] { return new updater_state(); });
    no::run_loop();

    // Normally nothing is left by now; stop_all_states also stops networking and releases audio.
    no::stop_all_states();
    return client_exit_status();
}
