/*
 * Runs the built client from folders made for one test and observes it from outside, through its
 * exit status, the files it writes and the pixels on the X screen. Constructing client_folder lays
 * out the files that start() needs, and the pid from start() goes to wait_for_exit(), which reaps
 * the process. The constructor looks up "Brakmor" and "assets" relative to the current directory,
 * so tests must run where both exist.
 */
#include "client_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace client_test {

// A file that cannot be opened reads as an empty string, so log() can be polled before the client
// has created its log.
std::string contents(const fs::path& path) {
    std::ifstream file{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

void xdotool(const std::string& arguments) {
    // A fatal assertion leaves only this function; the caller carries on unless it checks for the
    // failure.
    ASSERT_EQ(x11_support::run("xdotool " + arguments), 0) << arguments;
}

void move_pointer_to(int x, int y) {
    if (!x11_support::pointer_is_at(x, y)) {
        xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    }
}

void rest_pointer() {
    move_pointer_to(1250, 700);
}

bool same_color(const std::string& seen, const std::string& expected) {
    // The length check also keeps substr from throwing on an empty or short reading.
    if (seen.size() != 7 || expected.size() != 7) {
        return false;
    }
    for (int channel{ 0 }; channel < 3; channel++) {
        const long a{ std::strtol(seen.substr(1 + 2 * channel, 2).c_str(), nullptr, 16) };
        const long b{ std::strtol(expected.substr(1 + 2 * channel, 2).c_str(), nullptr, 16) };
        // For green, characters 3 and 4 are compared: "80" against "7F" is 128 against 127 and
        // passes, "7E" fails.
        if (std::abs(a - b) > 1) {
            return false;
        }
    }
    return true;
}

testing::AssertionResult wait_for_pixel(int x, int y, const std::string& color, std::chrono::milliseconds timeout) {
    std::string seen;
    // Each poll stores its reading in seen, so the failure message shows the last colour.
    if (test::wait_until([&] { return same_color(seen = x11_support::screen_pixel(x, y), color); }, timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << seen << ", not " << color;
}

testing::AssertionResult wait_for_login_screen(std::chrono::milliseconds timeout) {
    return wait_for_pixel(login_screen::face_x, login_screen::face_y, "#FFFFFF", timeout);
}

client_folder::client_folder() {
    fs::create_directories(program() / "assets");
    fs::create_directories(work());
    std::error_code error;
    // Hard links cannot cross file systems; the error code turns that failure into a copy instead
    // of an exception.
    fs::create_hard_link(fs::absolute("Brakmor"), program() / "Brakmor", error);
    if (error) {
        fs::copy_file(fs::absolute("Brakmor"), program() / "Brakmor");
    }
    for (const auto& entry : fs::directory_iterator{ "assets" }) {
        // The target is absolute because a relative one would be resolved from the link's own
        // folder.
        fs::create_symlink(fs::absolute(entry.path()), program() / "assets" / entry.path().filename());
    }
}

pid_t client_folder::start(const std::vector<std::string>& environment, bool capture_errors, const std::vector<std::string>& arguments) const {
    const std::string executable{ (program() / "Brakmor").string() };
    std::vector<std::string> command{ executable };
    command.insert(command.end(), arguments.begin(), arguments.end());
    x11_support::spawn_options options{ .working_folder = work().string(), .environment = environment };
    if (capture_errors) {
        options.output_file = (folder.path() / "stdout.txt").string();
        options.error_file = (folder.path() / "stderr.txt").string();
    }
    const pid_t pid{ x11_support::spawn(std::move(command), options) };
    EXPECT_GT(pid, 0) << "cannot start " << executable;
    return pid;
}

int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
    int status{ 0 };
    const bool ended{ test::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout) };
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}
