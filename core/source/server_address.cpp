#include "no/server_address.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"

namespace no {

namespace {

bool is_host_character(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
           || (character >= '0' && character <= '9') || character == '.' || character == '-' || character == '_';
}

std::optional<int> parse_port(const std::string& text) {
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

void apply(server_address& address, const std::string& text, const char* source) {
    if (auto parsed = parse_server_address(text)) {
        address = *parsed;
    } else {
        WARNING("Ignoring the server address \"" << text << "\" from " << source << ": expected host[:port]");
    }
}

}

std::optional<server_address> parse_server_address(const std::string& text) {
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
    server_address address;
    if (!environment.empty()) {
        apply(address, environment, server_environment_variable);
    }
    const std::string prefix{ std::string{ server_argument } + "=" };
    for (std::size_t i{ 0 }; i < arguments.size(); i++) {
        if (arguments[i] == server_argument) {
            if (i + 1 < arguments.size()) {
                apply(address, arguments[++i], "the command line");
            } else {
                WARNING("The command line option " << server_argument << " needs host[:port]");
            }
        } else if (arguments[i].rfind(prefix, 0) == 0) {
            apply(address, arguments[i].substr(prefix.size()), "the command line");
        }
    }
    return address;
}

server_address configured_server_address() {
    return choose_server_address(platform::arguments(), platform::environment_variable(server_environment_variable));
}

}
