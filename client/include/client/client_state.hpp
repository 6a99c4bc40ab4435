#pragma once

// The base of the client's screens (updater, login, game). The first one constructed opens the one
// connection to the game server (configured_server_address); every one gives its window the
// program's icon. States never close the connection: no::stop_network does at shut-down.
//
// Each state registers handlers for the server's messages it answers on `messages` and calls
// receive_messages() once per update; the handlers run in there. A state stops listening when it
// is destroyed; messages of types no handler takes are skipped.

#include "game/message_dispatcher.hpp"
#include "no/loop.hpp"

#include <string>

class client_state : public no::program_state {
public:
    client_state();

protected:
    // Delivers what the server sent (the handlers on `messages` run) and sends what was queued.
    void receive_messages();

    message_listener messages;
};

// The server connection's socket id; -1 before the first client_state.
int server_socket();

// "Cannot reach the server at HOST:PORT" for the configured address.
std::string unreachable_server_text();
// A new connection to the configured address under the same socket id (its listeners stay); false,
// and logged, when the server cannot be reached.
bool reconnect_to_server();

// What main returns: 0 unless a screen ended the program because of a failure.
int client_exit_status();
void set_client_exit_status(int status);
