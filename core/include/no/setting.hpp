#pragma once

// Program settings from the command line or the environment, read one way everywhere (the client,
// its server address, and the ./play script, which mirrors these rules in a few lines of shell).
//
// A setting named "--name" is given as "--name value" or "--name=value". The rules:
// - the command line wins over the environment variable, which wins over the default;
// - on the command line the last occurrence wins;
// - an environment variable that is set but empty counts as unset;
// - "--name value" takes the next argument as the value whatever it looks like; "--name" as the last
//   argument has no value, which is logged and ignored;
// - a flag ("--help") takes no value and is set when it appears as a whole argument.
// The argument lists are the process's own (platform::arguments, program name first) or a list
// given by a test; the program name never counts as an option.

#include <optional>
#include <string>
#include <vector>

namespace no {

// One setting a program accepts. Programs keep a table of these for their help text and to report
// options they don't know.
struct option {
    std::string name;                 // "--server"
    std::string environment_variable; // "BRAKMOR_SERVER"; "" when only the command line sets it
    std::string value_name;           // "host[:port]" in the help text; "" for a flag
    std::string description;          // one line for the help text

    bool is_flag() const {
        return value_name.empty();
    }
};

// Every value the command line gives the option, in the order given.
std::vector<std::string> command_line_values(const std::vector<std::string>& arguments, const std::string& name);

// The values a setting could take, the winner first: the command line's values from the last to
// the first, then the environment's value when it is not empty. Callers that validate take the
// first acceptable one.
std::vector<std::string> setting_candidates(const std::vector<std::string>& arguments, const std::string& name,
                                            const std::string& environment_value);

// The winning value, or nullopt when neither the command line nor the environment sets it.
std::optional<std::string> setting_value(const std::vector<std::string>& arguments, const std::string& name,
                                         const std::string& environment_value);

// Whether the flag appears as a whole argument.
bool has_flag(const std::vector<std::string>& arguments, const std::string& name);

// The arguments that start with "-" and name no known option ("--known=value" counts as known;
// the values of known options are skipped, the program name is not looked at).
std::vector<std::string> unknown_options(const std::vector<std::string>& arguments, const std::vector<option>& known);

// The help text's option list: one line per option, its value, its description and its
// environment variable.
std::string options_help(const std::vector<option>& known);

// The same over this process's arguments and environment.
std::optional<std::string> setting_value(const option& setting);
std::string setting_value(const option& setting, const std::string& fallback);
bool has_flag(const option& flag);

}
