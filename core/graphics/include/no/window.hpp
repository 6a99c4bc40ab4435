#pragma once

// The program's window with its OpenGL context, its events and its keyboard and mouse.
//
// Events (close, resize, and the keyboard and mouse events) fire only inside poll, which the program
// loop calls right before the bound state's update. A close request only emits close; the window is
// destroyed when its state stops without a successor. The context stays current on the main thread
// for the life of the window.
//
// Every event the window dispatches (input, and window events such as expose, resize, focus and
// shown) asks for a redraw; its state may ask too. The loop takes the request when it draws, and a
// capped loop skips a state that draws only on change while nothing asked (no/loop.hpp).
//
// A window whose platform window could not be created (or a window made with the default
// constructor, as the headless tests do) has no context: poll, clear and swap then do nothing.

#include "no/event.hpp"
#include "no/input.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace no {

namespace platform {
class sdl_window;
}

class window {
public:
    message_event<> close;
    message_event<vector2<int>> resize; // new client width and height

    no::keyboard keyboard;
    no::mouse mouse;

    // Samples other than 1, 2, 4, 8 and 16 are requested as 1; when the display has no visual with
    // that many, the window is made without multisampling. A maximized window covers the display's
    // usable area.
    window(const std::string& title, int width, int height, int samples, bool maximized);
    // A window without a platform window or context.
    window();
    window(const window&) = delete;
    window& operator=(const window&) = delete;
    ~window();

    void poll();
    void clear();
    void swap();

    void request_redraw() { redraw_wanted = true; }
    bool redraw_requested() const { return redraw_wanted; }
    // True when a redraw was asked for since the last take; the request is gone after it.
    bool take_redraw_request() { return std::exchange(redraw_wanted, false); }

    void set_clear_color(const vector3<float>& color);
    void set_viewport(int x, int y, int width, int height);

    vector2<int> size() const;
    int width() const;
    int height() const;

    // Icon from 32-bit RGBA pixels, row by row from the top.
    void set_icon(const uint32_t* pixels, int width, int height);
    // mouse::arrow_cursor or mouse::hand_cursor.
    void set_cursor(int kind);

    bool has_context() const;
    // Shown and not minimized; a window without a platform window counts as visible.
    bool is_visible() const;
    // Why the window has no context (no display, no window, no OpenGL); empty when it has one.
    std::string failure_reason() const;
    platform::sdl_window* platform_window() const;

private:
    std::unique_ptr<platform::sdl_window> platform;
    bool redraw_wanted{ true };
};

}
