// The dialogue box and the chat log on their own, in a window, for trying them and for screenshots.
// A character holding a few items talks through a script; chat lines typed are echoed into the log.
// Usage: interface_preview [SCRIPT_ID] [--screenshot OUTPUT.png] [--frames N] [--demo]
//   SCRIPT_ID     the script to open (default 3, Fisherman Oswin); F1 opens it again after it ended
//   --screenshot  writes the frame drawn after N updates (default 30) to a PNG and exits
//   --demo        fills the log with sample lines and leaves a half-typed chat line focused

#include "client/interface/chat_log.hpp"
#include "client/interface/dialogue_box.hpp"
#include "game/definitions.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "no/debug.hpp"
#include "no/gl.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/window.hpp"

#include <cstdlib>
#include <string>

namespace {

// An option counts only when something follows it: the loop stops one short of the end, so a name
// in last place gives an empty string, just as a missing one does. The first match wins.
std::string option_value(const std::string& name) {
    const auto arguments = no::platform::arguments();
    for (std::size_t i{ 0 }; i + 1 < arguments.size(); i++) {
        if (arguments[i] == name) {
            return arguments[i + 1];
        }
    }
    return {};
}

// Only the first argument is looked at, and one starting with '-' is taken as an option, so
// "--demo 5" still opens script 3. Text that is not a number becomes 0 through atoi.
int32_t script_argument() {
    const auto arguments = no::platform::arguments();
    if (arguments.size() > 1 && !arguments[1].empty() && arguments[1][0] != '-') {
        return std::atoi(arguments[1].c_str());
    }
    return 3;
}

// Owns the small world the two widgets need: a player object, its variables and its quests. The
// constructor sets the scene, update() and draw() run it, and a screenshot ends it through stop().
class interface_state : public no::program_state {
public:
    interface_state() {
        no::create_ui_resources();
        camera.zoom = 2.0f;
        window().set_clear_color({ 0.35f, 0.45f, 0.35f });
        world.name = "main";
        player_id = world.objects.add_object(1);
        if (character_object* character{ world.objects.find_character(player_id) }) {
            // By the ids the scripts use, 25 coins and three single trout: enough for Oswin's
            // handover and for a ferry crossing at 5 coins. The list's elements are const, hence
            // the copy for add().
            for (const item_instance item : { item_instance{ 0, 25 }, item_instance{ 10, 1 }, item_instance{ 10, 1 }, item_instance{ 10, 1 } }) {
                item_instance given{ item };
                character->inventory.add(given);
            }
        }
        script_id = script_argument();
        create_chat(*this, camera);
        chat()->send_listeners.listen([](const std::string& text) { add_chat_line("You", text); });
        add_chat_line("", "Welcome to Brakmor.");
        if (no::platform::has_argument("--demo")) {
            add_chat_line("Ann", "Has anyone seen Oswin? He was by the lake this morning, mending his nets and muttering about trout.");
            add_chat_line("Bertil", "East of the village, follow the road.");
            add_chat_line("", "Fisherman Oswin has no quarrel with you.");
            chat()->input_line.set_text("On my way, thanks");
            chat()->input_line.focus();
        }
        open();
        key_listener = keyboard().press.listen([this](const no::key& key) {
            // F1 is ignored while a dialogue is open, so a running talk is not restarted halfway.
            if (key == no::key::f1 && !dialogue()) {
                open();
            }
        });
        screenshot_path = option_value("--screenshot");
        if (const std::string frames{ option_value("--frames") }; !frames.empty()) {
            screenshot_after = std::atoi(frames.c_str());
        }
    }

    ~interface_state() override {
        // The key listener captures this and has to go before the state does. Dialogue and chat
        // are closed while the shared UI resources still exist, since those were created before
        // them.
        keyboard().press.ignore(key_listener);
        close_dialogue();
        destroy_chat();
        no::destroy_ui_resources();
    }

    void update() override {
        camera.width = static_cast<float>(window().width());
        camera.height = static_cast<float>(window().height());
        update_dialogue();
        update_chat();
        updates++;
    }

    void draw() override {
        no::bind_shader(no::shared_ui().shader);
        no::set_shader_view_projection(camera);
        draw_chat();
        draw_dialogue();
        // Checked after both widgets are drawn, so the picture holds them. screenshot_taken keeps
        // it to one file should another frame be drawn after stop().
        if (!screenshot_path.empty() && updates >= screenshot_after && !screenshot_taken) {
            screenshot_taken = true;
            const no::surface image{ no::read_pixels({ 0, 0 }, window().size()) };
            if (!no::save_png(image, screenshot_path)) {
                exit_code = 1;
            }
            stop();
        }
    }

    // Static, so main can read it after stop_all_states() without needing the state object.
    static inline int exit_code{ 0 };

private:
    void open() {
        open_dialogue(*this, camera, script_id, make_script_player(world, player_id, variables, quests));
        // Opening can leave no dialogue, so the listener is added only if there is one, and anew
        // on each opening.
        if (dialogue()) {
            dialogue()->option_listeners.listen([](const int32_t& node) { MESSAGE("Chose node " << node); });
        }
    }

    no::ortho_camera camera;
    world_state world;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    int32_t player_id{ -1 };
    int32_t script_id{ 3 };
    int key_listener{ -1 };
    int updates{ 0 };
    std::string screenshot_path;
    int screenshot_after{ 30 };
    bool screenshot_taken{ false };
};

}

int main(int argc, char** argv) {
    // Arguments and definitions come first: the state's constructor already reads the command line
    // and adds an object and items by id.
    no::platform::set_arguments(argc, argv);
    no::set_asset_path("assets");
    load_game_definitions();
    no::create_state<interface_state>("Interface preview", 800, 600, 1, false);
    no::run_loop();
    no::stop_all_states();
    return interface_state::exit_code;
}
