/*
 * Reads settings from the command line and the environment, with the command line taking
 * precedence. command_line_values collects an option's values in the order given,
 * setting_candidates puts them in order of preference, and setting_value takes the first. The
 * overloads that take an option fetch the process's own arguments and environment and pass them to
 * the ones that work on plain values.
 */
#include "no/setting.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"

#include <algorithm>

namespace no {

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "--name=value" gives the value's start; npos when the argument is not that option with "=".
std::size_t inline_value_start(const std::string& argument, const std::string& name) {
    // The length test guards the index. Requiring "=" right after the name keeps "--names=x" from
    // matching "--name".
    if (argument.size() > name.size() && argument[name.size()] == '=' && starts_with(argument, name)) {
        return name.size() + 1;
    }
    return std::string::npos;
}

const option* find_option(const std::vector<option>& known, const std::string& argument) {
    for (const auto& candidate : known) {
        // A flag matches by exact name alone, so "--flag=1" finds nothing and unknown_options
        // reports it.
        if (argument == candidate.name || (!candidate.is_flag() && inline_value_start(argument, candidate.name) != std::string::npos)) {
            return &candidate;
        }
    }
    return nullptr;
}

}

std::vector<std::string> command_line_values(const std::vector<std::string>& arguments, const std::string& name) {
    std::vector<std::string> values;
    for (std::size_t i{ 0 }; i < arguments.size(); i++) {
        if (arguments[i] == name) {
            if (i + 1 < arguments.size()) {
                // The value is consumed whatever it looks like, so one that begins with "-" is not
                // examined again as an option.
                values.push_back(arguments[++i]);
            } else {
                WARNING("The command line option " << name << " needs a value; it is ignored");
            }
        } else if (const std::size_t start{ inline_value_start(arguments[i], name) }; start != std::string::npos) {
            values.push_back(arguments[i].substr(start));
        }
    }
    return values;
}

std::vector<std::string> setting_candidates(const std::vector<std::string>& arguments, const std::string& name,
                                            const std::string& environment_value) {
    auto candidates = command_line_values(arguments, name);
    // The last value given wins: "--name a --name=b" with the environment value c yields b, a, c.
    std::reverse(candidates.begin(), candidates.end());
    if (!environment_value.empty()) {
        candidates.push_back(environment_value);
    }
    return candidates;
}

std::optional<std::string> setting_value(const std::vector<std::string>& arguments, const std::string& name,
                                         const std::string& environment_value) {
    auto candidates = setting_candidates(arguments, name, environment_value);
    if (candidates.empty()) {
        return std::nullopt;
    }
    return std::move(candidates.front());
}

bool has_flag(const std::vector<std::string>& arguments, const std::string& name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

std::vector<std::string> unknown_options(const std::vector<std::string>& arguments, const std::vector<option>& known) {
    std::vector<std::string> unknown;
    // Element 0 is passed over, since by convention it holds the program's own path.
    for (std::size_t i{ 1 }; i < arguments.size(); i++) {
        const option* found{ find_option(known, arguments[i]) };
        if (found) {
            if (!found->is_flag() && arguments[i] == found->name) {
                // Steps over the separate value, so the "-5" in "--name -5" is not reported. When
                // the value is absent, the loop simply ends.
                i++;
            }
        } else if (starts_with(arguments[i], "-")) {
            unknown.push_back(arguments[i]);
        }
    }
    return unknown;
}

std::string options_help(const std::vector<option>& known) {
    std::vector<std::string> heads;
    std::size_t width{ 0 };
    for (const auto& entry : known) {
        heads.push_back(entry.is_flag() ? entry.name : entry.name + " " + entry.value_name);
        // The width is the longest head, so the padding subtraction below cannot wrap. With heads
        // of 6 and 10 characters, the padding is 6 and 2 spaces, and the descriptions line up.
        width = std::max(width, heads.back().size());
    }
    std::string help;
    for (std::size_t i{ 0 }; i < known.size(); i++) {
        help += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') + known[i].description;
        if (!known[i].environment_variable.empty()) {
            help += " (or " + known[i].environment_variable + ")";
        }
        help += '\n';
    }
    return help;
}

std::optional<std::string> setting_value(const option& setting) {
    const std::string environment{ setting.environment_variable.empty() ? std::string{} : platform::environment_variable(setting.environment_variable) };
    return setting_value(platform::arguments(), setting.name, environment);
}

std::string setting_value(const option& setting, const std::string& fallback) {
    // The fallback applies when there is no candidate at all; "--name=" counts as a given, empty
    // value.
    return setting_value(setting).value_or(fallback);
}

bool has_flag(const option& flag) {
    return has_flag(platform::arguments(), flag.name);
}

}
