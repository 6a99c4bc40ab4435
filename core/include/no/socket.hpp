#pragma once

// The client's socket layer: asynchronous TCP connections addressed by small integer ids.
//
// All input and output completes on two network worker threads. They never call game code: they
// only append received bytes to the socket's packetizer and queue chunks, packets and disconnect
// codes under the socket's mutex. The main thread sees the network in synchronise_socket(id) alone,
// once per update: the queued events go to the listeners of socket_events(id), then the messages
// queued with queue_send() are sent. Packets are views into the receive buffer and stay valid only
// while their listeners run.
//
// Errors are logged (the main thread to log 0, worker thread n to log n + 1) and the operation
// returns false; nothing is retried by itself, the owner may reconnect_socket.

#include "no/event.hpp"
#include "no/io_stream.hpp"

#include <cstddef>
#include <string>

namespace no {

struct socket_events {
    message_event<io_stream> stream;   // raw chunks as they arrived
    message_event<io_stream> packet;   // one call per complete payload
    message_event<int> disconnect;     // 0: the peer closed the connection (or it failed); 1: reset
};

// One I/O context run by the worker threads 0 and 1. Called once before the first connection.
void start_network();
// Stops and joins the workers, then destroys every socket. Safe without or after a failed start,
// and safe twice. A network still running when the process exits is stopped then.
void stop_network();
bool is_network_running();

// allocate_socket + connect_socket + the first receive. The id is returned even when the
// connection failed; such a socket stays unconnected and its queued messages are dropped.
int open_socket(const std::string& host, int port);
// The lowest free id with a fresh record, or a new record at the end of the table.
int allocate_socket();
// Resolves host (IPv4) and connects, blocking.
bool connect_socket(int id, const std::string& host, int port);
// Connects to the address resolved before.
bool connect_socket(int id);
// Opens the record's TCP socket unless it has one.
bool create_socket(int id);
// Posts one 256 KiB receive; each completion posts the next.
bool socket_receive(int id);
// Sends a copy of [data, write position) now; sends of one socket go out in call order.
bool socket_send(int id, const io_stream& stream);
// Queues a framed message for the next synchronise_socket. Main thread only.
void queue_send(int id, io_stream&& packet);
// Delivers what the workers queued and sends what the main thread queued:
// - when disconnect codes are queued, they alone are emitted and the call ends;
// - otherwise, if connected, chunks, then packets, then the taken bytes are dropped and the
//   queued messages are sent;
// - the send queue is emptied either way (messages queued while unconnected are dropped).
// Listeners run on the main thread with the socket's mutex held; they may queue_send but must not
// synchronise, destroy or open sockets.
void synchronise_socket(int id);
// The record's listener lists. An unknown id gets a shared list that is never emitted.
struct socket_events& socket_events(int id);
// Closes the socket and frees the id for reuse. Completions still in flight are dropped.
void destroy_socket(int id);
// Closes the socket's connection, if any, and opens a new one under the same id: its listeners stay,
// everything queued for or from the old connection is dropped and its completions are ignored.
// False (and logged) when the new connection fails; the socket then stays unconnected.
bool reconnect_socket(int id, const std::string& host, int port);

bool is_socket_connected(int id);
// What the worker threads queued for the next synchronise_socket; for tests and measurements.
struct socket_backlog {
    std::size_t chunks{ 0 };
    std::size_t packets{ 0 };
    std::size_t disconnects{ 0 };
};
socket_backlog queued_on_socket(int id);

// One critical entry in the given log: "Socket error <code> on line <line> in <function>\n<text>".
void print_socket_error(int code, const std::string& text, const char* function, int line, int log);

}
