#pragma once

// Platform services: the microsecond timer, the asset root, whole-file reads and writes, the command
// line, environment variables and sleeping.

#include <cstdint>
#include <string>
#include <vector>

namespace no {

// A microsecond stopwatch over the monotonic clock. The arithmetic is exact: elapsed ticks are split
// into whole seconds and a remainder before scaling, so the value never drifts and never overflows,
// however long the program runs.
class timer {
public:
    void start();
    void stop();
    bool is_started() const;
    int64_t microseconds() const;
    int64_t milliseconds() const;
    int64_t seconds() const;

    // The exact conversion, exposed for tests: ticks * 1000000 / frequency without overflow.
    static int64_t ticks_to_microseconds(int64_t ticks, int64_t frequency);

private:
    bool started{ false };
    int64_t start_ticks{ 0 };
    int64_t frequency{ 0 };
};

void set_asset_path(const std::string& root);
std::string asset_path(const std::string& name);

// Whole-file helpers. Paths are used unchanged (relative ones count from the working folder).
// Only regular files (or links to them) are read: a folder, a device or a pipe is a file that
// can't be opened. read_file gives "" when the file can't be opened; write_file creates missing parent folders
// (throwing std::filesystem::filesystem_error when that fails) and skips a file it can't open;
// append_file skips a file it can't open.
bool is_readable_file(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
void append_file(const std::string& path, const std::string& text);

}

namespace no::platform {

// Stores the process's arguments and the path of the running executable; called first thing by
// main, before an update can rename the executable.
void set_arguments(int argc, char** argv);
std::vector<std::string> arguments();
bool has_argument(const std::string& argument);
std::string environment_variable(const std::string& name);
void sleep(int milliseconds);

// The path of the running executable (from /proc/self/exe), or the first argument made absolute
// when unknown. Read once, at set_arguments: after an update has renamed the running file, the
// link would name the old one, while this path names the file that replaced it.
std::string executable_path();

// The folder of executable_path, ending with '/': the program's assets, its updates and its
// relaunch live there, wherever the program was started from.
std::string program_folder();

}
