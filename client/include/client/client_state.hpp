#pragma once

// The base of the client's screens (updater, login, game). The first one constructed opens the one
// connection to the game server (configured_server_address); every one gives its window the
// program's icon. States never close the connection: no::stop_network does at shut-down.

#include "no/loop.hpp"

class client_state : public no::program_state {
public:
    client_state();
};

// The server connection's socket id; -1 before the first client_state.
int server_socket();
