#pragma once

// The SDL side of no::window: the SDL window, its OpenGL context and the translation of SDL events
// into the window's, keyboard's and mouse's events. Only the window, input and GL-context sources
// include this header; nothing outside the platform layer sees SDL.

#include "sdl_gl.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace no {
class window;
}

namespace no::platform {

class sdl_window {
public:
    sdl_window(no::window& owner, const std::string& title, int width, int height, int samples, bool maximized);
    sdl_window(const sdl_window&) = delete;
    sdl_window& operator=(const sdl_window&) = delete;
    ~sdl_window();

    // Dispatches every pending event of this window; events of other windows wait for their poll.
    void poll();
    void swap();
    bool has_context() const;
    bool is_visible() const;
    // Destroyed from outside: nothing is drawn into it or swapped any more.
    bool is_gone() const { return gone; }
    // Why there is no window or no context; empty when both exist.
    const std::string& failure_reason() const;

    vector2<int> size() const;
    void set_icon(const uint32_t* pixels, int width, int height);
    void set_cursor(int kind);

    // The pointer as the last poll read it; no query reads the display itself.
    bool is_mouse_button_down(int button) const;
    vector2<int> mouse_position() const;

    SDL_Window* handle() const;
    uint32_t id() const;

private:
    static bool initialize_video(std::string& failure);
    void dispatch(const SDL_Event& event);
    void dispatch_window_event(const SDL_Event& event);
    void dispatch_key_down(const SDL_Event& event);

    no::window& owner;
    SDL_Window* sdl{ nullptr };
    uint32_t window_id{ 0 };
    bool video_initialized{ false };
    bool gone{ false };
    sdl_gl_context gl;
    SDL_Cursor* arrow{ nullptr };
    SDL_Cursor* hand{ nullptr };
    std::string failure;
    // The pointer as the last poll read it.
    uint32_t pointer_buttons{ 0 };
    vector2<int> pointer_position;
};

// The virtual-key value of an SDL keycode, or 0 for keys without one.
int virtual_key_from_sdl(int32_t keycode);

}
