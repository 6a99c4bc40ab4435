/*
 * Passes window operations on to an SDL-backed platform window and issues a few OpenGL calls
 * itself. A default-constructed window has no platform, so its operations do nothing and its
 * queries return fallbacks. The OpenGL calls are guarded by has_context, since a platform window
 * may exist without a context.
 */
#include "no/window.hpp"
#include "gl_errors.hpp"
#include "sdl_window.hpp"

#include <GL/glew.h>

namespace no {

window::window(const std::string& title, int width, int height, int samples, bool maximized)
    : mouse{ this }, platform{ std::make_unique<platform::sdl_window>(*this, title, width, height, samples, maximized) } {
    if (has_context()) {
        // The viewport starts out covering the whole size reported by the platform window.
        const auto client = size();
        set_viewport(0, 0, client.x, client.y);
        set_clear_color({ 0.1f, 0.1f, 0.1f });
    }
}

window::window() : mouse{ this } {}

// Defined here, where sdl_window is a complete type, as unique_ptr needs in order to delete it.
window::~window() = default;

void window::poll() {
    if (platform) {
        platform->poll();
    }
}

void window::clear() {
    // A true has_context also proves that platform is not null, so the order of the tests matters.
    if (has_context() && !platform->is_gone()) {
        CHECK_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    }
}

void window::swap() {
    if (platform) {
        platform->swap();
    }
}

void window::set_clear_color(const vector3<float>& color) {
    if (has_context()) {
        CHECK_GL(glClearColor(color.x, color.y, color.z, 1.0f));
    }
}

void window::set_viewport(int x, int y, int width, int height) {
    if (has_context()) {
        CHECK_GL(glViewport(x, y, width, height));
    }
}

vector2<int> window::size() const {
    return platform ? platform->size() : vector2<int>{};
}

int window::width() const {
    return size().x;
}

int window::height() const {
    return size().y;
}

void window::set_icon(const uint32_t* pixels, int width, int height) {
    if (platform) {
        platform->set_icon(pixels, width, height);
    }
}

void window::set_cursor(int kind) {
    if (platform) {
        platform->set_cursor(kind);
    }
}

bool window::has_context() const {
    return platform && platform->has_context();
}

bool window::is_visible() const {
    // Without a platform the window counts as visible.
    return !platform || platform->is_visible();
}

std::string window::failure_reason() const {
    if (!platform) {
        return "No platform window";
    }
    return platform->failure_reason();
}

// The window keeps ownership, and the result is null when there is no platform.
platform::sdl_window* window::platform_window() const {
    return platform.get();
}

}
