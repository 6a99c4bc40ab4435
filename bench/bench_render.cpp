// Rendering costs on the machine's OpenGL (llvmpipe under Xvfb in CI), each next to its baseline in
// the same run:
//   text: measuring, rasterising, and rasterising + uploading a 40-character label;
//   frames at 1280 x 720: clear + swap alone, then with 100 and 1000 textured rectangles through
//   the sprite shader (the UI's draw path).
// Run under a display: xvfb-run -s "-screen 0 1280x720x24" bin/bench_render

#include "no/font.hpp"
#include "no/gl.hpp"
#include "no/platform.hpp"
#include "no/window.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const std::string label{ "Lumbering Goblin attacks for 12 damage!!" }; // 40 characters

std::unique_ptr<no::window> bench_window;

no::font& label_font() {
    static no::font font{ no::asset_path("fonts/leo.ttf"), 16 };
    return font;
}

void text_measure(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(label_font().size(label));
    }
}

void text_render(benchmark::State& state) {
    for (auto _ : state) {
        const no::surface image{ label_font().render(label, 0xFFFFFF) };
        benchmark::DoNotOptimize(image.data());
    }
}

void text_render_and_upload(benchmark::State& state) {
    const int texture{ no::create_texture() };
    for (auto _ : state) {
        no::load_texture(texture, label_font().render(label, 0xFFFFFF));
    }
    no::read_pixel_at({ 0, 0 }); // waits for the uploads to finish inside the measured run
    no::delete_texture(texture);
}

// Frames: clear, `rectangles` draws of a 32 x 32 textured quad spread over the screen, swap.
void frame(benchmark::State& state) {
    const int rectangles{ static_cast<int>(state.range(0)) };
    const int shader{ no::create_shader(no::asset_path("shaders/sprite")) };
    no::get_shader_variable("uni_Color").set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    no::ortho_camera camera;
    camera.width = 1280.0f;
    camera.height = 720.0f;
    no::set_shader_view_projection(camera);
    const int texture{ no::create_texture(no::surface{ 4, 4, no::pixel_format::rgba, 0xFF3366CC }) };
    no::rectangle quad;
    const auto draw_frame = [&] {
        bench_window->clear();
        no::bind_texture(texture);
        quad.bind();
        for (int i{ 0 }; i < rectangles; i++) {
            no::set_shader_model(no::transform2{ static_cast<float>((i * 37) % 1248), static_cast<float>((i * 53) % 688), 32.0f, 32.0f });
            quad.draw();
        }
        bench_window->swap();
    };
    for (int warm_up{ 0 }; warm_up < 5; warm_up++) {
        draw_frame();
    }
    for (auto _ : state) {
        draw_frame();
    }
    no::read_pixel_at({ 0, 0 });
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    no::delete_texture(texture);
    no::delete_shader(shader);
}

}

BENCHMARK(text_measure);
BENCHMARK(text_render);
BENCHMARK(text_render_and_upload);
BENCHMARK(frame)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_window = std::make_unique<no::window>("bench_render", 1280, 720, 1, false);
    if (!bench_window->has_context()) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_window.reset();
    return 0;
}
