#include "sdl_window.hpp"
#include "no/debug.hpp"
#include "no/window.hpp"
#include "x11_display.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

// [Sections]
//   Event routing     SDL has one event queue; each window takes only its own events in its poll
//   Key codes         SDL keycodes to virtual-key values
//   sdl_window        creation, destruction, queries
//   Dispatch          SDL events to window, keyboard and mouse events

namespace no::platform {

// ---- Event routing ----------------------------------------------------------------------------

namespace {

// Events pumped by one window's poll that belong to another live window wait here for its poll.
// Both tables are never destroyed: a window still registered when the process exits is destroyed
// by the loop's static registry, which may go after them.
std::deque<SDL_Event>& waiting_events() {
    static auto* events = new std::deque<SDL_Event>;
    return *events;
}

std::vector<uint32_t>& live_window_ids() {
    static auto* ids = new std::vector<uint32_t>;
    return *ids;
}

bool is_live(uint32_t id) {
    const auto& ids = live_window_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The window an event belongs to, or 0 for events of no window.
uint32_t event_window_id(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
    }
}

// The pointer's buttons and its position relative to the window. While the window has the pointer
// (and always during a drag that began in it, when the display grabs the pointer for the window),
// the state comes from the window's own input events: the display's global pointer query is
// cached between raw input notices, and those stop during a grab, which froze a drag's position.
// Elsewhere the global state is the only source.
uint32_t pointer_state(SDL_Window* window, vector2<int>* position) {
    vector2<int> at;
    uint32_t buttons{ 0 };
    if (window && SDL_GetMouseFocus() == window) {
        buttons = SDL_GetMouseState(&at.x, &at.y);
    } else {
        vector2<int> origin;
        buttons = SDL_GetGlobalMouseState(&at.x, &at.y);
        if (window) {
            SDL_GetWindowPosition(window, &origin.x, &origin.y);
        }
        at = at - origin;
    }
    if (position) {
        *position = at;
    }
    return buttons;
}

// The last pointer position reported by a motion event, shared by all windows.
vector2<int> last_mouse_position{ 0, 0 };

}

// ---- Key codes --------------------------------------------------------------------------------

int virtual_key_from_sdl(int32_t keycode) {
    if (keycode >= SDLK_0 && keycode <= SDLK_9) {
        return 48 + (keycode - SDLK_0);
    }
    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        return 65 + (keycode - SDLK_a);
    }
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) {
        return 112 + (keycode - SDLK_F1);
    }
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) {
        return 124 + (keycode - SDLK_F13);
    }
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) {
        return 97 + (keycode - SDLK_KP_1);
    }
    switch (keycode) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_PRINTSCREEN: return 44;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_LGUI: return 91;
    case SDLK_RGUI: return 92;
    case SDLK_APPLICATION: return 93;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_NUMLOCKCLEAR: return 144;
    case SDLK_SCROLLLOCK: return 145;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS:
    case SDLK_PLUS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
    }
}

// ---- sdl_window -------------------------------------------------------------------------------

namespace {

// Drivers that show no window: a player would see nothing, and they have no desktop OpenGL.
bool shows_windows(const char* driver) {
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
           std::strcmp(driver, "evdev") != 0;
}

// The window and its OpenGL context, with `samples` samples or, where the display offers no
// multisampled visual (remote and virtual ones, some drivers), with one; `samples` becomes the
// count it was made with. Null when no window could be made.
SDL_Window* create_window(sdl_gl_context& gl, const std::string& title, const SDL_Rect& area, uint32_t flags, int& samples) {
    while (true) {
        sdl_gl_context::set_pixel_format(samples);
        if (SDL_Window* window{ SDL_CreateWindow(title.c_str(), area.x, area.y, area.w, area.h, flags) }) {
            gl.create_with_attributes(window, samples);
            return window;
        }
        if (supported_samples(samples) <= 1) {
            return nullptr;
        }
        WARNING("Failed to create a window with " << supported_samples(samples) << " samples; trying without multisampling\n" << SDL_GetError());
        samples = 1;
    }
}

}

// A display connection can fail for a moment (a busy display server turns connections away), and
// then SDL quietly settles for a driver without windows. Such a start is tried again a few times
// before it is given up; a driver asked for by name (SDL_VIDEODRIVER) is taken as it comes.
bool sdl_window::initialize_video(std::string& failure) {
    constexpr int attempts{ 5 };
    const bool driver_chosen{ SDL_getenv("SDL_VIDEODRIVER") != nullptr };
    // On an X display (and no Wayland one) the attempts stay on that display: after a refusal SDL
    // would go on to probe the other drivers, whose libraries complain on standard error.
    if (!driver_chosen && SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    for (int attempt{ 1 }; attempt <= attempts; attempt++) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            const char* driver{ SDL_GetCurrentVideoDriver() };
            if (driver_chosen || shows_windows(driver)) {
                return true;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (attempt == attempts) {
                failure = std::string{ "No display to show a window on (only the video driver " } + driver + ")";
                CRITICAL("Failed to initialize SDL video\n" << failure);
                return false;
            }
            WARNING("The video driver " << driver << " shows no windows; trying the display again");
        } else if (attempt == attempts) {
            failure = std::string{ "No display to show a window on: " } + SDL_GetError();
            CRITICAL("Failed to initialize SDL video\n" << SDL_GetError());
            return false;
        } else {
            WARNING("Failed to initialize SDL video; trying again\n" << SDL_GetError());
        }
        SDL_Delay(100 * attempt);
    }
    return false;
}

