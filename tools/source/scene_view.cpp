// Opens the generated world with the game's world renderer, looks at it from a camera and writes a
// screenshot: for looking at the world as a player would, and for the notes.
//
// Usage, from the folder that holds "assets":
//   scene_view OUT.png [--view village|lake|camp|field|characters] [--at X Z] [--yaw DEG]
//                      [--pitch DEG] [--distance D] [--light R G B] [--size WIDTH HEIGHT]
//                      [--frames N] [--pick OUT.png]
// --at focuses the camera on a world tile, --view picks one of the prepared views (their own
// focus, angle and light; the other options then adjust them). "characters" lines up a villager
// in every equipment combination and mesh variant at the spawn. --pick also writes the pick pass.

#include "client/render/world_renderer.hpp"
#include "game/definitions.hpp"
#include "no/debug.hpp"
#include "no/gl.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns the `count` words after the first argument equal to `name`. The loop bound keeps the
// copied range inside the list: with 5 arguments and a count of 2, i stops at 2, so the last words
// taken are 3 and 4. An option with too few words after it counts as absent and gives an empty
// result.
std::vector<std::string> option_values(const std::string& name, std::size_t count) {
    const auto arguments = no::platform::arguments();
    for (std::size_t i{ 0 }; i + count < arguments.size(); i++) {
        if (arguments[i] == name) {
            return { arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     arguments.begin() + static_cast<std::ptrdiff_t>(i + count) + 1 };
        }
    }
    return {};
}

// An absent option gives the fallback, by default an empty string, which number() in turn replaces
// with its own fallback.
std::string option_value(const std::string& name, const std::string& fallback = {}) {
    const auto values = option_values(name, 1);
    return values.empty() ? fallback : values[0];
}

// strtof leaves `end` at the start of the text when it can read no number, so "" and "abc" give
// the fallback, while "12px" gives 12.
float number(const std::string& text, float fallback) {
    char* end{ nullptr };
    const float value{ std::strtof(text.c_str(), &end) };
    return end != text.c_str() ? value : fallback;
}

struct view_setup {
    // A point on the ground: y here holds the world's z.
    no::vector2<float> focus{ 100.5f, 100.5f };
    float yaw{ 20.0f };
    float pitch{ 32.0f };
    float distance{ 16.0f };
    no::vector3<float> light{ 1.0f, 1.0f, 1.0f };
    std::string focus_object; // an object definition's name: the view looks at its first object
};

// The defaults of view_setup are the village view, so "village" and any unknown name come back
// unchanged, and the other branches set only what differs.
view_setup prepared_view(const std::string& name) {
    view_setup view;
    if (name == "lake") {
        view.focus = { 152.0f, 101.0f };
        view.yaw = -70.0f;
        view.pitch = 24.0f;
        view.distance = 30.0f;
        view.light = { 1.0f, 0.66f, 0.48f };
    } else if (name == "camp") {
        // Only the name is stored here, since objects are not loaded yet; the constructor turns it
        // into a focus. If nothing matches, the default focus stays.
        view.focus_object = "Campfire";
        view.yaw = 30.0f;
        view.pitch = 34.0f;
        view.distance = 15.0f;
    } else if (name == "field") {
        view.focus = { 70.0f, 100.0f };
        view.yaw = -40.0f;
        view.pitch = 28.0f;
        view.distance = 22.0f;
    } else if (name == "characters") {
        view.focus = { 100.5f, 101.2f };
        view.yaw = 0.0f;
        view.pitch = 14.0f;
        view.distance = 6.5f;
    }
    return view;
}

// Matches the exact name and returns the first hit, or -1, which callers must check for.
int find_item(const std::string& name) {
    for (const auto& definition : find_item_definitions(1)) {
        if (definition.name == name) {
            return definition.id;
        }
    }
    return -1;
}

// The constructor settles the view and loads the world around it, then draw() counts frames until
// it writes the image and stops the state.
class scene_state : public no::program_state {
public:
    scene_state() {
        window().set_clear_color({ 0.0f, 0.0f, 0.0f });
        const std::string view_name{ option_value("--view", "village") };
        setup = prepared_view(view_name);
        if (const auto at = option_values("--at", 2); !at.empty()) {
            // Adding a half moves the focus to the middle of the tile: `--at 100 100` looks at
            // 100.5, 100.5.
            setup.focus = { number(at[0], setup.focus.x) + 0.5f, number(at[1], setup.focus.y) + 0.5f };
            // Without this, the object search below would replace the focus just given by --at.
            setup.focus_object.clear();
        }
        // The prepared view's own value is the fallback, so an option left out or unreadable keeps
        // it.
        setup.yaw = number(option_value("--yaw"), setup.yaw);
        setup.pitch = number(option_value("--pitch"), setup.pitch);
        setup.distance = number(option_value("--distance"), setup.distance);
        if (const auto light = option_values("--light", 3); !light.empty()) {
            setup.light = { number(light[0], 1.0f), number(light[1], 1.0f), number(light[2], 1.0f) };
        }
        frames = static_cast<int>(number(option_value("--frames"), 12.0f));
        pick_output = option_value("--pick");

        load_game_definitions();
        world.name = "main";
        world.objects.load();
        if (!setup.focus_object.empty()) {
            for (const auto& object : world.objects.objects) {
                // The id is tested first, so definition() is not called on entries with a negative
                // instance_id. The first match wins.
                if (object.instance_id >= 0 && object.definition().name == setup.focus_object) {
                    setup.focus = { object.position.x, object.position.z };
                    break;
                }
            }
        }
        // The focus must be final by now, because it decides which part of the world is loaded.
        world.grid.shift_to(static_cast<int>(setup.focus.x), static_cast<int>(setup.focus.y));
        world.grid.load_window(world.grid.chunks[0].x / chunk_size + 1, world.grid.chunks[0].y / chunk_size + 1);
        renderer = std::make_unique<world_renderer>(world);
        if (view_name == "characters") {
            // Needs the loaded grid, as each character is placed at its tile's walk height.
            line_up_characters();
        }
    }

