#pragma once

// The client's command line options and their environment variables, in one table: the help text
// and the report of unknown options come from it. Read them with no::setting_value and
// no::has_flag (no/setting.hpp has the rules: the command line wins over the environment).

#include "no/setting.hpp"

#include <optional>
#include <string>
#include <vector>

namespace client_options {

extern const no::option server;
extern const no::option publisher_key;
extern const no::option update_timeout;
extern const no::option dev_user_5;
extern const no::option dev_user_6;
extern const no::option no_window;
extern const no::option frame_cap;
extern const no::option help;

// Every option above, in the help text's order.
const std::vector<no::option>& all();

// The usage line and the option list, for --help and after a mistake.
std::string usage();

// What the client does with its command line before anything starts: nothing (nullopt), or end at
// once with exit_code after writing output to standard output and errors to standard error.
// --help anywhere gives the usage and 0. Otherwise the first mistake gives "Brakmor: <what>" and
// the usage, and 2: an unknown option, an option without its value, a value given to a switch
// ("--no-window=1"), an argument that is no option, a frame cap that is not a whole number from 0
// to 1000 (on the command line or, when the command line names none, in its variable).
struct command_line_verdict {
    int exit_code{ 0 };
    std::string output;
    std::string errors;
};
std::optional<command_line_verdict> check_command_line(const std::vector<std::string>& arguments, const std::string& frame_cap_variable);

constexpr int max_frame_cap{ 1000 };
// A whole number from 0 to max_frame_cap, or nullopt.
std::optional<int> parse_frame_cap(const std::string& text);
// The frame cap the command line or BRAKMOR_FRAME_CAP asks for; 0 (no cap) when neither does or
// the value is unusable (check_command_line has refused that already).
int frame_cap_setting();

}
