#pragma once

// Bots for the server benchmarks: clients on raw loopback sockets that speak the game's protocol.
// The connection part (connect, log in, send, cut what arrives into frames) serves every bench
// that needs players around; playing_bots are bench_server's crowd, which plays at human rates.
//
// Sections: one bot's connection - the playing crowd - the server process under the bots.

#include "game/item.hpp"
#include "no/network.hpp"
#include "no/vector.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>

using bench_clock = std::chrono::steady_clock;

// ---- one bot's connection ----

// The socket does not block: what it does not take at once waits in unsent for the next flush.
struct bot_connection {
    int socket{ -1 };
    no::packetizer frames{ 4096 };
    std::string unsent;
    std::size_t received{ 0 }; // bytes read since the connection was made
};

// A connection to the server on loopback, without Nagle's delay; -1 when it is refused.
int connect_bot(int port);
void queue(bot_connection& connection, const no::io_stream& frame);
// Sends what the socket takes now.
void flush(bot_connection& connection);
// What every bot sends first: the version check and the login.
void queue_login(bot_connection& connection, const std::string& name, const std::string& password);

// Reads what the socket holds and hands each frame's payload (its message type first) to
// handle(no::io_stream&). A read that does not fill the buffer took everything there was, so no
// second call is made just to hear that the socket is empty; what arrives later is read on the
// next call. False once the server has ended the connection.
template<typename Handler>
bool receive_frames(bot_connection& connection, std::vector<char>& buffer, Handler&& handle) {
    for (bool more{ true }; more;) {
        const ssize_t size{ ::recv(connection.socket, buffer.data(), buffer.size(), 0) };
        if (size == 0 || (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
        if (size < 0) {
            return true;
        }
        more = static_cast<std::size_t>(size) == buffer.size();
        connection.received += static_cast<std::size_t>(size);
        connection.frames.write(buffer.data(), static_cast<std::size_t>(size));
        while (connection.frames.unread_size() >= no::packet_header_size) {
            const std::size_t before{ connection.frames.unread_size() };
            no::io_stream payload{ connection.frames.next() };
            if (connection.frames.unread_size() == before) {
                break;
            }
            if (payload.size_left_to_read() >= sizeof(uint16_t)) {
                handle(payload);
            }
        }
        connection.frames.discard_taken();
    }
    return true;
}

// Reads and drops all that the socket holds, for bots that listen no more.
void drain(bot_connection& connection, std::vector<char>& buffer);

// ---- the playing crowd ----

// A quarter of the bots walk (half of them about the spawn, the others about four places out
// toward the corners of the world, so that not everyone is in sight of everyone), a quarter fight
// goblins, a quarter fish, a quarter trade in pairs; every one of them chats now and then.
enum class role { walker, fighter, fisher, trader };

// Where the playing bots go, from the world the server loads too.
struct places {
    std::vector<int32_t> goblins; // -1 for a goblin that is dead
    std::vector<no::vector2<int>> goblin_tiles;
    std::vector<no::vector2<int>> shores; // a fishing spot's tile
    std::vector<no::vector2<int>> waters; // the water beside it
};

places find_places();

struct bot {
    bot_connection connection;
    int index{ 0 };
    role kind{ role::walker };
    int32_t id{ -1 }; // the player's instance id
    no::vector2<int> at{ 100, 100 }; // where its character stands or its last walk goes
    int step{ 0 };    // where the bot is in its routine
    bench_clock::time_point next_act;
    std::string name;
    bool connected{ false };
    bool logged_in{ false };
    bool joined{ false };   // own_character arrived
    bool equipped{ false }; // took its tool in hand once (it stays in hand over reconnections)
    bench_clock::time_point next_walk;
    bench_clock::time_point next_chat;
    // The inventory as the bot's client would hold it: from own_character, with its catches added
    // and what it ate taken out. A fisher eats its trout so that its inventory never fills.
    std::array<item_instance, inventory_container::columns * inventory_container::rows> inventory{};
};

// Bots named bot0, bot1, ... with the password "bot password", all served by one epoll loop on the
// caller's thread. Bots added (or to reconnect) connect as run_for() goes, a few hundred logging
// in at a time.
class playing_bots {
public:
    playing_bots(int port, places where);
    playing_bots(const playing_bots&) = delete;
    playing_bots& operator=(const playing_bots&) = delete;
    ~playing_bots();

    void add_bots(int count, int first_index);
    // After a server restart: every bot whose connection ended connects to the new port and logs in
    // again. Each starts its routine over and walks to its place once more (it may stand elsewhere
    // when the last save did not hold its walk); its tool is still in hand.
    void reconnect(int new_port);
    int connected() const;
    int joined() const;
    // Reads what arrived and lets due bots act, for the given time.
    void run_for(std::chrono::milliseconds duration);

    std::size_t received_bytes{ 0 };
    // Bytes received (frame headers included) by message type: what the traffic is made of.
    std::array<std::size_t, 32> received_by_type{};
    struct catch_record {
        bench_clock::time_point when;
        item_instance item;
    };
    std::vector<catch_record> catches; // fish_caught as the bots heard it
    long long eats_sent{ 0 };          // eat_item of a loaf of bread the fighter holds
    long long trout_eats_sent{ 0 };    // eat_item of a trout the fisher caught

private:
    void connect(std::size_t slot);
    void disconnect(bot& client);
    void receive(bot& client, std::vector<char>& buffer);
    void handle(bot& client, no::io_stream& payload);
    void act();
    void play(bot& client, bench_clock::time_point now);
    no::vector2<int> walker_goal(const bot& client);
    int random_between(int low, int high);

    int port{ 0 };
    int poller{ -1 };
    places where;
    std::vector<std::unique_ptr<bot>> bots;
    std::deque<std::size_t> unconnected; // bots waiting to connect: a few hundred log in at a time
    std::mt19937 random_engine{ 7524 };
};

// ---- the server process under the bots ----

// User plus system time of the process in clock ticks.
long long cpu_ticks(int pid);
// Resident memory of the process in KiB.
long long resident_kib(int pid);
// brakmor-server's arguments for a run in the folder (database, updates, tick statistics) with
// room for that many bots from one address.
std::vector<std::string> bench_server_arguments(const std::filesystem::path& folder, int bots);
