#pragma once

// The base of the client's screens (updater, login, game). The first one constructed opens the one
// connection to the game server (configured_server_address); every one gives its window the
// program's icon. States never close the connection: no::stop_network does at shut-down.

#include "no/loop.hpp"

#include <string>

class client_state : public no::program_state {
public:
    client_state();
};

// The server connection's socket id; -1 before the first client_state.
int server_socket();

// A client setting: the command line option "--name value" (or "--name=value") wins over the
// environment variable, which wins over the default. The relaunched program gets no arguments, so
// settings that must survive an update's restart are given in the environment.
std::string client_setting(const std::string& option, const std::string& environment_variable, const std::string& fallback);
