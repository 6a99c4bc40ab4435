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
// Moves the pointer to the screen position and waits until it is there; at once when it is there
// already (xdotool's --sync alone would wait for a movement that never comes).
void move_pointer_to(int x, int y);
// Moves the pointer to (1250, 700), where it hovers nothing, so every widget shows its normal frame.
void rest_pointer();
// Colours as "#RRGGBB"; channels may differ by 1 from rounding in the blend of the GL driver.
bool same_color(const std::string& seen, const std::string& expected);
testing::AssertionResult wait_for_pixel(int x, int y, const std::string& color, std::chrono::milliseconds timeout = 15s);

// The login screen at 1280 x 720: interface scale 2, the design area filling the window.
namespace login_screen {
constexpr int name_x{ 100 }, name_y{ 288 };         // inside the user name field
constexpr int password_x{ 100 }, password_y{ 384 }; // inside the password field
constexpr int login_x{ 200 }, login_y{ 496 };       // the Login button
constexpr int retry_x{ 528 }, retry_y{ 496 };       // Retry, shown without a connection
constexpr int toggle_x{ 790 }, toggle_y{ 288 };     // the "Remember username" toggle
constexpr int face_x{ 62 }, face_y{ 470 };          // a pixel of the Login button's face: white while it takes clicks
constexpr int toggle_face_x{ 764 }, toggle_face_y{ 260 };
}

// Waits until the login screen shows an enabled Login button (the pointer parked away from it).
testing::AssertionResult wait_for_login_screen(std::chrono::milliseconds timeout = 15s);

// One client's folders: a program folder with the executable (a hard link to the built one, or a
// copy) and "assets", a real folder of links to the built assets, so an update writes new files
// there and nowhere else; and a separate working folder, where the client is started and keeps its
// log and config.data. The executable is no symbolic link: the client finds its program folder
// through /proc/self/exe, which resolves links, and would take the build folder for its own.
class client_folder {
public:
    client_folder();

    fs::path program() const { return folder.path() / "program"; }
    fs::path work() const { return folder.path() / "work"; }
    const test::temporary_folder& temporary() const { return folder; }

    std::string log() const { return contents(work() / "_Debug_Log_0.html"); }
    // What the last start that captured it wrote to standard error (and standard output).
    std::string errors() const { return contents(folder.path() / "stderr.txt"); }
    std::string output() const { return contents(folder.path() / "stdout.txt"); }
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 15s) const {
        return test::wait_until([&] { return log().find(text) != std::string::npos; }, timeout);
    }

    // Starts the program folder's Brakmor by its full path in the working folder, with the extra
    // environment variables and command-line arguments.
    pid_t start(const std::vector<std::string>& environment, bool capture_errors = false, const std::vector<std::string>& arguments = {}) const;

private:
    test::temporary_folder folder;
};


// The exit code, or -1 when the program did not end in time (it is then killed).
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout = 20s);

}
