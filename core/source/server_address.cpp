/*
 * Turns "host[:port]" text into an address and picks the first usable one. setting_candidates
 * supplies the texts in order of preference; parse_server_address accepts or rejects each, a
 * rejected one is warned about and passed over, and when none parses the default-constructed
 * address is returned.
 */
#include "no/server_address.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"
#include "no/setting.hpp"

namespace no {

namespace {

bool is_host_character(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
           || (character >= '0' && character <= '9') || character == '.' || character == '-' || character == '_';
}

std::optional<int> parse_port(const std::string& text) {
    // Five digits at most keep the running total at 99999 or less, so the int cannot overflow
    // before the range check.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int port{ 0 };
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        port = port * 10 + (digit - '0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

}

std::optional<server_address> parse_server_address(const std::string& text) {
    // Without a colon, find gives npos, so substr takes the whole text as host and the port keeps
    // its default. "host:" fails on the empty port, and "host:1:2" fails because parse_port meets
    // the second colon.
    const std::size_t colon{ text.find(':') };
    server_address address;
    address.host = text.substr(0, colon);
    if (address.host.empty() || address.host.size() > 253) {
        return std::nullopt;
    }
    for (char character : address.host) {
        if (!is_host_character(character)) {
            return std::nullopt;
        }
    }
    if (colon != std::string::npos) {
        const auto port = parse_port(text.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        address.port = *port;
    }
    return address;
}

server_address choose_server_address(const std::vector<std::string>& arguments, const std::string& environment) {
    for (const auto& candidate : setting_candidates(arguments, server_argument, environment)) {
        if (auto parsed = parse_server_address(candidate)) {
            return *parsed;
        }
        WARNING("Ignoring the server address \"" << candidate << "\": expected host[:port]");
    }
    return {};
}

server_address configured_server_address() {
    return choose_server_address(platform::arguments(), platform::environment_variable(server_environment_variable));
}

}
