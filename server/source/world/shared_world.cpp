/*
 * Keeps the records of clients, players and NPCs reachable by connection number or instance id,
 * and carries messages between clients and the hub. An incoming payload goes through dispatch to
 * the handlers for any phase, then to those of the client's phase; what neither takes ends in
 * reject or a verbose log line. Outgoing messages wait in each client's outbox until send_outboxes
 * or flush hands them to the hub. Callbacks enter through post_result and leave through
 * take_results under a mutex.
 */
#include "server/world/shared_world.hpp"
#include "server/connection_hub.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"
#include "game/world.hpp"

#include <algorithm>

shared_world::shared_world(const server_settings& settings, world_state& world) : settings{ settings }, world{ world } {}

server_clock::time_point shared_world::now() const {
    return clock ? clock() : server_clock::now();
}

client_record* shared_world::find_client(int connection) {
    const auto found = clients.find(connection);
    return found == clients.end() ? nullptr : &found->second;
}

// The instance id is used only in the playing phase; the result can still be null then, when the
// id's slot is empty.
player_record* shared_world::player_of(const client_record& client) {
    return client.phase == client_phase::playing ? player_at(client.instance_id) : nullptr;
}

// Instance ids index players directly. With 8 slots, -1 and 8 are turned away before the lookup,
// and an empty slot gives null as well.
player_record* shared_world::player_at(int32_t instance_id) {
    if (instance_id < 0 || static_cast<std::size_t>(instance_id) >= players.size()) {
        return nullptr;
    }
    return players[instance_id].get();
}

// Indexes without a check, so the player's instance id must be a valid index into the world's
// objects.
game_object& shared_world::object_of(const player_record& player) {
    return world.objects.objects[player.instance_id];
}

int shared_world::count_playing() const {
    return static_cast<int>(std::count_if(players.begin(), players.end(), [](const auto& player) { return player != nullptr; }));
}

npc_record* shared_world::npc_at(int32_t instance_id) {
    // Turned away before the scan, so a record that carries a negative id is never matched.
    if (instance_id < 0) {
        return nullptr;
    }
    for (auto& npc : npcs) {
        if (npc.instance_id == instance_id) {
            return &npc;
        }
    }
    return nullptr;
}

character_object* shared_world::character_at(int32_t instance_id) {
    if (auto* player = player_at(instance_id)) {
        return player->character;
    }
    const npc_record* npc{ npc_at(instance_id) };
    return npc ? npc->character : nullptr;
}

fighter_record* shared_world::fighter_of(int32_t instance_id) {
    if (auto* player = player_at(instance_id)) {
        return &player->fight;
    }
    auto* npc = npc_at(instance_id);
    return npc ? &npc->fight : nullptr;
}

bool shared_world::is_walkable(no::vector2<int> tile) const {
    return !world.grid.is_out_of_bounds(tile.x, tile.y) && !world.grid.tile_at(tile.x, tile.y).is_solid();
}

// A bound of 6 gives 0 to 5. Bounds of 1 or less give 0 without drawing a number, which also keeps
// zero out of the modulo.
int shared_world::roll(int bound) {
    return bound <= 1 ? 0 : static_cast<int>(random() % static_cast<uint32_t>(bound));
}

bool shared_world::take_costly_turn(client_record& client, player_record& player, const std::string& what) {
    constexpr uint64_t ticks_between_costly_requests{ 3 };
    // After a turn at tick 10 the next is due at 13, so 11 and 12 are refused. A refusal leaves
    // next_costly_tick alone: asking early does not lengthen the wait.
    if (tick_count < player.next_costly_tick) {
        reject(client, what + " too soon after the last");
        return false;
    }
    player.next_costly_tick = tick_count + ticks_between_costly_requests;
    return true;
}

void shared_world::tell(const player_record& player, const std::string& text) {
    if (auto* client = find_client(player.connection)) {
        client->send(to_client::chat_line{ "", text });
    }
}

client_messages& shared_world::messages_in(client_phase phase) {
    return phase_messages[static_cast<std::size_t>(phase)];
}

