/*
 * Drives an X display from tests, partly through Xlib and partly by running command-line tools and
 * parsing what they print. Both ways find the display through the DISPLAY variable, which a
 * private display points at its own server while it lives, so later calls and spawned programs
 * reach that server by default. The one-off Xlib helpers open and close a connection of their own;
 * the covering window keeps its connection, since the window would go away with it.
 */
#include "x11_support.hpp"

#include <X11/Xlib.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace x11_support {

int run(const std::string& command, std::string* output) {
    FILE* pipe{ popen(command.c_str(), "r") };
    if (!pipe) {
        return -1;
    }
    char buffer[256];
    std::size_t count{ 0 };
    // Drained even when no output is wanted: closing the pipe early could end the command with
    // SIGPIPE and change its status.
    while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        if (output) {
            output->append(buffer, count);
        }
    }
    const int status{ pclose(pipe) };
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawn(std::vector<std::string> arguments, const spawn_options& options) {
    if (arguments.empty()) {
        return -1;
    }
    // argv and envp point into strings owned here, so those strings must stay unchanged until
    // posix_spawnp returns.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The added variables first: a lookup takes the first of a name.
    std::vector<std::string> variables{ options.environment };
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    for (char** variable{ environ }; *variable; variable++) {
        envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the folder change comes first and relative output
    // paths are resolved inside it.
    if (!options.working_folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
    }
    if (!options.output_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // A file shared by both streams is opened once and has one write offset; two separate opens
    // would make the streams overwrite each other from byte 0.
    if (!options.error_file.empty() && options.error_file == options.output_file) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (!options.error_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid{ -1 };
    // posix_spawnp returns the error number itself. On success the caller has to wait for the pid.
    const int error{ posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) };
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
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
    // With no event mask the event goes to the client that created the window, which can then
    // close in its own way. A true result means only that the event was sent.
    const Status sent{ XSendEvent(display, window, False, NoEventMask, &event) };
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

bool pointer_is_at(int x, int y) {
    Display* display{ XOpenDisplay(nullptr) };
    if (!display) {
        return false;
    }
    Window root{ 0 };
    Window child{ 0 };
    int root_x{ -1 };
    int root_y{ -1 };
    int window_x{ 0 };
    int window_y{ 0 };
    unsigned int buttons{ 0 };
    const bool queried{ XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &window_x, &window_y, &buttons) != 0 };
    XCloseDisplay(display);
    return queried && root_x == x && root_y == y;
}

bool destroy_window(unsigned long window) {
    // Unlike request_close(), this destroys the window without asking the program.
    return run("xdotool windowclose " + std::to_string(window)) == 0;
}

covering_window::covering_window(int x, int y, int width, int height, unsigned long rgb) {
    Display* opened{ XOpenDisplay(nullptr) };
    if (!opened) {
        return;
    }
    display = opened;
    const int screen{ DefaultScreen(opened) };
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True; // placed exactly here, whatever manages the windows
    attributes.background_pixel = rgb;   // a TrueColor screen: 0xRRGGBB
    window = XCreateWindow(opened, RootWindow(opened, screen), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(opened, window);
    // Waits until the server has handled the requests; otherwise they could still sit in Xlib's
    // buffer when the test goes on.
    XSync(opened, False);
}

covering_window::~covering_window() {
    // Comes before the connection is closed, because destroying the window needs it.
    remove();
    if (display) {
        XCloseDisplay(static_cast<Display*>(display));
    }
}

void covering_window::remove() {
    if (display && window != 0) {
        XDestroyWindow(static_cast<Display*>(display), window);
        XSync(static_cast<Display*>(display), False);
        // Makes a second call, such as the destructor's after an explicit one, do nothing.
        window = 0;
    }
}

private_display::private_display(int width, int height) {
    // Xvfb picks the first free display number and writes it to the pipe once it accepts clients.
    // The server inherits the writing end only.
    int ready[2]{ -1, -1 };
    if (::pipe(ready) != 0) {
        return;
    }
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const pid_t pid{ spawn({ "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp" },
                           {}, "/dev/null") };
    ::close(ready[1]);
    if (pid <= 0) {
        ::close(ready[0]);
        return;
    }
    server = pid;
    std::string number;
    char byte{ 0 };
    // Blocks until the whole line has arrived. As this process has closed its own writing end, a
    // server that exits early ends the loop with an empty number instead of leaving it waiting.
    while (::read(ready[0], &byte, 1) == 1 && byte != '\n') {
        number += byte;
    }
    ::close(ready[0]);
    if (number.empty()) {
        return;
    }
    name = ":" + number;
    // Copied, since setenv may invalidate the pointer from getenv. Whether it was set is kept
    // apart, so the destructor can unset it again.
    if (const char* current{ std::getenv("DISPLAY") }) {
        previous = current;
        had_previous = true;
    }
    ::setenv("DISPLAY", name.c_str(), 1);
}

private_display::~private_display() {
    if (!name.empty()) {
        if (had_previous) {
            ::setenv("DISPLAY", previous.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    // Also runs when no display number arrived, as server is set by then although name is empty.
    // waitpid keeps the ended process from staying a zombie.
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
}

std::string screen_pixel(int x, int y) {
    std::string output;
    run("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null", &output);
    // The first line is a header; the pixel line reads "0,0: (26,26,26)  #1A1A1A  srgb(26,26,26)".
    const auto hash = output.find('#', output.find('\n'));
    // The search starts after the first newline because the header itself begins with '#'. Without
    // output both searches fail and the result is empty.
    return hash == std::string::npos ? std::string{} : output.substr(hash, 7);
}

region_statistics screen_region(int x, int y, int width, int height) {
    std::string output;
    // The fx values run from 0 to 1, so a mean of 0.5 comes out as 127.5; a region of a single
    // colour has a deviation of 0.
    run("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y)
            + " +repage -depth 8 png:- 2>/dev/null | convert png:- -format '%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255] "
              "%[fx:standard_deviation*255]' info:- 2>/dev/null",
        &output);
    region_statistics statistics;
    // Fewer than four numbers, as when a tool is missing, gives fresh statistics instead of
    // half-filled ones.
    if (std::sscanf(output.c_str(), "%lf %lf %lf %lf", &statistics.red, &statistics.green, &statistics.blue, &statistics.deviation) != 4) {
        return {};
    }
    return statistics;
}

}
