#include "game/definitions.hpp"
#include "no/audio.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/socket.hpp"
#include "client/client_options.hpp"
#include "client/updater.hpp"

// Registered during static initialisation, run when main emits startup_event.
static const int definition_loader{ no::startup_event().listen([] { load_game_definitions(); }) };

// The client's start-up and shut-down. Definition loaders register on startup_event during static
// initialisation and run when main emits it, before any window exists.
int main(int argc, char** argv) {
    no::platform::set_arguments(argc, argv);
    // The assets live beside the executable; config.data and the log stay in the working folder.
    no::set_asset_path(no::platform::program_folder() + "assets");
    no::startup_event().emit();

    no::create_audio_endpoint({});
    no::start_network();

    if (!no::has_flag(client_options::no_window)) {
        no::create_state<updater_state>("Brakmor", 800, 600, 4, true);
    }
    no::run_loop();

    // Normally nothing is left by now; stop_all_states also stops networking and releases audio.
    no::stop_all_states();
    return 0;
}