sdl_window::sdl_window(no::window& owner, const std::string& title, int width, int height, int samples, bool maximized)
    : owner{ owner } {
    MESSAGE("Initializing SDL video");
    // Termination signals keep their default effect; SDL would turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that gives the window the focus acts like any other: SDL would otherwise drop a press
    // that arrives within 10 ms of the focus, so the first click on a game button could do nothing.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    watch_display_errors();
    if (!initialize_video(failure)) {
        return;
    }
    video_initialized = true;

    MESSAGE("Creating window " << title);
    SDL_Rect area{ SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height };
    uint32_t flags{ SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN };
    if (maximized) {
        // Cover the usable area directly, so the window is full size even where nothing maximizes it.
        SDL_Rect bounds{};
        if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) {
            area = bounds;
        }
        flags |= SDL_WINDOW_MAXIMIZED;
    }
    sdl = create_window(gl, title, area, flags, samples);
    if (sdl && gl.exists() && supported_samples(samples) > 1 && gl.is_software_renderer()) {
        // A software rasteriser pays for every sample of every pixel: four samples more than
        // double its frame time at a large window. It gets a single-sampled window instead.
        MESSAGE("The OpenGL renderer runs on the processor: the window is made again without multisampling");
        gl.destroy();
        SDL_DestroyWindow(sdl);
        samples = 1;
        sdl = create_window(gl, title, area, flags, samples);
    }
    if (!sdl) {
        failure = std::string{ "Failed to create the window: " } + SDL_GetError();
        CRITICAL(failure);
        return;
    }
    window_id = SDL_GetWindowID(sdl);
    live_window_ids().push_back(window_id);
    watch_window(sdl);
    gl.log_renderer_info();
    if (!gl.exists()) {
        failure = std::string{ "Failed to create an OpenGL context: " } + SDL_GetError();
    }

    SDL_ShowWindow(sdl);
    if (maximized) {
        SDL_MaximizeWindow(sdl);
    }
}

sdl_window::~sdl_window() {
    if (sdl) {
        MESSAGE("Destroying window");
        gl.destroy();
        auto& ids = live_window_ids();
        ids.erase(std::remove(ids.begin(), ids.end(), window_id), ids.end());
        auto& waiting = waiting_events();
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [this](const SDL_Event& event) { return event_window_id(event) == window_id; }),
                      waiting.end());
        unwatch_window(sdl);
        SDL_DestroyWindow(sdl);
    }
    if (arrow) {
        SDL_FreeCursor(arrow);
    }
    if (hand) {
        SDL_FreeCursor(hand);
    }
    if (video_initialized) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void sdl_window::swap() {
    // A drawable gone from the display makes the software rasteriser work on nothing for long.
    if (gl.exists() && !gone) {
        SDL_GL_SwapWindow(sdl);
    }
}

bool sdl_window::has_context() const {
    return gl.exists();
}

