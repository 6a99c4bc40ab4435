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
