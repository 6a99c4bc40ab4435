#pragma once

// What the tick keeps about its connections and its players, beside the world itself. A player's
// object and character (position, path, speeds, stats, inventory) live in the world's objects like
// every other character's; the player record holds only what is the server's own.

#include "server/storage.hpp"

#include "game/gamevar.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "no/vector.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class character_object;

// closing: the server closed the connection; nothing it sends is read or answered any more.
enum class client_phase { connected, authenticating, logged_in, playing, closing };
constexpr std::size_t client_phase_count{ 5 };

// What the tick knows about one connection.
struct client_record {
    int connection{ -1 };
    std::string address;
    client_phase phase{ client_phase::connected };
    bool version_checked{ false };
    bool receiving_update{ false }; // exempt from the login timeout
    bool login_overdue{ false };    // the login timeout passed while a login was being checked
    int failed_logins{ 0 };
    int64_t account_id{ 0 };
    std::string name;
    bool join_requested{ false };
    bool character_ready{ false };
    std::optional<stored_character> loaded;
    int32_t instance_id{ -1 };
    std::string outbox; // frames of this tick, sent at its end
    std::chrono::steady_clock::time_point last_heard{}; // the last message, or the connection
    std::unordered_map<std::string, int> ignored; // messages ignored, by kind: logged once each

    template<typename Message>
    void send(const Message& message) {
        const no::io_stream frame{ make_packet(message) };
        outbox.append(frame.data(), frame.size());
    }
};

// One player in the world. The instance id is the slot of its object in the world's objects.
struct player_record {
    int connection{ -1 };
    int64_t account_id{ 0 };
    int32_t instance_id{ -1 };
    character_object* character{ nullptr }; // the world's record; it stays put while the object lives
    // The goal of the latest walk, told to players who join while the walk lasts.
    no::vector2<int> target;
    // The latest walk asked for and not yet searched; the walk queue holds the player while it waits.
    no::vector2<int> requested_walk;
    bool walk_queued{ false };
    uint64_t next_search_tick{ 0 };
    game_variable_map variables;
    std::vector<quest_instance> quests;
    bool dirty{ false }; // changed since its last save
};
