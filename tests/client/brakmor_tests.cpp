/*
 * Each test starts the program as a child process and judges it from outside, by its exit code,
 * its output files or what it shows on the X display. The process id from start_brakmor goes to
 * wait_for_exit, which collects the child and turns a timeout into -1, so a hang fails the same
 * comparison as a wrong exit code. The window test also needs a running display and the xdotool
 * command.
 */
#include "x11_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

// The real Brakmor executable from bin/.

namespace {

// Standard output and error go to the files when they are named.
pid_t start_brakmor(std::vector<std::string> arguments, const std::string& output_file = {}, const std::string& error_file = {}) {
    // The path is relative, so the tests must run from the folder that holds the executable.
    arguments.insert(arguments.begin(), "./Brakmor");
    const pid_t pid{ x11_support::spawn(std::move(arguments), output_file, error_file) };
    EXPECT_GT(pid, 0);
    return pid;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

// The exit code, or -1 when the program has not ended in time (it is then killed).
int wait_for_exit(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status{ 0 };
    // With WNOHANG, waitpid returns 0 while the child is still running, so the loop polls every 20
    // milliseconds until it ends or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This second wait blocks until the killed child is gone and collects it, so no zombie
            // process stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{ 20 });
    }
    // A child ended by a signal has no exit code of its own and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}

TEST(brakmor, with_no_window_it_exits_at_once) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_exit(start_brakmor({ "--no-window" }), std::chrono::seconds{ 10 }), 0);
    // The wait above allows 10 seconds, so a slow exit is still collected and then fails here
    // against the tighter limit of 5.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{ 5 });
}

// The command line is read before anything starts: help on standard output, a mistake on
// standard error.
TEST(brakmor, help_ends_with_0_and_a_command_line_mistake_with_2_saying_what_it_is) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto folder = std::filesystem::temp_directory_path() / ("brakmor-command-line-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string output{ (folder / "stdout.txt").string() };
    const std::string errors{ (folder / "stderr.txt").string() };

    EXPECT_EQ(wait_for_exit(start_brakmor({ "--help" }, output, errors), std::chrono::seconds{ 10 }), 0);
    const std::string help{ contents(output) };
    EXPECT_EQ(help.rfind("Usage: Brakmor", 0), 0u) << help;
    for (const char* text : { "--server host[:port]", "(or BRAKMOR_SERVER)", "--frame-cap N", "(or BRAKMOR_FRAME_CAP)", "--no-window", "--help" }) {
        EXPECT_NE(help.find(text), std::string::npos) << text << " in\n" << help;
    }
    EXPECT_EQ(contents(errors), "");

    const struct {
        std::vector<std::string> arguments;
        std::string first_line;
    } mistakes[]{
        { { "--bogus" }, "Brakmor: unknown option --bogus" },
        { { "--server" }, "Brakmor: --server needs a value (host[:port])" },
        { { "--no-window=yes" }, "Brakmor: --no-window takes no value" },
        { { "--frame-cap", "fast" }, "Brakmor: --frame-cap takes a whole number from 0 to 1000, not \"fast\"" },
    };
    // The runs share the two files with the help run, so the check for empty standard output holds
    // only when each start empties them first.
    for (const auto& mistake : mistakes) {
        EXPECT_EQ(wait_for_exit(start_brakmor(mistake.arguments, output, errors), std::chrono::seconds{ 10 }), 2) << mistake.first_line;
        const std::string said{ contents(errors) };
        // Without a newline, find gives npos and substr returns the whole text, so a one-line
        // message compares correctly too.
        EXPECT_EQ(said.substr(0, said.find('\n')), mistake.first_line);
        EXPECT_NE(said.find("Usage: Brakmor"), std::string::npos) << said;
        EXPECT_EQ(contents(output), "");
    }
    std::filesystem::remove_all(folder);
}

TEST(brakmor, opens_a_maximized_window_that_draws_the_updater_and_a_close_request_ends_it_with_exit_code_0) {
    const pid_t pid{ start_brakmor({}) };
    const unsigned long window{ x11_support::find_window("Brakmor", 10000) };
    ASSERT_NE(window, 0u);
    std::string geometry;
    x11_support::run("xdotool getwindowgeometry " + std::to_string(window), &geometry);
    std::string screen;
    x11_support::run("xdotool getdisplaygeometry", &screen);
    screen.erase(screen.find_last_not_of('\n') + 1);
    // xdotool prints the display size as "1920 1080" but the window geometry as "1920x1080", hence
    // the swapped separator and the trimmed newline. The window must be exactly as large as the
    // display.
    EXPECT_NE(geometry.find("Geometry: " + screen.replace(screen.find(' '), 1, "x")), std::string::npos) << geometry;

    // The updater's screen (its backdrop, title and panel) is a picture, not the window's flat clear
    // colour or an undrawn black; give the first frames a moment.
    x11_support::region_statistics shown;
    // Up to 50 looks, 100 milliseconds apart, give the picture about five seconds to appear, and
    // the loop stops as soon as the region varies enough.
    for (int attempt{ 0 }; attempt < 50 && shown.deviation < 8.0; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds{ 100 });
        shown = x11_support::screen_region(0, 0, 640, 360);
    }
    EXPECT_GE(shown.deviation, 8.0);
    // The deviation above rules out a single flat colour; this sum must also pass 3 * 26 = 78 over
    // the three channels.
    EXPECT_GT(shown.red + shown.green + shown.blue, 3 * 26.0) << "brighter than the clear colour";

    ASSERT_TRUE(x11_support::request_close(window));
    EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds{ 10 }), 0);
}
