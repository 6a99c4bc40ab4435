#pragma once

// The state every part of the tick shares: the world, the connection and player records, the
// clock, the messages each phase accepts, and the ways to answer (a client's outbox, broadcast,
// reject, close). Only the tick thread touches it, except post_result(), which the workers call.

#include "server/server_settings.hpp"
#include "server/world/character_sight.hpp"
#include "server/world/records.hpp"

#include "game/message_dispatcher.hpp"
#include "game/protocol.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class connection_hub;
class character_object;
class world_state;
struct game_object;

using server_clock = std::chrono::steady_clock;
using client_messages = message_dispatcher<client_record&>;

class shared_world {
public:
    shared_world(const server_settings& settings, world_state& world);
    shared_world(const shared_world&) = delete;
    shared_world& operator=(const shared_world&) = delete;

    const server_settings& settings;
    world_state& world;
    connection_hub* hub{ nullptr }; // the network, or in process the caller's stand-in
    std::function<server_clock::time_point()> clock; // in process: the caller's
    uint64_t tick_count{ 0 };
    // A client's outbox goes out every this many ticks (see send_outboxes).
    uint64_t ticks_per_send{ 2 };

    std::unordered_map<int, client_record> clients;
    std::unordered_map<int64_t, int> online_accounts; // account -> connection
    std::vector<std::unique_ptr<player_record>> players; // slot = instance id
    std::vector<npc_record> npcs;                        // from the world file, dead or alive
    character_sight sight{ *this };                      // which client knows which character
    // Fixed seed: a run in process is repeatable.
    std::minstd_rand random{ 20261215 };

    server_clock::time_point now() const;

    client_record* find_client(int connection);
    // The connection's player, or null when it is not playing.
    player_record* player_of(const client_record& client);
    // Null for free slots and ids outside the table.
    player_record* player_at(int32_t instance_id);
    // The player's object in the world's objects.
    game_object& object_of(const player_record& player);
    int count_playing() const;
    // The living non-player character of that instance id, or null.
    npc_record* npc_at(int32_t instance_id);
    // The character of a live object, player or not; null for anything else.
    character_object* character_at(int32_t instance_id);
    // The fight record of a living player or non-player character, or null.
    fighter_record* fighter_of(int32_t instance_id);
    bool is_walkable(no::vector2<int> tile) const;
    // Calls `visit(instance_id)` for every player in the world, then every living non-player character.
    template<typename Visit>
    void for_each_character(Visit&& visit) const {
        for (const auto& player : players) {
            if (player) {
                visit(player->instance_id);
            }
        }
        for (const auto& npc : npcs) {
            if (npc.instance_id != -1) {
                visit(npc.instance_id);
            }
        }
    }
    // A number in [0, bound).
    int roll(int bound);
    // Whether the player may make a costly request (a path search, a script read) in this tick;
    // if so, the next one waits a few ticks. A refused one is logged as ignored.
    bool take_costly_turn(client_record& client, player_record& player, const std::string& what);
    // Path searches (the walks asked for, the fights' chases) share this much of a tick. The walks
    // search first; each kind makes at least one search a tick, so that neither starves, and what
    // does not fit waits for the next tick in its turn. A search that a goal beyond reach makes
    // explore the whole area takes a millisecond or two, so a tick may run over by one search.
    // With 2,000 playing clients the searches ask for ~0.2 ms a tick on average: half a millisecond
    // leaves room for bursts (a walk waits a tick or two more in one) while a burst adds little to
    // the tick, which must stay within a few milliseconds.
    static constexpr auto search_budget = std::chrono::microseconds{ 500 };
    server_clock::time_point searches_began; // set by the tick before its first search
    bool search_time_left() const { return now() - searches_began < search_budget; }
    // A line in the player's chat log from no one.
    void tell(const player_record& player, const std::string& text);

    // Messages a client may send whatever its phase, and those of each phase. The parts of the
    // tick register their handlers here when they are made.
    client_messages any_phase;
    client_messages& messages_in(client_phase phase);
    // Hands the payload to its handler; logs what the client's phase does not allow.
    void dispatch(client_record& client, std::string& payload);

    // Queues a message about a character for every playing client that knows it (character_sight)
    // or plays it, but one.
    template<typename Message>
    void tell_about(int32_t instance_id, const Message& message, int except_connection = -1) {
        const no::io_stream frame{ make_packet(message) };
        const auto tell = [&](client_record* client) {
            if (client && client->phase == client_phase::playing && client->connection != except_connection) {
                client->outbox.append(frame.data(), frame.size());
            }
        };
        if (const player_record* player = player_at(instance_id)) {
            if (client_record* own = find_client(player->connection); own && own->instance_id == instance_id) {
                tell(own);
            }
        }
        for (const int connection : sight.known_by(instance_id)) {
            tell(find_client(connection));
        }
    }
    // Queues the message for every playing client but one.
    template<typename Message>
    void broadcast(const Message& message, int except_connection = -1) {
        const no::io_stream frame{ make_packet(message) };
        for (auto& [connection, client] : clients) {
            if (client.phase == client_phase::playing && connection != except_connection) {
                client.outbox.append(frame.data(), frame.size());
            }
        }
    }
    // Logs a message the server ignores: the first of its kind on the connection with the detail,
    // the rest counted and summed up when the connection ends (forget()).
    void reject(client_record& client, const std::string& kind, const std::string& detail = {});
    // The connection is gone: the summary of what it had ignored, then its record goes.
    void forget(int connection);
    // Sends what the client has queued, then closes; the record stays until the closed event.
    void close_client(client_record& client, const std::string& reason);
    // Sends the client's queued frames now, ahead of what the tick sends at its end.
    void flush(client_record& client);
    // The outboxes whose turn it is, sent at the end of the tick. The world moves 60 times a second
    // but what it tells a client goes out 30 times a second (ticks_per_send): a write costs the
    // network thread and the client a system call and a segment whatever its size, and with
    // thousands of clients those calls, not the bytes, were most of the server's processor time. A
    // message waits at most one tick (17 ms) longer. Half of the clients take the even ticks and
    // half the odd ones, so that every tick sends about as much.
    void send_outboxes();

    // Any thread: a worker's answer, run by the next tick.
    void post_result(std::function<void()> result);
    std::vector<std::function<void()>> take_results();

private:
    std::array<client_messages, client_phase_count> phase_messages;
    std::mutex results_mutex;
    std::vector<std::function<void()>> results;
};
