#pragma once

// Where the client finds the game server. The default is this machine's loopback name and port 7524;
// the environment variable BRAKMOR_SERVER and the command line option "--server host[:port]" (or
// "--server=host[:port]") override it by the rules of no/setting.hpp (the command line wins). A
// malformed value is logged and the next one in precedence taken.

#include <optional>
#include <string>
#include <vector>

namespace no {

constexpr int default_server_port{ 7524 };
constexpr const char* server_environment_variable{ "BRAKMOR_SERVER" };
constexpr const char* server_argument{ "--server" };

struct server_address {
    std::string host{ "localhost" };
    int port{ default_server_port };

    bool operator==(const server_address&) const = default;
};

// "host" (the default port) or "host:port": a host name or IPv4 address of letters, digits, '.',
// '-' and '_', and a decimal port from 1 to 65535. Anything else gives nullopt.
std::optional<server_address> parse_server_address(const std::string& text);

// The address from the given command line arguments (without the program name or with it) and the
// environment variable's value ("" when unset).
server_address choose_server_address(const std::vector<std::string>& arguments, const std::string& environment);

// choose_server_address over this process's arguments and environment.
server_address configured_server_address();

}
