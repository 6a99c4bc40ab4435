/*
 * Keeps the server connection's id and the exit status at file scope, so they outlast the states
 * that use them. The first client_state built opens the connection and later ones take their
 * messages from the same id. reconnect_to_server() connects again under that id instead of opening
 * another.
 */
#include "client/client_state.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/server_address.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

namespace {

int connection{ -1 };
int exit_status{ 0 };

// The connection's id, opened by the first state that asks.
int connect_once() {
    if (connection == -1) {
        const no::server_address address{ no::configured_server_address() };
        MESSAGE("Connecting to " << address.host << ":" << address.port);
        connection = no::open_socket(address.host, address.port);
    }
    return connection;
}

}

client_state::client_state() : messages{ no::socket_events(connect_once()).packet } {
    const no::surface icon{ no::load_png(no::asset_path("sprites/icon.png")) };
    // An icon in another format is skipped: set_icon() receives bytes and a size, with nothing to
    // say how the pixels are laid out.
    if (icon.format() == no::pixel_format::rgba) {
        window().set_icon(icon.data(), icon.width(), icon.height());
    }
}

void client_state::receive_messages() {
    no::synchronise_socket(server_socket());
}

// Gives -1 until the first client_state has been built.
int server_socket() {
    return connection;
}

std::string unreachable_server_text() {
    const no::server_address address{ no::configured_server_address() };
    return "Cannot reach the server at " + address.host + ":" + std::to_string(address.port);
}

bool reconnect_to_server() {
    const no::server_address address{ no::configured_server_address() };
    MESSAGE("Connecting again to " << address.host << ":" << address.port);
    return no::reconnect_socket(server_socket(), address.host, address.port);
}

int client_exit_status() {
    return exit_status;
}

void set_client_exit_status(int status) {
    exit_status = status;
}
