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
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class character_object;
class script_tree;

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
    // The other characters this client was told of and not told to forget (character_sight), one
    // bit per instance id.
    std::vector<uint64_t> known_characters;

    bool knows(int32_t instance_id) const {
        const auto word = static_cast<std::size_t>(instance_id) / 64;
        return instance_id >= 0 && word < known_characters.size() && (known_characters[word] >> (instance_id % 64) & 1) != 0;
    }
    void learn(int32_t instance_id) {
        const auto word = static_cast<std::size_t>(instance_id) / 64;
        if (word >= known_characters.size()) {
            known_characters.resize(word + 1);
        }
        known_characters[word] |= uint64_t{ 1 } << (instance_id % 64);
    }
    void unlearn(int32_t instance_id) {
        if (const auto word = static_cast<std::size_t>(instance_id) / 64; instance_id >= 0 && word < known_characters.size()) {
            known_characters[word] &= ~(uint64_t{ 1 } << (instance_id % 64));
        }
    }

    template<typename Message>
    void send(const Message& message) {
        const no::io_stream frame{ make_packet(message) };
        outbox.append(frame.data(), frame.size());
    }
};

// A character in a fight: whom it attacks, when it swings next, and when it last hit or was hit (a
// character regenerates only some time after that).
struct fighter_record {
    int32_t target{ -1 };
    std::chrono::steady_clock::time_point next_swing{};
    std::chrono::steady_clock::time_point last_combat{};
    std::chrono::steady_clock::time_point last_regeneration{};
    uint64_t next_chase_tick{ 0 }; // the walk toward the target is searched again from then on
};

// A trade between two players, as one side holds it: the partner, this side's offer in the cells
// of the trading window (merged like the window merges them), and whether this side accepted the
// offers as they are. Offered items are out of the inventory until the trade ends.
struct trade_record {
    int32_t partner{ -1 };
    std::vector<item_instance> offer; // window cells in order; an emptied cell stays empty
    bool accepted{ false };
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

    fighter_record fight;
    // Fishing: the water tile cast at (pending while the player walks to it) and the next catch.
    bool fishing{ false };
    bool cast_pending{ false };
    no::vector2<int> fishing_tile;
    std::chrono::steady_clock::time_point next_catch{};
    // The player this one asked to trade with (-1: none), and the open trade.
    int32_t trade_asked{ -1 };
    trade_record trade;
    // Casts that search a path and scripts that are read from the disk: one every few ticks, so
    // that a flood of them cannot stall the tick.
    uint64_t next_costly_tick{ 0 };
    // The dialogue the player runs, on the server's copy of its state; null when none.
    std::shared_ptr<script_tree> dialogue;
};

// A non-player character of the world file: where it lives, how far it wanders, and the saved
// state it comes back with after it died. instance_id is -1 while it is dead.
struct npc_record {
    int32_t instance_id{ -1 };
    // Its character in the world's objects while it lives (they own it); found once when it comes
    // into the world, since a search of the objects' characters goes past every player's.
    character_object* character{ nullptr };
    int32_t definition_id{ -1 };
    no::vector2<int> home;
    int wander_radius{ 0 }; // 0: keeps its post
    bool hostile{ false };  // may be fought, and fights back
    int32_t home_slot{ -1 }; // its instance id in the world file
    std::string saved;       // its object and character as the world file gave them
    std::chrono::steady_clock::time_point next_wander{};
    std::chrono::steady_clock::time_point respawn_at{};
    fighter_record fight;
};
