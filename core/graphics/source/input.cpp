/*
 * Key state is built from events: the press and release listeners set and clear a flag per key
 * code, which is_key_down reads back. The mouse stores no state and asks its window's platform
 * window on each call.
 */
#include "no/input.hpp"
#include "no/window.hpp"
#include "sdl_window.hpp"

namespace no {

keyboard::keyboard() {
    // Both listeners capture this, so the keyboard must stay at its address while they can be
    // called.
    press.listen([this](const key& pressed) {
        const int code{ static_cast<int>(pressed) };
        if (code >= 0 && code < tracked_keys) {
            down[code] = true;
        }
    });
    release.listen([this](const key& released) {
        const int code{ static_cast<int>(released) };
        if (code >= 0 && code < tracked_keys) {
            down[code] = false;
        }
    });
}

bool keyboard::is_key_down(key key) const {
    const int code{ static_cast<int>(key) };
    // The range test runs first, so -1 never indexes down.
    return code >= 0 && code < tracked_keys && down[code];
}

mouse::mouse(no::window* owner) : window{ owner } {}

bool mouse::is_button_down(button button) const {
    const auto platform = window ? window->platform_window() : nullptr;
    return platform && platform->is_mouse_button_down(static_cast<int>(button));
}

vector2<int> mouse::position() const {
    const auto platform = window ? window->platform_window() : nullptr;
    return platform ? platform->mouse_position() : vector2<int>{};
}

int mouse::x() const {
    return position().x;
}

int mouse::y() const {
    return position().y;
}

void mouse::set_cursor(int kind) {
    if (window) {
        window->set_cursor(kind);
    }
}

}
