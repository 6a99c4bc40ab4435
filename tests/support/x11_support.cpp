#include "x11_support.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace x11_support {

int run(const std::string& command, std::string* output) {
    FILE* pipe{ popen(command.c_str(), "r") };
    if (!pipe) {
        return -1;
    }
    char buffer[256];
    std::size_t count{ 0 };
    while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        if (output) {
            output->append(buffer, count);
        }
    }
    const int status{ pclose(pipe) };
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned long find_window(const std::string& title, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{ timeout_ms };
    while (std::chrono::steady_clock::now() < deadline) {
        std::string output;
        run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null", &output);
        if (!output.empty()) {
            return std::stoul(output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{ 50 });
    }
    return 0;
}

bool request_close(unsigned long window) {
    Display* display{ XOpenDisplay(nullptr) };
    if (!display) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent{ XSendEvent(display, window, False, NoEventMask, &event) };
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

bool destroy_window(unsigned long window) {
    return run("xdotool windowclose " + std::to_string(window)) == 0;
}

std::string screen_pixel(int x, int y) {
    std::string output;
    run("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null", &output);
    // The first line is a header; the pixel line reads "0,0: (26,26,26)  #1A1A1A  srgb(26,26,26)".
    const auto hash = output.find('#', output.find('\n'));
    return hash == std::string::npos ? std::string{} : output.substr(hash, 7);
}

region_statistics screen_region(int x, int y, int width, int height) {
    std::string output;
    run("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y)
            + " +repage -depth 8 png:- 2>/dev/null | convert png:- -format '%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255] "
              "%[fx:standard_deviation*255]' info:- 2>/dev/null",
        &output);
    region_statistics statistics;
    if (std::sscanf(output.c_str(), "%lf %lf %lf %lf", &statistics.red, &statistics.green, &statistics.blue, &statistics.deviation) != 4) {
        return {};
    }
    return statistics;
}

}
