/*
 * Runs a server in process, without sockets and on a clock moved by hand. The driver passes
 * recording_hub to the server as its connection hub: payloads given to the hub wait as events
 * until the server takes them, and what the server sends is cut into messages and kept per
 * connection for take_sent. Misuse of a connection, malformed frames and broken world rules are
 * collected as faults, and the run goes on. After every tick the driver audits the world against
 * the audit before it.
 */
#include "server/server_session.hpp"
#include "server/gameplay/fishing.hpp"
#include "game/item.hpp"
#include "game/protocol.hpp"

#include <algorithm>
#include <cstring>

namespace {

template<typename Message>
bool reads_exactly(no::io_stream& fields) {
    // Reads the message with its own read and compares where that stopped with the size, so bytes
    // left over make it fail.
    Message message;
    message.read(fields);
    return fields.read_position() == fields.size();
}

template<typename... Messages>
bool is_whole_message(uint16_t type, no::io_stream& fields) {
    bool known{ false };
    bool whole{ false };
    // The fold stops at the first type that matches. The comma expression yields true even if the
    // message was not whole, so no later type is tried for it.
    static_cast<void>(((type == Messages::type ? (known = true, whole = reads_exactly<Messages>(fields), true) : false) || ...));
    return known && whole;
}

}

// ---------------------------------------------------------------------------------- recording_hub

int recording_hub::connect(const std::string& address) {
    // Numbers are not reused and peers stay in the map after they are gone, so late use of an old
    // connection can be told from a number that never existed.
    const int connection{ next_connection++ };
    peers[connection] = peer{};
    queued.push_back({ network_event::kind::connected, connection, address });
    return connection;
}

void recording_hub::receive(int connection, std::string payload) {
    const auto found = peers.find(connection);
    // A peer the server has closed can still deliver here until its closed event is queued, like
    // bytes that were already on their way.
    if (found == peers.end() || found->second.state == peer_state::gone || found->second.closed_event_queued) {
        return; // nothing arrives after the closed event
    }
    queued.push_back({ network_event::kind::packet, connection, std::move(payload) });
}

void recording_hub::disconnect(int connection) {
    const auto found = peers.find(connection);
    if (found == peers.end() || found->second.closed_event_queued) {
        return;
    }
    // The flag keeps it to one closed event per connection, even when the client leaves and the
    // server closes it too.
    found->second.closed_event_queued = true;
    queued.push_back({ network_event::kind::closed, connection, {} });
}

std::vector<network_event> recording_hub::take_events() {
    std::vector<network_event> events;
    events.swap(queued);
    for (const auto& event : events) {
        if (event.type == network_event::kind::closed) {
            // Until the server has taken the closed event it cannot know of the loss, so sends
            // before this point are no fault.
            peers[event.connection].state = peer_state::gone;
        }
    }
    // Runs after the swap, so the closed event for a connection the server closed comes with the
    // next call, not this one.
    for (const int connection : closing) {
        disconnect(connection);
    }
    closing.clear();
    return events;
}

// Returns null after adding a fault, so callers just skip their work.
recording_hub::peer* recording_hub::find_open(int connection, const char* what) {
    const auto found = peers.find(connection);
    if (found == peers.end()) {
        add_fault(std::string{ what } + " to connection " + std::to_string(connection) + ", which never connected");
        return nullptr;
    }
    if (found->second.state != peer_state::open) {
        add_fault(std::string{ what } + " to connection " + std::to_string(connection) + " after it was " +
                  (found->second.state == peer_state::gone ? "gone" : "closed by the server"));
        return nullptr;
    }
    return &found->second;
}

void recording_hub::check_frames(int connection, const std::string& bytes, std::vector<sent_message>& into) {
    std::size_t at{ 0 };
    const auto fault = [&](const std::string& what) {
        add_fault("connection " + std::to_string(connection) + ": " + what + " at byte " + std::to_string(at));
    };
    if (bytes.empty()) {
        fault("an empty send");
    }
    while (at < bytes.size()) {
        // Every frame needs its header and a two-byte message type. This also keeps the
        // subtraction in the length check below from wrapping around.
        if (bytes.size() - at < no::packet_header_size + sizeof(uint16_t)) {
            fault("a cut frame");
            return;
        }
        uint32_t magic{ 0 };
        uint32_t length{ 0 };
        std::memcpy(&magic, bytes.data() + at, sizeof(magic));
        std::memcpy(&length, bytes.data() + at + 4, sizeof(length));
        if (magic != no::packet_magic || length < sizeof(uint16_t) || length > bytes.size() - at - no::packet_header_size) {
            fault("a frame with a wrong header");
            // Without a sound length the start of the next frame is unknown, so the rest is
            // dropped. Frames already read from these bytes stay recorded.
            return;
        }
        std::string payload{ bytes.substr(at + no::packet_header_size, length) };
        no::io_stream fields{ payload.data(), payload.size(), no::io_stream::construct_by::shallow_copy };
        const auto type = fields.read<uint16_t>();
        using namespace to_client;
        // An unknown or partly read message is a fault, but it is still recorded and reading goes
        // on, since the frame length was sound. A new message to clients has to be added to this
        // list.
        if (!is_whole_message<own_character, character_added, object_removed, move_object_to, chat_line, combat_hit,
                              character_equipped, trade_cancelled, object_path, trade_requested, trade_item_added, trade_item_removed,
                              trade_partner_accepted, fishing_started, fishing_update, fish_caught, object_rotation, login_result,
                              newest_version, update_file_chunk>(type, fields)) {
            fault("message " + std::to_string(type) + " unknown or not whole");
        }
        // The type is stored apart, so the recorded payload starts at the first field.
        into.push_back({ type, payload.substr(sizeof(uint16_t)) });
        at += no::packet_header_size + length;
    }
}

