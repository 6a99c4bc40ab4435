#include "x11_display.hpp"
#include "no/debug.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace no::platform {

namespace {

struct watched_window {
    SDL_Window* window{ nullptr }; // null once unwatched; the entry of a lost window stays
    Display* display{ nullptr };
    Window xid{ 0 };
    bool lost{ false };
    bool taken{ false };
};

// The error handler runs on whichever thread talks to the display, and also while static objects
// are destroyed (a window still registered at exit is destroyed then), so the table is never
// destroyed.
struct watch_table {
    std::mutex mutex;
    std::vector<watched_window> windows;
};

watch_table& watched() {
    static auto* table = new watch_table;
    return *table;
}

enum class loss { not_ours, new_loss, known_loss };

loss mark_lost(unsigned long xid) {
    auto& table = watched();
    std::lock_guard lock{ table.mutex };
    const auto found = std::find_if(table.windows.begin(), table.windows.end(), [xid](const auto& entry) { return entry.xid == xid; });
    if (found == table.windows.end()) {
        return loss::not_ours;
    }
    if (found->lost) {
        return loss::known_loss;
    }
    found->lost = true;
    return loss::new_loss;
}

// Must not send requests to the display or wait for its events (Xlib's rule for error handlers).
int on_display_error(Display* display, XErrorEvent* error) {
    const unsigned long resource{ error->resourceid };
    const loss outcome{ mark_lost(resource) };
    // Requests on a lost window keep failing until it is destroyed; the first error says enough.
    if (outcome == loss::known_loss) {
        return 0;
    }
    char text[256]{};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    WARNING("The display reported " << text << " for request " << static_cast<int>(error->request_code) << "."
            << static_cast<int>(error->minor_code) << " on resource 0x" << std::hex << resource
            << (outcome == loss::new_loss ? ", one of our windows; closing it" : ""));
    return 0;
}

// Xlib ends the process when this returns. exit() would destroy the windows on a dead connection
// (and come back here) with the network threads still running, so the process ends at once.
int on_display_lost(Display*) {
    CRITICAL("Lost the connection to the display");
    std::_Exit(1);
}

}

void watch_display_errors() {
    XSetErrorHandler(on_display_error);
    XSetIOErrorHandler(on_display_lost);
}

void watch_window(SDL_Window* window) {
    const char* driver{ SDL_GetCurrentVideoDriver() };
    if (!window || !driver || std::strcmp(driver, "x11") != 0) {
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        WARNING("No X window for the window; display errors on it will not close it\n" << SDL_GetError());
        return;
    }
    auto& table = watched();
    std::lock_guard lock{ table.mutex };
    // The id of a window lost earlier may come back for a new one.
    std::erase_if(table.windows, [&info](const auto& entry) { return entry.xid == info.info.x11.window; });
    table.windows.push_back({ window, info.info.x11.display, info.info.x11.window, false, false });
}

void unwatch_window(SDL_Window* window) {
    watched_window gone;
    {
        auto& table = watched();
        std::lock_guard lock{ table.mutex };
        // A lost window stays known, so that destroying it (every request on it fails) stays quiet.
        std::erase_if(table.windows, [window](const auto& entry) { return entry.window == window && !entry.lost; });
        for (auto& entry : table.windows) {
            if (entry.window == window) {
                gone = entry;
                entry.window = nullptr;
            }
        }
    }
    if (gone.display) {
        // Queued locally, ahead of anything from the display: no request, so no error.
        XEvent unmapped{};
        unmapped.xunmap.type = UnmapNotify;
        unmapped.xunmap.send_event = True;
        unmapped.xunmap.display = gone.display;
        unmapped.xunmap.event = gone.xid;
        unmapped.xunmap.window = gone.xid;
        XPutBackEvent(gone.display, &unmapped);
    }
}

bool take_window_lost(SDL_Window* window) {
    auto& table = watched();
    std::lock_guard lock{ table.mutex };
    for (auto& entry : table.windows) {
        if (entry.window == window && entry.lost && !entry.taken) {
            entry.taken = true;
            return true;
        }
    }
    return false;
}

}