bool sdl_window::is_visible() const {
    return sdl && (SDL_GetWindowFlags(sdl) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

const std::string& sdl_window::failure_reason() const {
    return failure;
}

vector2<int> sdl_window::size() const {
    vector2<int> client;
    if (sdl) {
        SDL_GetWindowSize(sdl, &client.x, &client.y);
    }
    return client;
}

void sdl_window::set_icon(const uint32_t* pixels, int width, int height) {
    if (!sdl || !pixels || width <= 0 || height <= 0) {
        return;
    }
    SDL_Surface* surface{ SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32, width * 4,
                                                             SDL_PIXELFORMAT_RGBA32) };
    if (!surface) {
        WARNING("Failed to set the window icon\n" << SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(sdl, surface);
    SDL_FreeSurface(surface);
}

void sdl_window::set_cursor(int kind) {
    if (!video_initialized) {
        return;
    }
    SDL_Cursor*& cursor = (kind != 0) ? hand : arrow;
    if (!cursor) {
        cursor = SDL_CreateSystemCursor(kind != 0 ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
    }
    if (cursor) {
        SDL_SetCursor(cursor);
    }
}

bool sdl_window::is_mouse_button_down(int button) const {
    if (!video_initialized || button < 1 || button > 3) {
        return false;
    }
    return (pointer_buttons & SDL_BUTTON(button)) != 0;
}

vector2<int> sdl_window::mouse_position() const {
    return sdl ? pointer_position : vector2<int>{};
}

SDL_Window* sdl_window::handle() const {
    return sdl;
}

uint32_t sdl_window::id() const {
    return window_id;
}

// ---- Dispatch ---------------------------------------------------------------------------------

void sdl_window::poll() {
    if (!sdl) {
        return;
    }
    // One read of the display per step. SDL's pointer state follows the input read here, so the
    // snapshot is the physical state now; queries until the next poll answer from it, and the
    // listeners of the events dispatched below see the same state.
    SDL_PumpEvents();
    pointer_buttons = pointer_state(sdl, &pointer_position);
    auto& waiting = waiting_events();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        const uint32_t id{ event_window_id(event) };
        // Events of no window (quit, clipboard, devices) and of windows already gone are dropped.
        if (id != 0 && is_live(id)) {
            waiting.push_back(event);
        }
    }
    std::vector<SDL_Event> mine;
    for (auto i = waiting.begin(); i != waiting.end();) {
        if (event_window_id(*i) == window_id) {
            mine.push_back(*i);
            i = waiting.erase(i);
        } else {
            ++i;
        }
    }
    for (const auto& own_event : mine) {
        dispatch(own_event);
    }
    // A window destroyed from outside closes like one whose close button was pressed.
    if (take_window_lost(sdl)) {
        gone = true;
        owner.close.emit();
    }
}

void sdl_window::dispatch(const SDL_Event& event) {
    auto& keyboard = owner.keyboard;
    auto& mouse = owner.mouse;
    // Whatever reached the window may change what it shows, or has spoiled what it showed (expose).
    owner.request_redraw();
    switch (event.type) {
    case SDL_WINDOWEVENT:
        dispatch_window_event(event);
        break;
    case SDL_KEYDOWN:
        dispatch_key_down(event);
        break;
    case SDL_KEYUP:
        if (const int code{ virtual_key_from_sdl(event.key.keysym.sym) }; code != 0) {
            keyboard.release.emit(static_cast<key>(code));
        }
        break;
    case SDL_TEXTINPUT:
        for (const char* byte{ event.text.text }; *byte != '\0'; byte++) {
            keyboard.input.emit(static_cast<unsigned int>(static_cast<unsigned char>(*byte)));
        }
        break;
    case SDL_MOUSEMOTION: {
        const vector2<int> position{ event.motion.x, event.motion.y };
        if (position != last_mouse_position) {
            const auto change = position - last_mouse_position;
            last_mouse_position = position;
            mouse.motion.emit({ change.x, change.y, position.x, position.y });
        }
        // Whoever listens to cursor decides the shape; without listeners the arrow comes back.
        if (mouse.cursor.count() > 0) {
            mouse.cursor.emit();
        } else if (arrow || hand) {
            set_cursor(mouse::arrow_cursor);
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.button < SDL_BUTTON_LEFT || event.button.button > SDL_BUTTON_RIGHT) {
            break;
        }
        // SDL's button numbers 1 to 3 are left, middle and right, as are ours.
        const auto button = static_cast<mouse::button>(event.button.button);
        if (event.type == SDL_MOUSEBUTTONUP) {
            mouse.release.emit(button);
        } else if (event.button.clicks >= 2 && event.button.clicks % 2 == 0) {
            // Rapid clicks alternate between press and double click.
            mouse.double_click.emit(button);
        } else {
            mouse.press.emit(button);
        }
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (event.wheel.y == 0 && event.wheel.preciseY == 0.0f) {
            break; // horizontal only
        }
        int steps{ static_cast<int>(event.wheel.preciseY) }; // whole notches, truncated toward zero
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            steps = -steps;
        }
        mouse.scroll.emit(steps);
        break;
    }
    default:
        break;
    }
}

void sdl_window::dispatch_window_event(const SDL_Event& event) {
    switch (event.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        const vector2<int> client{ event.window.data1, event.window.data2 };
        owner.set_viewport(0, 0, client.x, client.y);
        owner.resize.emit(client);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        owner.close.emit();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Keys typed before SDL takes the focus in (it waits a moment after the display gives it)
        // reach no window; whoever drives the window from outside waits for this line.
        MESSAGE("The window has the keyboard focus");
        break;
    default:
        break;
    }
}

void sdl_window::dispatch_key_down(const SDL_Event& event) {
    auto& keyboard = owner.keyboard;
    const int code{ virtual_key_from_sdl(event.key.keysym.sym) };
    if (code == 0) {
        return;
    }
    const auto pressed = static_cast<key>(code);
    keyboard.repeated_press.emit(pressed);
    if (event.key.repeat == 0) {
        keyboard.press.emit(pressed);
    }
    // These keys give no text event, but their control characters are part of the character input.
    switch (pressed) {
    case key::backspace:
    case key::tab:
    case key::enter:
    case key::escape:
        keyboard.input.emit(static_cast<unsigned int>(code));
        break;
    default:
        break;
    }
}

}