    ~scene_state() override {
        // Drops the renderer while the world it was built from still exists.
        renderer.reset();
    }

    void update() override {}

    void draw() override {
        auto& camera = renderer->camera;
        camera.width = static_cast<float>(window().width());
        camera.height = static_cast<float>(window().height());
        const auto& grid = world.grid;
        const int tx{ static_cast<int>(setup.focus.x) };
        const int tz{ static_cast<int>(setup.focus.y) };
        camera.transform.position = { setup.focus.x, grid.walk_height(tx, tz) + 1.0f, setup.focus.y };
        camera.transform.rotation = { setup.pitch, setup.yaw, 0.0f };
        camera.distance = setup.distance;
        camera.update();
        renderer->light_position = { setup.focus.x, 32.0f, setup.focus.y };
        renderer->light_color = setup.light;

        // Counted before use, so the first draw is frame 1 and the default of 12 captures the
        // twelfth.
        frame++;
        // The pick pass is read back at once, and the clear and normal draw follow, so it does not
        // end up in the screenshot. The equality test writes it a single time.
        if (frame == frames && !pick_output.empty()) {
            renderer->pick();
            no::save_png(no::read_pixels({ 0, 0 }, window().size()), pick_output);
        }
        window().clear();
        renderer->draw();
        if (!highlights.empty()) {
            renderer->draw_tile_highlights(highlights, { 0.3f, 0.4f, 0.8f, 0.4f });
        }
        // With >= a frame count of zero or less still ends the run, on the first draw.
        if (frame >= frames) {
            if (!no::save_png(no::read_pixels({ 0, 0 }, window().size()), output)) {
                exit_code = 1;
            }
            stop();
        }
    }

    // Both are static because main sets `output` before the state is created and reads `exit_code`
    // after the states are stopped.
    static inline int exit_code{ 0 };
    static inline std::string output;

private:
    // A villager per equipment combination, in a row across the spawn square facing the camera.
    void line_up_characters() {
        const int adventurer{ 1 };
        const std::vector<std::vector<std::string>> outfits{
            {},
            { "Bronze sword" },
            { "Bronze sword", "Wooden shield" },
            { "Bronze axe" },
            { "Iron spear" },
            { "Fishing rod" },
            { "Iron helmet", "Leather body" },
            { "Leather legs", "Leather boots" },
            { "Iron helmet", "Leather body", "Leather legs", "Leather boots", "Bronze sword", "Wooden shield" },
        };
        // With nine outfits the row starts at 100.5 - 4.05 = 96.45 and, in steps of 0.9, ends at
        // 103.65.
        float x{ 100.5f - static_cast<float>(outfits.size()) * 0.5f * 0.9f };
        for (const auto& outfit : outfits) {
            const int id{ world.objects.add_character(adventurer) };
            auto* object = world.objects.get_object(id);
            object->position = { x, world.grid.walk_height(static_cast<int>(x), 101), 101.5f };
            object->rotation = { 0.0f, 0.0f, 0.0f };
            auto* character = world.objects.find_character(id);
            for (const auto& item_name : outfit) {
                item_instance item{ find_item(item_name), 1 };
                // An unknown name costs only that item: the rest of the outfit is still put on.
                if (item.definition_id == -1) {
                    WARNING("scene_view: no item named " << item_name);
                    continue;
                }
                character->equipment.put(item);
                // Listeners get a newly built instance, so what they receive does not depend on
                // what put() did with `item`.
                character->equipped_listeners.emit(item_instance{ find_item(item_name), 1 });
            }
            x += 0.9f;
        }
    }

    world_state world;
    std::unique_ptr<world_renderer> renderer;
    view_setup setup;
    std::vector<no::vector2<int>> highlights;
    std::string pick_output;
    int frames{ 12 };
    int frame{ 0 };
};

}

int main(int argc, char** argv) {
    // Must come first, since option_values() reads the arguments back from the platform.
    no::platform::set_arguments(argc, argv);
    // rfind from position 0 can match only at the start, so this tests for a leading "--": the
    // output path has to come before the options. Wrong usage returns 2, a screenshot that could
    // not be saved 1.
    if (argc < 2 || std::string{ argv[1] }.rfind("--", 0) == 0) {
        std::fprintf(stderr, "usage: scene_view OUT.png [--view NAME] [--at X Z] [--yaw D] [--pitch D] [--distance D]\n");
        return 2;
    }
    scene_state::output = argv[1];
    no::set_asset_path("assets");
    no::startup_event().emit();
    int width{ 1280 };
    int height{ 720 };
    if (const auto size = option_values("--size", 2); !size.empty()) {
        width = static_cast<int>(number(size[0], 1280.0f));
        height = static_cast<int>(number(size[1], 720.0f));
    }
    no::create_state<scene_state>("Scene", width, height, 4, false);
    no::run_loop();
    no::stop_all_states();
    return scene_state::exit_code;
}
