// The world renderer in the reference scene: the spawn view at 1920 x 1080 with 30 characters
// walking in view. Figures, each next to its baseline from the same run:
//   frame: pick pass + one-pixel read-back + world pass + a tile highlight + swap (median, p95),
//          next to an empty clear-and-swap frame;
//   crossing: the frames in which the player crosses a chunk border (the window shifts, three
//          chunk files load, the nine meshes prepared during the approach are swapped in), next to
//          the median frame of the same walk, in wall time and in the process's processor time;
//   animation on the game thread: the character renderer's per-frame update (animation choice,
//          placement, hand-over to the draw state) for the 30 characters.
// Run under a display: LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -s "-screen 0 1920x1080x24" bin/bench_world

#include "client/render/world_renderer.hpp"
#include "game/definitions.hpp"
#include "no/gl.hpp"
#include "no/platform.hpp"
#include "no/window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <memory>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int width{ 1920 };
constexpr int height{ 1080 };
constexpr int walkers{ 30 };

// Processor time of the whole process (all its threads) in milliseconds.
double process_cpu_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct figures {
    double median{ 0.0 };
    double p95{ 0.0 };
};

figures summarise(std::vector<double> times) {
    if (times.empty()) {
        return {};
    }
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)] };
}

class scene {
public:
    explicit scene(no::window& window) : window{ window } {
        load_game_definitions();
        world.name = "main";
        world.objects.load();
        world.grid.load_window(1, 1);
        renderer = std::make_unique<world_renderer>(world);
        for (int i{ 0 }; i < walkers; i++) {
            const int id{ world.objects.add_character(1) };
            characters.push_back(id);
            world.objects.find_character(id)->running = i % 2 == 0;
        }
        place_walkers(0.0f);
        for (const int id : characters) {
            world.objects.find_character(id)->move_listeners.emit(world.objects.find_character(id)->running);
        }
    }

    // Walkers circle the focus at radii of 2 to 9 tiles, facing along their way.
    void place_walkers(float time) {
        for (int i{ 0 }; i < walkers; i++) {
            auto* object = world.objects.get_object(characters[i]);
            const float radius{ 2.0f + static_cast<float>(i % 8) };
            const float angle{ static_cast<float>(i) * 0.7f + time * 0.4f / radius };
            const float x{ focus.x + radius * std::cos(angle) };
            const float z{ focus.y + radius * std::sin(angle) };
            object->position = { x, world.grid.walk_height(static_cast<int>(x), static_cast<int>(z)), z };
            object->rotation.y = -angle * 57.29578f;
            renderer->refresh_object(*object);
        }
    }

    void aim() {
        auto& camera = renderer->camera;
        camera.width = static_cast<float>(width);
        camera.height = static_cast<float>(height);
        camera.transform.position = { focus.x, world.grid.walk_height(static_cast<int>(focus.x), static_cast<int>(focus.y)), focus.y };
        camera.transform.rotation = { 40.0f, 15.0f, 0.0f };
        camera.distance = 14.0f;
        camera.update();
        renderer->light_position = { focus.x, 32.0f, focus.y };
    }

    // One game frame: the pick pass and its read-back, the world, the hovered tile's outline.
    void frame() {
        aim();
        auto start = clock_type::now();
        const auto hovered = renderer->pick_tile({ width / 2 + 40, height / 2 - 30 });
        pick_times.push_back(milliseconds_since(start));
        window.clear();
        start = clock_type::now();
        renderer->draw();
        no::read_pixel_at({ 0, 0 });
        draw_times.push_back(milliseconds_since(start));
        if (hovered) {
            renderer->draw_tile_highlights({ *hovered }, { 0.3f, 0.4f, 0.8f, 0.4f });
        }
        window.swap();
    }

    void finish() {
        no::read_pixel_at({ 0, 0 });
    }

    world_state world;
    std::unique_ptr<world_renderer> renderer;
    std::vector<int> characters;
    std::vector<double> pick_times;
    std::vector<double> draw_times;
    no::vector2<float> focus{ 100.5f, 100.5f };

private:
    no::window& window;
};

}