void shared_world::dispatch(client_record& client, std::string& payload) {
    // The stream is a shallow copy over payload's own memory, so payload must stay alive until the
    // handlers return.
    const no::io_stream stream{ payload.data(), payload.size(), no::io_stream::construct_by::shallow_copy };
    const uint16_t type{ client_messages::type_of(stream) };
    client.last_heard = now();
    SERVER_VERBOSE("connection " << client.connection << ": message " << type << ", " << payload.size() << " bytes");
    if (any_phase.dispatch(stream, client) || messages_in(client.phase).dispatch(stream, client)) {
        return;
    }
    const bool known{ std::any_of(phase_messages.begin(), phase_messages.end(), [type](const auto& messages) { return messages.handles(type); }) };
    if (known) {
        reject(client, "a message in the wrong phase", "(type " + std::to_string(type) + ")");
    } else if (client.phase != client_phase::playing) {
        reject(client, "a message before joining", "(type " + std::to_string(type) + ")");
    } else {
        SERVER_VERBOSE("connection " << client.connection << ": message " << type << " is not handled by this server");
    }
}

void shared_world::reject(client_record& client, const std::string& kind, const std::string& detail) {
    // Only the first of a kind is logged, with its detail; later ones are just counted. Five of
    // one kind give one line here and "4 more" from forget.
    if (++client.ignored[kind] == 1) {
        SERVER_LOG("connection " << client.connection << " (" << client.address << "): ignored " << kind << (detail.empty() ? "" : " ") << detail);
    }
}

void shared_world::forget(int connection) {
    const auto found = clients.find(connection);
    if (found == clients.end()) {
        return;
    }
    // Needs the record, so it must run before the erase, which ends every reference to this
    // client.
    sight.client_gone(found->second);
    for (const auto& [kind, count] : found->second.ignored) {
        if (count > 1) {
            SERVER_LOG("connection " << connection << ": ignored " << count - 1 << " more: " << kind);
        }
    }
    clients.erase(found);
}

void shared_world::flush(client_record& client) {
    if (!client.outbox.empty()) {
        hub->send(client.connection, std::move(client.outbox));
        client.outbox.clear();
    }
}

void shared_world::close_client(client_record& client, const std::string& reason) {
    // The closing phase makes send_outboxes skip this client, and flushing before the close hands
    // its last messages to the hub first. The record stays in clients until forget.
    client.phase = client_phase::closing;
    flush(client);
    hub->close(client.connection, reason, true);
}

void shared_world::send_outboxes() {
    // A client's outbox keeps its room from tick to tick and what goes out is a copy of exactly its
    // size: one allocation per client and tick, where an outbox given away grew again from nothing
    // with every tick's messages (a few reallocations each, for thousands of clients). Only the room
    // of an ordinary tick is kept; a join's burst is let go.
    constexpr std::size_t kept_outbox_capacity{ 4096 };
    std::vector<std::pair<int, std::string>> outgoing;
    outgoing.reserve(clients.size());
    for (auto& [connection, client] : clients) {
        // Adding the connection number spreads the clients over the ticks. If ticks_per_send were
        // 3, connection 4 would send at ticks 2, 5 and 8, connection 5 at 1, 4 and 7.
        const bool its_turn{ (static_cast<uint64_t>(connection) + tick_count) % ticks_per_send == 0 };
        if (its_turn && !client.outbox.empty() && client.phase != client_phase::closing) {
            if (client.outbox.capacity() > kept_outbox_capacity) {
                outgoing.emplace_back(connection, std::move(client.outbox));
                client.outbox = {};
            } else {
                outgoing.emplace_back(connection, client.outbox);
                client.outbox.clear();
            }
        }
    }
    hub->send(std::move(outgoing));
}

void shared_world::post_result(std::function<void()> result) {
    std::lock_guard lock{ results_mutex };
    results.push_back(std::move(result));
}

std::vector<std::function<void()>> shared_world::take_results() {
    std::vector<std::function<void()>> taken;
    std::lock_guard lock{ results_mutex };
    // The swap keeps the lock short. The callbacks are not run here, so one that posts another
    // result when the caller runs it does not meet this lock.
    taken.swap(results);
    return taken;
}
