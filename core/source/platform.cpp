/*
 * Supplies timing, file access, asset paths and process information, using /proc/self/exe to
 * locate the program. The asset root, the arguments and the executable path are held in
 * function-local statics without a lock, so they should be set before other threads use them.
 * set_arguments comes first at startup, since the argument queries and the fallback for the
 * executable path depend on its stored copy.
 */
#include "no/platform.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace no {

namespace {

std::string& asset_root() {
    static std::string root{ "assets" };
    return root;
}

int64_t now_ticks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

int64_t ticks_per_second() {
    using period = std::chrono::steady_clock::period;
    // For a clock counting nanoseconds the period is 1/1000000000, which gives 1000000000 ticks
    // per second.
    return period::den / period::num;
}

void create_parent_folders(const std::string& path) {
    const auto parent = std::filesystem::path{ path }.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent);
    }
}

}

void timer::start() {
    started = true;
    start_ticks = now_ticks();
    frequency = ticks_per_second();
}

void timer::stop() {
    started = false;
}

bool timer::is_started() const {
    return started;
}

int64_t timer::ticks_to_microseconds(int64_t ticks, int64_t frequency) {
    if (frequency <= 0) {
        return 0;
    }
    // Whole seconds are split off because ticks * 1000000 would overflow after about two and a
    // half hours of nanoseconds. At 1000000000 ticks per second, 2500000000 ticks give 2 seconds
    // and a remainder of 500000000, so 2000000 + 500000 microseconds.
    const int64_t whole_seconds{ ticks / frequency };
    const int64_t remainder{ ticks % frequency };
    // remainder < frequency, so remainder * 1000000 fits for any frequency below 9.2 THz.
    return whole_seconds * 1000000 + remainder * 1000000 / frequency;
}

int64_t timer::microseconds() const {
    // A stopped timer reports 0, so the elapsed time must be read before stop().
    return started ? ticks_to_microseconds(now_ticks() - start_ticks, frequency) : 0;
}

int64_t timer::milliseconds() const {
    return microseconds() / 1000;
}

int64_t timer::seconds() const {
    return microseconds() / 1000000;
}

void set_asset_path(const std::string& root) {
    asset_root() = root;
}

std::string asset_path(const std::string& name) {
    return asset_root() + "/" + name;
}

bool is_readable_file(const std::string& path) {
    std::error_code error;
    // The overload with an error code returns false on failure instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

std::string read_file(const std::string& path) {
    if (!is_readable_file(path)) {
        return {};
    }
    std::ifstream file{ path, std::ios::binary };
    if (!file) {
        return {};
    }
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

void write_file(const std::string& path, const std::string& text) {
    create_parent_folders(path);
    std::ofstream file{ path, std::ios::binary | std::ios::trunc };
    if (file) {
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

void append_file(const std::string& path, const std::string& text) {
    // Unlike write_file, this creates no parent folders, so the folder must exist already.
    std::ofstream file{ path, std::ios::app };
    if (file) {
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

}

namespace no::platform {

namespace {

std::vector<std::string>& stored_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::string& stored_executable_path() {
    static std::string path;
    return path;
}

std::string read_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return path.string();
    }
    const auto& stored = stored_arguments();
    if (stored.empty() || stored.front().empty()) {
        return {};
    }
    // The fallback resolves a relative first argument against the current working directory.
    return std::filesystem::absolute(stored.front(), error).string();
}

}

void set_arguments(int argc, char** argv) {
    auto& stored = stored_arguments();
    stored.clear();
    for (int i{ 0 }; i < argc; i++) {
        stored.emplace_back(argv[i] ? argv[i] : "");
    }
    // Resolved right away, before the program can change its working directory and alter the
    // fallback's result.
    stored_executable_path() = read_executable_path();
}

std::vector<std::string> arguments() {
    return stored_arguments();
}

bool has_argument(const std::string& argument) {
    for (const auto& stored : stored_arguments()) {
        if (stored == argument) {
            return true;
        }
    }
    return false;
}

std::string environment_variable(const std::string& name) {
    const char* value{ std::getenv(name.c_str()) };
    if (!value) {
        return {};
    }
    // Values are read into a buffer of 2048 characters, as the font lookup expects.
    return std::string{ value }.substr(0, 2047);
}

void sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds{ milliseconds });
}

std::string executable_path() {
    auto& path = stored_executable_path();
    if (path.empty()) {
        path = read_executable_path();
    }
    return path;
}

std::string program_folder() {
    const std::string folder{ std::filesystem::path{ executable_path() }.parent_path().string() };
    // The result ends in a slash, so a file name can be appended directly: "/opt/game/app" gives
    // "/opt/game/". The root folder does not get a second slash, and an unknown path stays empty.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}