// --samples N: multisampling of the window (the game asks for 4).
int main(int argc, char** argv) {
    int samples{ 4 };
    for (int i{ 1 }; i + 1 < argc; i++) {
        if (std::string{ argv[i] } == "--samples") {
            samples = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    no::set_asset_path("assets");
    no::window window{ "bench_world", width, height, samples, false };
    if (!window.has_context()) {
        std::fprintf(stderr, "bench_world: no OpenGL context\n");
        return 1;
    }
    window.set_viewport(0, 0, width, height);

    std::vector<double> empty;
    for (int i{ 0 }; i < 65; i++) {
        const auto start = clock_type::now();
        window.clear();
        window.swap();
        no::read_pixel_at({ 0, 0 });
        if (i >= 5) {
            empty.push_back(milliseconds_since(start));
        }
    }

    scene world{ window };
    std::vector<double> frames;
    std::vector<double> frames_cpu;
    float time{ 0.0f };
    for (int i{ 0 }; i < 130; i++) {
        time += 1.0f / 60.0f * 10.0f;
        const auto start = clock_type::now();
        const double cpu_start{ process_cpu_milliseconds() };
        world.place_walkers(time);
        world.frame();
        world.finish();
        if (i >= 10) {
            frames.push_back(milliseconds_since(start));
            frames_cpu.push_back(process_cpu_milliseconds() - cpu_start);
        }
    }

    // The game thread's share of the animation work, timed on its own over the same scene.
    auto& characters = world.renderer->characters();
    const auto update_start = clock_type::now();
    constexpr int updates{ 200 };
    for (int i{ 0 }; i < updates; i++) {
        characters.update(world.renderer->attachment_table());
    }
    const double update_ms{ milliseconds_since(update_start) / updates };

    // Walk east across the border at tile 160, where the window moves one chunk, and back, four
    // times: eight crossings, each after some thirty frames of walking toward it (the median of a
    // few single frames swings with the machine). Next to the wall time
    // each frame's processor time (every thread of the process, the rasteriser's included), which
    // a busy machine disturbs far less.
    std::vector<double> walk;
    std::vector<double> walk_cpu;
    std::vector<double> crossings;
    std::vector<double> crossings_cpu;
    // Of a crossing: the window's shift (the new chunks loaded, the meshes swapped) with the
    // renderer's refresh of the objects, and the refresh alone.
    std::vector<double> shifts;
    std::vector<double> refreshes;
    world.focus = { 150.5f, 100.5f };
    for (int leg{ 0 }; leg < 8; leg++) {
        const float step{ leg % 2 == 0 ? 0.35f : -0.35f };
        for (int i{ 0 }; i < 60; i++) {
            world.focus.x += step;
            const auto start = clock_type::now();
            const double cpu_start{ process_cpu_milliseconds() };
            const int before{ world.world.grid.chunks[0].x };
            world.world.grid.shift_to(static_cast<int>(world.focus.x), static_cast<int>(world.focus.y));
            const bool shifted{ world.world.grid.chunks[0].x != before };
            if (shifted) {
                const auto refresh_start = clock_type::now();
                world.renderer->refresh_objects();
                refreshes.push_back(milliseconds_since(refresh_start));
                shifts.push_back(milliseconds_since(start));
            }
            world.place_walkers(time);
            world.frame();
            world.finish();
            const double elapsed{ milliseconds_since(start) };
            const double cpu{ process_cpu_milliseconds() - cpu_start };
            if (shifted) {
                crossings.push_back(elapsed);
                crossings_cpu.push_back(cpu);
            } else if (i >= 3) {
                walk.push_back(elapsed);
                walk_cpu.push_back(cpu);
            }
        }
    }

    const auto empty_figures = summarise(empty);
    const auto frame_figures = summarise(frames);
    const auto walk_figures = summarise(walk);
    std::printf("bench_world at %d x %d, %d samples asked (a software rasteriser's window takes 1), %d characters walking in view\n",
                width, height, samples, walkers);
    std::printf("  empty clear + swap:             median %7.2f ms  p95 %7.2f ms\n", empty_figures.median, empty_figures.p95);
    std::printf("  pick + draw + highlight + swap: median %7.2f ms  p95 %7.2f ms  (goal p95 <= 33 ms)\n",
                frame_figures.median, frame_figures.p95);
    std::printf("    of which the pick pass with its read-back: median %7.2f ms; the world pass: median %7.2f ms\n",
                summarise(world.pick_times).median, summarise(world.draw_times).median);
    const auto frame_cpu_figures = summarise(frames_cpu);
    std::printf("    in processor time (every thread, the rasteriser's included): median %7.2f ms  p95 %7.2f ms\n",
                frame_cpu_figures.median, frame_cpu_figures.p95);
    const double crossing{ summarise(crossings).median };
    const double crossing_cpu{ summarise(crossings_cpu).median };
    const double walk_cpu_median{ summarise(walk_cpu).median };
    std::printf("  walk across a chunk border:     median %7.2f ms, crossing frame %7.2f ms = %.2f x median (goal <= 1.1 x)\n",
                walk_figures.median, crossing, walk_figures.median > 0.0 ? crossing / walk_figures.median : 0.0);
    std::printf("    the same in processor time:   median %7.2f ms, crossing frame %7.2f ms = %.2f x median\n", walk_cpu_median,
                crossing_cpu, walk_cpu_median > 0.0 ? crossing_cpu / walk_cpu_median : 0.0);
    std::printf("    of which the shift and the objects' refresh: median %5.2f ms, the refresh alone %5.2f ms\n",
                summarise(shifts).median, summarise(refreshes).median);
    std::printf("    (medians of %d crossings; %d of them found their meshes prepared ahead)\n", static_cast<int>(crossings.size()),
                world.renderer->prepared_shift_count());
    std::printf("  animation on the game thread:   %7.3f ms per frame for %d characters (goal <= 1 ms)\n", update_ms, walkers);
    const auto& statics = world.renderer->static_object_batches();
    std::printf("  static objects drawn in the last frame: %d (%d of them far) in %d draw calls, %d triangles facing the eye; "
                "characters and items: %d in %d\n",
                world.renderer->drawn_objects(), statics.drawn_far_objects(), world.renderer->static_object_draws(),
                statics.drawn_triangles(), world.renderer->characters().drawn_instances(), world.renderer->characters().draw_calls());
    world.renderer.reset();
    return 0;
}
