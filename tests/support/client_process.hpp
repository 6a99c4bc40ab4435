#pragma once

// Running the real Brakmor executable in a test: a private working folder, its exit, its window,
// real input through xdotool and pixel checks on the screen.

#include "server_harness.hpp"
#include "support/tcp_peer.hpp"
#include "x11_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace client_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& path);
void xdotool(const std::string& arguments);
void click(int x, int y);
// Moves the pointer where it hovers nothing, so every widget shows its normal frame.
void park_pointer();
// Colours as "#RRGGBB"; channels may differ by 1 from rounding in the blend of the GL driver.
bool same_color(const std::string& seen, const std::string& expected);
testing::AssertionResult wait_for_pixel(int x, int y, const std::string& color, std::chrono::milliseconds timeout = 15s);

// A working folder for one client: "Brakmor" links to the built executable and "assets" is a real
// folder of links to the built assets, so an update writes new files here and nowhere else.
class client_folder {
public:
    client_folder() {
        fs::create_directories(folder.path() / "work" / "assets");
        fs::create_symlink(fs::absolute("Brakmor"), work() / "Brakmor");
        for (const auto& entry : fs::directory_iterator{ "assets" }) {
            fs::create_symlink(fs::absolute(entry.path()), work() / "assets" / entry.path().filename());
        }
    }

    fs::path work() const { return folder.path() / "work"; }
    const test::temporary_folder& temporary() const { return folder; }

    std::string log() const { return contents(work() / "_Debug_Log_0.html"); }
    // What the last start that captured it wrote to standard error.
    std::string errors() const { return contents(folder.path() / "stderr.txt"); }
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 15s) const {
        return test::wait_until([&] { return log().find(text) != std::string::npos; }, timeout);
    }

    // Starts ./Brakmor in the working folder with the extra environment variables.
    pid_t start(const std::vector<std::string>& environment, bool capture_errors = false) const;

private:
    test::temporary_folder folder;
};


// The exit code, or -1 when the program did not end in time (it is then killed).
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout = 20s);
// Asks the client's window to close, as a window manager would, and waits for the exit code.
int close_client(pid_t pid);

}
