#pragma once

// The world renderer under a real window: a 4.5 core context with four samples per pixel, the
// world "main" opened at a chosen window, a camera aimed at a tile, and the helpers that read the
// picture back (the ground under a pixel, the tile the pick pass names there, the mean colour of a
// block). Shared by the test files of render_window_tests, which run in one process on one context.

#include "client/render/world_renderer.hpp"
#include "game/definitions.hpp"
#include "no/gl.hpp"
#include "no/platform.hpp"
#include "private_log.hpp"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <memory>
#include <string>

namespace render_window {

constexpr int screen_width{ 480 };
constexpr int screen_height{ 360 };

// A window with a 4.5 core context and four samples per pixel, as the game asks for (the pick
// pass must read back exact tile colours from a multisampled frame).
class core_context {
public:
    core_context() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
        window = SDL_CreateWindow("render test", 0, 0, screen_width, screen_height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            ADD_FAILURE() << "no 4.5 core context: " << SDL_GetError();
            return;
        }
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) {
            ADD_FAILURE() << "glewInit failed";
        }
        while (glGetError() != GL_NO_ERROR) {
        }
        glViewport(0, 0, screen_width, screen_height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_MULTISAMPLE);
    }

    core_context(const core_context&) = delete;
    core_context& operator=(const core_context&) = delete;

    ~core_context() {
        if (context) {
            SDL_GL_DeleteContext(context);
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    bool ready() const {
        return context != nullptr;
    }

private:
    SDL_Window* window{ nullptr };
    SDL_GLContext context{ nullptr };
};

class render_window_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_private_log_folder(); // also points the asset path at bin/assets
        load_game_definitions();
        context = std::make_unique<core_context>();
    }

    static void TearDownTestSuite() {
        context.reset();
    }

    void TearDown() override {
        renderer.reset();
        world.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(context && context->ready());
        int major{ 0 };
        int profile{ 0 };
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        ASSERT_GE(major, 4);
        ASSERT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
        int samples{ 0 };
        glGetIntegerv(GL_SAMPLES, &samples);
        ASSERT_EQ(samples, 4);
    }

    // The world "main" with the window at chunks 1-3 x 0-2 (origin tile (64, 0)); objects only
    // when asked for.
    void open_world(bool with_objects, int column = 2, int row = 1) {
        renderer.reset(); // it listens to the world it was made for
        world = std::make_unique<world_state>();
        world->name = "main";
        if (with_objects) {
            world->objects.load();
        }
        world->grid.load_window(column, row);
        renderer = std::make_unique<world_renderer>(*world);
    }

    void aim(no::vector2<float> focus, float yaw, float pitch, float distance) {
        auto& camera = renderer->camera;
        camera.width = static_cast<float>(screen_width);
        camera.height = static_cast<float>(screen_height);
        camera.transform.position = { focus.x, world->grid.walk_height(static_cast<int>(focus.x), static_cast<int>(focus.y)),
                                      focus.y };
        camera.transform.rotation = { pitch, yaw, 0.0f };
        camera.distance = distance;
        camera.update();
        renderer->light_position = { focus.x, 32.0f, focus.y };
    }

    void draw_frame() {
        no::clear_frame({ 0.0f, 0.0f, 0.0f });
        renderer->draw();
    }

    // The height of the pick surface at a point, as its two triangles per tile lay it: (x, z),
    // (x + 1, z), (x + 1, z + 1) and (x, z), (x, z + 1), (x + 1, z + 1).
    float surface_height(float x, float z) const {
        const int tx{ static_cast<int>(std::floor(x)) };
        const int tz{ static_cast<int>(std::floor(z)) };
        const float u{ x - static_cast<float>(tx) };
        const float w{ z - static_cast<float>(tz) };
        const auto& grid = world->grid;
        const float h0{ grid.walk_height(tx, tz) };
        const float h1{ grid.walk_height(tx + 1, tz) };
        const float h2{ grid.walk_height(tx + 1, tz + 1) };
        const float h3{ grid.walk_height(tx, tz + 1) };
        return u >= w ? h0 + u * (h1 - h0) + w * (h2 - h1) : h0 + w * (h3 - h0) + u * (h2 - h3);
    }

    // Where the ray through a pixel (origin bottom left) first meets the ground, if it does.
    std::optional<glm::vec3> ground_under(int px, int py) const {
        const auto& camera = renderer->camera;
        const glm::mat4 inverse{ glm::inverse(camera.projection() * camera.view()) };
        const float nx{ (static_cast<float>(px) + 0.5f) / screen_width * 2.0f - 1.0f };
        const float ny{ (static_cast<float>(py) + 0.5f) / screen_height * 2.0f - 1.0f };
        glm::vec4 near_point{ inverse * glm::vec4{ nx, ny, -1.0f, 1.0f } };
        glm::vec4 far_point{ inverse * glm::vec4{ nx, ny, 1.0f, 1.0f } };
        const glm::vec3 from{ glm::vec3{ near_point } / near_point.w };
        const glm::vec3 to{ glm::vec3{ far_point } / far_point.w };
        const glm::vec3 direction{ glm::normalize(to - from) };
        const float length{ glm::length(to - from) };
        const auto below = [&](const glm::vec3& p) { return p.y < surface_height(p.x, p.z); };
        float previous{ 0.0f };
        for (float t{ 0.02f }; t < length; t += 0.02f) {
            const glm::vec3 point{ from + direction * t };
            if (world->grid.is_out_of_bounds(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.z)))) {
                previous = t;
                continue;
            }
            if (below(point)) {
                float a{ previous };
                float b{ t };
                for (int i{ 0 }; i < 30; i++) {
                    const float middle{ (a + b) * 0.5f };
                    (below(from + direction * middle) ? b : a) = middle;
                }
                return from + direction * b;
            }
            previous = t;
        }
        return std::nullopt;
    }

    enum class pick_kind { whole_frame, one_pixel };

    // A grid of pixels whose ray meets the ground read back as the tile it meets: after a pick pass
    // over the whole frame, or by the pass limited to each pixel (pick_tile, as the game asks).
    // Returns the number of pixels checked.
    int check_picks(const std::string& what, pick_kind kind = pick_kind::whole_frame) const {
        int checked{ 0 };
        for (int py{ 10 }; py < screen_height; py += 37) {
            for (int px{ 7 }; px < screen_width; px += 41) {
                const auto hit = ground_under(px, py);
                if (!hit) {
                    continue;
                }
                // Pixels whose ray meets the ground right at a tile border may fall either way.
                const float fx{ hit->x - std::floor(hit->x) };
                const float fz{ hit->z - std::floor(hit->z) };
                if (fx < 0.06f || fx > 0.94f || fz < 0.06f || fz > 0.94f) {
                    continue;
                }
                const no::vector2<int> expected{ static_cast<int>(std::floor(hit->x)), static_cast<int>(std::floor(hit->z)) };
                const auto picked = kind == pick_kind::one_pixel ? renderer->pick_tile({ px, py })
                                                                 : renderer->tile_at_pixel(no::read_pixel_at({ px, py }));
                EXPECT_EQ(picked, std::optional{ expected }) << "pixel " << px << ", " << py << ", " << what;
                checked++;
            }
        }
        return checked;
    }

    static inline std::unique_ptr<core_context> context;
    std::unique_ptr<world_state> world;
    std::unique_ptr<world_renderer> renderer;
};

struct region_colour {
    double r{ 0.0 };
    double g{ 0.0 };
    double b{ 0.0 };
};

// Mean colour of a block of a screenshot (row 0 at the top).
inline region_colour mean_colour(const no::surface& image, int x0, int y0, int x1, int y1) {
    region_colour mean;
    int count{ 0 };
    for (int y{ std::max(y0, 0) }; y < std::min(y1, image.height()); y++) {
        for (int x{ std::max(x0, 0) }; x < std::min(x1, image.width()); x++) {
            const uint32_t pixel{ image.data()[y * image.width() + x] };
            mean.r += pixel & 0xFF;
            mean.g += (pixel >> 8) & 0xFF;
            mean.b += (pixel >> 16) & 0xFF;
            count++;
        }
    }
    if (count > 0) {
        mean.r /= count;
        mean.g /= count;
        mean.b /= count;
    }
    return mean;
}

}

using render_window::mean_colour;
using render_window::render_window_test;
using render_window::screen_height;
using render_window::screen_width;
