/*
 * Writes log lines to stderr with a UTC time in front, or hands the bare text to an observer if
 * one is set. One mutex covers output, observer calls and replacing the observer.
 */
#include "server/server_log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace server_log {

namespace {

std::mutex log_mutex;
std::atomic<bool> verbose_enabled{ false };
std::function<void(const std::string&)> line_observer;

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40]{};
    const auto length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    // Continues where strftime stopped: 7 milliseconds past the second ends the text in ".007Z".
    std::snprintf(text + length, sizeof(text) - length, ".%03dZ", static_cast<int>(milliseconds));
    return text;
}

}

void write_line(const std::string& text) {
    if (line_observer) {
        std::lock_guard lock{ log_mutex };
        // Runs with log_mutex held, so an observer that logs or replaces itself would deadlock.
        line_observer(text);
        return;
    }
    // Control characters from outside input (names, chat) must not forge extra log lines.
    std::string line{ timestamp() + " " };
    line.reserve(line.size() + text.size() + 1);
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 128 up would be negative and turn into '?'
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        line += (byte < 32 || byte == 127) ? '?' : c;
    }
    line += '\n';
    std::lock_guard lock{ log_mutex };
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void set_line_observer(std::function<void(const std::string& text)> observer) {
    std::lock_guard lock{ log_mutex };
    line_observer = std::move(observer);
}

void set_verbose(bool verbose) {
    verbose_enabled = verbose;
}

bool is_verbose() {
    return verbose_enabled;
}

}
