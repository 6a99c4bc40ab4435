#pragma once

// Helpers for tests that run against a real X server: shell commands (xdotool, import), window
// lookup by title and the close request a window manager would send.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace x11_support {

// Runs a shell command; returns its exit status and, when output is given, its standard output.
int run(const std::string& command, std::string* output = nullptr);

// How spawn starts a program: its standard output and error go to the files when they are named
// (one file for both when they name the same), it runs in the working folder when one is named, and
// the variables ("NAME=value") are added to this process's environment, winning over its own.
struct spawn_options {
    std::string output_file;
    std::string error_file;
    std::string working_folder;
    std::vector<std::string> environment;
};

// Starts a program without a shell: arguments[0] names it (looked up in PATH unless it holds a
// slash). The process id, or -1 when it could not start.
pid_t spawn(std::vector<std::string> arguments, const spawn_options& options);
inline pid_t spawn(std::vector<std::string> arguments, const std::string& output_file = {}, const std::string& error_file = {}) {
    return spawn(std::move(arguments), spawn_options{ .output_file = output_file, .error_file = error_file });
}

// The X window id of the first window with exactly this title, waiting up to the timeout; 0 if none.
unsigned long find_window(const std::string& title, int timeout_ms = 5000);

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window, as a window manager does for the close button.
bool request_close(unsigned long window);

// Whether the pointer is at the screen position.
bool pointer_is_at(int x, int y);

// Destroys the window as another program would (xdotool windowclose: XDestroyWindow, which is also
// what a window manager does when it kills a window).
bool destroy_window(unsigned long window);

// A window of one colour over part of the screen while the object lives, as another program's
// window over ours would be; taking it away leaves the area to be drawn again (X keeps no copy).
class covering_window {
public:
    covering_window(int x, int y, int width, int height, unsigned long rgb);
    ~covering_window();
    covering_window(const covering_window&) = delete;
    covering_window& operator=(const covering_window&) = delete;
    void remove();

private:
    void* display{ nullptr };
    unsigned long window{ 0 };
};

// An X server of its own with one screen of the given size (Xvfb on a free display number), made
// the process's DISPLAY while the object lives, so that the helpers here and every program the
// test starts use it. The previous DISPLAY comes back at destruction.
class private_display {
public:
    private_display(int width, int height);
    ~private_display();
    private_display(const private_display&) = delete;
    private_display& operator=(const private_display&) = delete;
    // False when the server did not start; DISPLAY is then unchanged.
    bool started() const { return server > 0 && !name.empty(); }
    const std::string& display_name() const { return name; }

private:
    int server{ -1 };
    std::string name;
    std::string previous;
    bool had_previous{ false };
};

// A screen region's mean colour (0-255 per channel) and the standard deviation of its brightness:
// flat paint has almost none, text or a picture has plenty.
struct region_statistics {
    double red{ -1.0 };
    double green{ -1.0 };
    double blue{ -1.0 };
    double deviation{ -1.0 };
};
region_statistics screen_region(int x, int y, int width, int height);

// The colour of one screen pixel as "#RRGGBB", taken from a screenshot of the root window.
std::string screen_pixel(int x, int y);

}