void recording_hub::send(int connection, std::string bytes) {
    if (auto* receiver = find_open(connection, "a send")) {
        check_frames(connection, bytes, receiver->sent);
    }
}

void recording_hub::send(std::vector<std::pair<int, std::string>> outgoing) {
    for (auto& [connection, bytes] : outgoing) {
        send(connection, std::move(bytes));
    }
}

// The flush flag is ignored, because sends are recorded at once and nothing is left waiting.
void recording_hub::close(int connection, const std::string& reason, bool) {
    if (auto* closed = find_open(connection, "a close")) {
        closed->state = peer_state::closed_by_server;
        closed->close_reason = reason;
        closing.push_back(connection);
    }
}

void recording_hub::start_update(int connection, std::shared_ptr<const std::vector<update_file>> files) {
    if (auto* receiver = find_open(connection, "an update")) {
        if (!files || files->empty()) {
            add_fault("an empty update to connection " + std::to_string(connection));
        }
        // No chunks are produced here; a test can only see that an update was begun.
        receiver->receiving_update = true;
    }
}

std::vector<sent_message> recording_hub::take_sent(int connection) {
    std::vector<sent_message> sent;
    const auto found = peers.find(connection);
    if (found != peers.end()) {
        // Takes the messages out, so the next call returns just those sent since.
        sent.swap(found->second.sent);
    }
    return sent;
}

// Empty for an unknown connection and for one that the server did not close.
std::string recording_hub::close_reason(int connection) const {
    const auto found = peers.find(connection);
    return found == peers.end() ? std::string{} : found->second.close_reason;
}

bool recording_hub::is_receiving_update(int connection) const {
    const auto found = peers.find(connection);
    return found != peers.end() && found->second.receiving_update;
}

// --------------------------------------------------------------------------- server_session_driver

namespace {

server_settings in_memory(server_settings settings) {
    settings.database = ":memory:";
    return settings;
}

in_process_options with_driver(in_process_options options, connection_hub& hub, std::function<std::chrono::steady_clock::time_point()> clock) {
    // Hub, clock and password cost are replaced whatever the caller chose; the other options pass
    // through.
    options.hub = &hub;
    options.clock = std::move(clock);
    options.passwords = password_cost::minimal;
    return options;
}

}

server_session_driver::server_session_driver(server_settings settings, std::vector<std::pair<std::string, std::string>> accounts,
                                             world_state* world)
    : server_session_driver{ std::move(settings), in_process_options{ nullptr, {}, password_cost::minimal, std::move(accounts), world } } {}

// The clock reads now through this, so the driver must stay at one address while the server uses
// it.
server_session_driver::server_session_driver(server_settings settings, in_process_options options)
    : server{ in_memory(std::move(settings)), with_driver(std::move(options), connections, [this] { return now; }) } {}

bool server_session_driver::start() {
    return server.start();
}

int server_session_driver::connect(const std::string& address) {
    return connections.connect(address);
}

void server_session_driver::receive(int connection, std::string payload) {
    connections.receive(connection, std::move(payload));
}

void server_session_driver::disconnect(int connection) {
    connections.disconnect(connection);
}

void server_session_driver::tick(int count) {
    for (int i{ 0 }; i < count; i++) {
        server.tick_once();
        const server_census counted{ server.census() };
        // Each count must lie within the one before: 5 connections, 3 logged in and 4 playing is a
        // fault.
        if (counted.logged_in > counted.connections || counted.playing > counted.logged_in) {
            connections.add_fault("census: " + std::to_string(counted.connections) + " connections, " +
                                  std::to_string(counted.logged_in) + " logged in, " + std::to_string(counted.playing) + " playing");
        }
        check_world();
        // The clock moves last, so tick(3) runs at now, one and two intervals later, and leaves
        // now three intervals on.
        now += tick_interval;
    }
}

void server_session_driver::check_world() {
    world_audit audit{ server.audit() };
    for (const auto& fault : audit.faults) {
        connections.add_fault("world: " + fault);
    }
    // Totals are compared only if the players are the same as in the last audit.
    if (items_checked && audit.players == last_audit.players) {
        std::map<int32_t, int64_t> all{ audit.items };
        // Joins the item numbers of both audits, so an item that vanished entirely is still
        // compared. The values in this map are not used.
        all.insert(last_audit.items.begin(), last_audit.items.end());
        for (const auto& [definition, ignored] : all) {
            // The index operator adds a missing item as 0, which here means none held.
            const int64_t before{ last_audit.items[definition] };
            const int64_t after{ audit.items[definition] };
            const bool food{ get_item_definition(definition).type == 2 };
            const bool caught{ definition == fishing::trout };
            // Trout may change either way and food may only shrink: food going from 5 to 4 passes,
            // from 4 to 5 is a fault, and so is another item going from 1 to 2.
            if (before != after && !(caught || (food && after < before))) {
                connections.add_fault("item " + std::to_string(definition) + ": " + std::to_string(before) + " held, then " + std::to_string(after));
            }
        }
    }
    // Stored even when the comparison was skipped, so the next tick compares with the newest
    // state.
    last_audit = std::move(audit);
}

void server_session_driver::advance(clock::duration duration) {
    // No tick runs here: the server sees the whole jump at once when it next reads the clock.
    now += duration;
}
