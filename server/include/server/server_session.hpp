#pragma once

// A game server run in process, for tests and fuzz targets: a recording connection hub instead of
// sockets, a clock that moves only when told, and the login and storage jobs run inside the ticks.
// Every tick is checked against what a real peer could observe; a broken rule is kept in faults():
//   - frames go only to connections that connected and were neither closed by the server nor gone;
//   - every frame is whole: the magic, the length, a known server message whose reader takes
//     exactly the bytes written;
//   - no more accounts online than connections, no more players than accounts online;
//   - the world's rules (game_server::audit): life points within [0, level], every player exactly
//     once in the world, trades on both sides, each client told of exactly the characters it may
//     draw (none that is gone, all within its sight); and, when asked for (check_items), no item appears
//     or vanishes while the same players stay in the world, except food that is eaten and the
//     trout that are caught (and eaten).

#include "server/connection_hub.hpp"
#include "server/game_server.hpp"
#include "no/io_stream.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sent_message {
    uint16_t type{ 0 };
    std::string fields; // after the type
};

// Reads a sent message's fields into a message of the catalogue.
template<typename Message>
void decode_sent(const sent_message& sent, Message& message) {
    std::string fields{ sent.fields };
    no::io_stream stream{ fields.data(), fields.size(), no::io_stream::construct_by::shallow_copy };
    message.read(stream);
}

template<typename Message>
Message decode_sent(const sent_message& sent) {
    Message message;
    decode_sent(sent, message);
    return message;
}

class recording_hub : public connection_hub {
public:
    enum class peer_state { open, closed_by_server, gone };

    int connect(const std::string& address);
    void receive(int connection, std::string payload);
    void disconnect(int connection);

    std::vector<network_event> take_events() override;
    void send(int connection, std::string bytes) override;
    void send(std::vector<std::pair<int, std::string>> outgoing) override;
    void close(int connection, const std::string& reason, bool flush) override;
    void start_update(int connection, std::shared_ptr<const std::vector<update_file>> files) override;

    std::vector<sent_message> take_sent(int connection);
    // Empty while the server has not closed the connection.
    std::string close_reason(int connection) const;
    bool is_receiving_update(int connection) const;
    const std::vector<std::string>& faults() const { return found_faults; }
    void add_fault(const std::string& fault) { found_faults.push_back(fault); }

private:
    struct peer {
        peer_state state{ peer_state::open };
        bool closed_event_queued{ false };
        std::string close_reason;
        bool receiving_update{ false };
        std::vector<sent_message> sent;
    };

    peer* find_open(int connection, const char* what);
    void check_frames(int connection, const std::string& bytes, std::vector<sent_message>& into);

    int next_connection{ 1 };
    std::map<int, peer> peers;
    std::vector<network_event> queued;
    // Closed by the server: their closed events follow the events already on their way.
    std::vector<int> closing;
    std::vector<std::string> found_faults;
};

class server_session_driver {
public:
    using clock = std::chrono::steady_clock;
    static constexpr auto tick_interval = std::chrono::microseconds{ 16667 };

    // The database is a fresh in-memory one with the given accounts (name, password hash). A world
    // given is borrowed (see in_process_options::world); otherwise the server loads its own.
    server_session_driver(server_settings settings, std::vector<std::pair<std::string, std::string>> accounts = {},
                          world_state* world = nullptr);
    // With what the options lend (world, database image, update); the driver fills in the hub,
    // the clock and the minimal password cost.
    server_session_driver(server_settings settings, in_process_options options);

    bool start();

    // A new connection from the address; the server learns of it at the next tick.
    int connect(const std::string& address = "203.0.113.7");
    void receive(int connection, std::string payload);
    template<typename Message>
    void receive(int connection, const Message& message) {
        no::io_stream payload;
        message.write(payload);
        receive(connection, std::string{ payload.data(), payload.size() });
    }
    void disconnect(int connection);

    // Each tick runs the jobs due, ticks the server, checks it and moves the clock on by a tick.
    void tick(int count = 1);
    // Item conservation on from now on (off by default: tests may hand out items themselves).
    void check_items(bool on) { items_checked = on; }
    void advance(clock::duration duration);

    recording_hub& hub() { return connections; }
    std::vector<sent_message> take_sent(int connection) { return connections.take_sent(connection); }
    server_census census() const { return server.census(); }
    // The database as it is now: the start of a server that follows this one (a restart).
    std::string database_image() { return server.database_image(); }
    const std::vector<std::string>& faults() const { return connections.faults(); }

private:
    void check_world();

    recording_hub connections;
    bool items_checked{ false };
    world_audit last_audit;
    clock::time_point now{ clock::time_point{} + std::chrono::hours{ 24 } };
    game_server server;
};
