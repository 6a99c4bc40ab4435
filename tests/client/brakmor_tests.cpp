#include "x11_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

// The real Brakmor executable from bin/.

namespace {

pid_t start_brakmor(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "./Brakmor");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid{ 0 };
    EXPECT_EQ(posix_spawn(&pid, "./Brakmor", nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// The exit code, or -1 when the program has not ended in time (it is then killed).
int wait_for_exit(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status{ 0 };
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{ 20 });
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}

TEST(brakmor, with_no_window_it_exits_at_once) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_exit(start_brakmor({ "--no-window" }), std::chrono::seconds{ 10 }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{ 5 });
}

TEST(brakmor, opens_a_cleared_maximized_window_and_a_close_request_ends_it_with_exit_code_0) {
    const pid_t pid{ start_brakmor({}) };
    const unsigned long window{ x11_support::find_window("Brakmor", 10000) };
    ASSERT_NE(window, 0u);
    std::string geometry;
    x11_support::run("xdotool getwindowgeometry " + std::to_string(window), &geometry);
    std::string screen;
    x11_support::run("xdotool getdisplaygeometry", &screen);
    screen.erase(screen.find_last_not_of('\n') + 1);
    EXPECT_NE(geometry.find("Geometry: " + screen.replace(screen.find(' '), 1, "x")), std::string::npos) << geometry;

    // The clear colour 0.1 is 26 of 255 in every channel; give the first frames a moment.
    std::string pixel;
    for (int attempt{ 0 }; attempt < 50 && pixel != "#1A1A1A"; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds{ 100 });
        pixel = x11_support::screen_pixel(200, 150);
    }
    EXPECT_EQ(pixel, "#1A1A1A");

    ASSERT_TRUE(x11_support::request_close(window));
    EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds{ 10 }), 0);
}
