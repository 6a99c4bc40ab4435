/*
 * Declares the client's settings as a table of options, builds the help text from that table and
 * checks the command line against it. check_command_line() walks the arguments once and looks each
 * name up through find(). It returns a verdict with status 0 for the help or status 2 for the
 * first problem found, and no verdict when the program may go on. parse_frame_cap() decides what
 * counts as a frame cap, for that check and for frame_cap_setting(), which reads the value in
 * force.
 */
#include "client/client_options.hpp"
#include "no/server_address.hpp"

namespace client_options {

const no::option server{ no::server_argument, no::server_environment_variable, "host[:port]",
                         "the game server (default localhost:7524)" };
const no::option publisher_key{ "--publisher-key", "BRAKMOR_PUBLISHER_KEY", "HEX[,HEX...]",
                                "the public keys trusted to sign client updates (default: the release keys)" };
const no::option update_timeout{ "--update-timeout-ms", "BRAKMOR_UPDATE_TIMEOUT_MS", "MILLISECONDS",
                                 "how long the updater waits for the server (default 11000)" };
const no::option dev_user_5{ "--dev-user-5", "BRAKMOR_DEV_USER_5", "NAME", "the name the 5 key fills in on the login screen" };
const no::option dev_user_6{ "--dev-user-6", "BRAKMOR_DEV_USER_6", "NAME", "the name the 6 key fills in on the login screen" };
const no::option no_window{ "--no-window", "", "", "end at once without opening a window" };
const no::option frame_cap{ "--frame-cap", "BRAKMOR_FRAME_CAP", "N",
                            "draw at most N frames a second, sleeping in between (0 to 1000; 0, the default, is no cap)" };
const no::option help{ "--help", "", "", "show this text and end" };

// Built on the first call and kept, so the pointers find() returns stay valid. An option left out
// of this list is refused as unknown on the command line and missing from the help.
const std::vector<no::option>& all() {
    static const std::vector<no::option> options{ server, frame_cap, publisher_key, update_timeout, dev_user_5, dev_user_6, no_window, help };
    return options;
}

std::string usage() {
    return "Usage: Brakmor [OPTION]...\n"
           "Starts the game: checks for an update, then shows the login screen.\n"
           "Each option is \"--name value\" or \"--name=value\"; the command line wins over the\n"
           "environment variable named in brackets.\n\n"
           + no::options_help(all());
}

// Accepts digits alone: a sign, a space or empty text gives no value. Four characters at most keep
// value at 9999 or less, so the sum cannot overflow. "0060" is read as 60, but "00060" is refused
// for its length.
std::optional<int> parse_frame_cap(const std::string& text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    int value{ 0 };
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    if (value > max_frame_cap) {
        return std::nullopt;
    }
    return value;
}

namespace {

const no::option* find(const std::string& name) {
    for (const auto& candidate : all()) {
        if (candidate.name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

std::string frame_cap_problem(const std::string& where, const std::string& value) {
    return where + " takes a whole number from 0 to " + std::to_string(max_frame_cap) + ", not \"" + value + "\"";
}

}

std::optional<command_line_verdict> check_command_line(const std::vector<std::string>& arguments, const std::string& frame_cap_variable) {
    bool help_asked{ false };
    bool frame_cap_given{ false };
    std::string problem;
    // Keeps the first problem only. After an unknown "--foo 5", the complaint about the stray "5"
    // is dropped.
    const auto note = [&problem](const std::string& text) {
        if (problem.empty()) {
            problem = text;
        }
    };
    // The program name is not looked at; a value is whatever follows its option.
    for (std::size_t i{ 1 }; i < arguments.size(); i++) {
        const std::string& argument{ arguments[i] };
        // Only an argument starting with "--" is split, at its first '=', so the value may contain
        // more of them. "--frame-cap=60" gives equals 11, the name "--frame-cap" and the value
        // "60". Otherwise equals is npos and substr() takes the whole argument as the name.
        const std::size_t equals{ argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos };
        const std::string name{ argument.substr(0, equals) };
        const no::option* known{ find(name) };
        if (!known) {
            note(argument.rfind('-', 0) == 0 ? "unknown option " + name : "unexpected argument \"" + argument + "\"");
            continue;
        }
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (known->is_flag()) {
                note(name + " takes no value");
                continue;
            }
            value = argument.substr(equals + 1);
        } else if (!known->is_flag()) {
            if (i + 1 >= arguments.size()) {
                note(name + " needs a value (" + known->value_name + ")");
                continue;
            }
            // The next argument is the value whatever it looks like: "--publisher-key --help"
            // makes "--help" the key and shows no help. The increment keeps it from being read
            // again as an option.
            value = arguments[++i];
        }
        if (known->name == help.name) {
            help_asked = true;
        } else if (known->name == frame_cap.name && value) {
            frame_cap_given = true;
            if (!parse_frame_cap(*value)) {
                note(frame_cap_problem(name, *value));
            }
        }
    }
    // Tested before the problem, so a recognised help option wins over errors elsewhere on the
    // line.
    if (help_asked) {
        return command_line_verdict{ 0, usage(), {} };
    }
    // The environment variable is judged only when the command line gave no cap, since the command
    // line wins. An empty variable counts as unset.
    if (problem.empty() && !frame_cap_given && !frame_cap_variable.empty() && !parse_frame_cap(frame_cap_variable)) {
        problem = frame_cap_problem(frame_cap.environment_variable, frame_cap_variable);
    }
    if (!problem.empty()) {
        return command_line_verdict{ 2, {}, "Brakmor: " + problem + "\n\n" + usage() };
    }
    return std::nullopt;
}

// Text that is no valid cap reads as 0, which means no cap.
int frame_cap_setting() {
    return parse_frame_cap(no::setting_value(frame_cap, "0")).value_or(0);
}

}
