// Sections: records - start-up - the tick - connections and logins - joining - play - saving -
// shutdown.

#include "server/game_server.hpp"
#include "server/connection_hub.hpp"
#include "server/job_worker.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_network.hpp"
#include "server/storage.hpp"
#include "server/update_service.hpp"

#include "game/character.hpp"
#include "no/debug.hpp"
#include "game/definitions.hpp"
#include "game/gamevar.hpp"
#include "game/message_dispatcher.hpp"
#include "game/object.hpp"
#include "game/path_finding.hpp"
#include "no/platform.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unordered_map>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto tick_interval = std::chrono::microseconds{ 16667 };
constexpr int ticks_per_save{ 120 }; // a dirty character is saved within two seconds
constexpr int ticks_per_stats_line{ 3600 }; // one tick statistics line a minute
constexpr int joins_per_tick{ 16 }; // a crowd that joins at once is spread over the ticks
constexpr uint64_t ticks_between_searches{ 3 }; // one path search per player every 50 ms at most
constexpr auto walk_search_budget = std::chrono::milliseconds{ 3 }; // path searching per tick
constexpr int failed_logins_allowed{ 5 };
constexpr auto slowed_address_duration = std::chrono::minutes{ 5 };
constexpr auto failure_memory = std::chrono::minutes{ 15 };
constexpr std::size_t max_password_size{ 1024 };
constexpr std::size_t max_chat_size{ to_server::chat::max_text_size };
constexpr float running_speed{ 0.05f }; // tiles per tick
constexpr int32_t player_definition_id{ 1 };
const no::vector2<int> spawn_tile{ 100, 100 };

// ---------------------------------------------------------------------------------- records

// closing: the server closed the connection; nothing it sends is read or answered any more.
enum class client_phase { connected, authenticating, logged_in, playing, closing };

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
};

struct player_record {
    int connection{ -1 };
    int64_t account_id{ 0 };
    game_object object;
    std::unique_ptr<character_object> character;
    std::vector<no::vector2<int>> path; // next tile last
    no::vector2<int> target;
    // The latest walk asked for and not yet searched; the queue holds the player while it waits.
    no::vector2<int> requested_walk;
    bool walk_queued{ false };
    uint64_t next_search_tick{ 0 };
    game_variable_map variables;
    std::vector<quest_instance> quests;
    bool dirty{ false };
};

struct address_record {
    int failures{ 0 };
    clock_type::time_point last_failure{};
    clock_type::time_point slowed_until{};
    clock_type::time_point next_attempt{};
    int strikes{ 0 }; // times the address ran out of attempts
};

enum class login_outcome { accepted, registered, invalid, failed };

struct login_answer {
    login_outcome outcome{ login_outcome::invalid };
    int64_t account_id{ 0 };
    std::string name;
};

// Keeps only the printable part of a chat text and cuts it to the length limit without splitting
// a UTF-8 sequence.
std::string clean_chat_text(const std::string& text) {
    std::string clean;
    clean.reserve(std::min(text.size(), max_chat_size));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            clean += c;
        }
    }
    if (clean.size() > max_chat_size) {
        std::size_t cut{ max_chat_size };
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) {
            cut--;
        }
        clean.resize(cut);
    }
    return clean;
}

template<typename Message>
void append_message(std::string& outbox, const Message& message) {
    const no::io_stream frame{ make_packet(message) };
    outbox.append(frame.data(), frame.size());
}

}

std::string server_clean_chat_text(const std::string& text) {
    return clean_chat_text(text);
}

struct game_server::implementation {
    explicit implementation(world_state* borrowed_world)
        : own_world{ borrowed_world ? nullptr : std::make_unique<world_state>() }, world{ borrowed_world ? *borrowed_world : *own_world } {
        register_messages();
    }

    // A borrowed world gets its object table back as it was lent.
    ~implementation() {
        if (own_world) {
            return;
        }
        for (const auto& player : players) {
            if (player) {
                world.objects.remove_object(player->object.instance_id);
            }
        }
    }

    server_settings settings;
    std::shared_ptr<const update_folder> update; // read at start, or lent (in process)
    std::shared_ptr<const std::vector<update_file>> full_update;
    std::shared_ptr<const std::vector<update_file>> asset_update;
    std::unique_ptr<server_network> network;
    connection_hub* hub{ nullptr }; // the network, or in process the caller's stand-in
    bool in_process{ false };
    std::function<clock_type::time_point()> clock; // in process: the caller's
    password_cost passwords{ password_cost::interactive };
    std::vector<std::pair<std::string, std::string>> seeded_accounts; // in process
    std::shared_ptr<const std::string> database_image;                // in process, may be null
    storage login_database;   // the login worker's connection
    storage player_database;  // the storage worker's connection
    // In process both workers run on the caller's thread and share the login connection (so that
    // an in-memory database is one database).
    storage* character_database{ &player_database };
    job_worker login_worker;
    job_worker storage_worker;

    std::mutex results_mutex;
    std::vector<std::function<void()>> results; // run by the next tick

    std::unique_ptr<world_state> own_world; // null when the world is borrowed (in process)
    world_state& world;
    std::unordered_map<int, client_record> clients;
    std::unordered_map<int64_t, int> online_accounts; // account -> connection
    std::vector<std::unique_ptr<player_record>> players; // slot = instance id
    std::unordered_map<std::string, address_record> addresses;
    std::deque<int> joining; // connections whose join waits for its tick
    std::deque<int32_t> walk_queue; // instance ids of the players whose walk waits for its search
    // Connections in the order they came, with the time by which a login must have accepted them.
    // One timeout for all keeps the deadlines in order.
    std::deque<std::pair<clock_type::time_point, int>> login_deadlines;
    // This tick's character_added frames by instance id, made once for all the joiners of the tick.
    std::unordered_map<int32_t, std::string> added_frames;
    // What a client may send: in any phase, and in each phase (indexed by client_phase).
    using client_messages = message_dispatcher<client_record&>;
    client_messages in_any_phase;
    std::array<client_messages, 5> in_phase;
    uint64_t tick_count{ 0 };
    std::vector<int64_t> tick_durations; // microseconds, since the last statistics line
    std::FILE* stats_file{ nullptr };

    // ---------------------------------------------------------------------------- start-up

    bool start() {
        // The game layer's log entries join the server's log instead of HTML pages.
        no::debug::set_html_pages(false);
        no::debug::set_entry_observer([](int, no::debug::message_type type, const std::string& message) {
            if (type == no::debug::message_type::warning || type == no::debug::message_type::critical) {
                SERVER_LOG((type == no::debug::message_type::critical ? "game layer error: " : "game layer warning: ") << message);
            } else {
                SERVER_VERBOSE("game layer: " << message);
            }
        });
        if (!initialise_passwords()) {
            SERVER_LOG("cannot initialise password hashing");
            return false;
        }
        const bool opened{ database_image ? login_database.open_image(*database_image) : login_database.open(settings.database) };
        if (!opened || (!in_process && !player_database.open(settings.database))) {
            return false;
        }
        SERVER_LOG("database " << (database_image ? std::string{ "image" } : settings.database) << " open");
        decoy_password_hash(passwords);
        no::set_asset_path(settings.assets);
        if (own_world) {
            load_world();
        }
        if (!update) {
            update = std::make_shared<const update_folder>(load_update_folder(settings.updates));
        }
        // Views into the folder that keep it alive as long as a transfer holds them.
        full_update = std::shared_ptr<const std::vector<update_file>>{ update, &update->full };
        asset_update = std::shared_ptr<const std::vector<update_file>>{ update, &update->assets_only };
        if (in_process) {
            for (const auto& [name, hash] : seeded_accounts) {
                if (login_database.add_account(name, hash) != add_account_result::added) {
                    SERVER_LOG("cannot add the account " << name);
                    return false;
                }
            }
            return true;
        }
        network = std::make_unique<server_network>(settings, [](const update_chunk& chunk, no::io_stream& frame) {
            const to_client::update_file_chunk::view message{ chunk.name, chunk.file_index, chunk.file_count, chunk.offset, chunk.file_size,
                                                              { chunk.data, chunk.data_size } };
            no::begin_packet(frame);
            message.write(frame);
            no::finish_packet(frame);
        });
        if (!network->listen()) {
            return false;
        }
        hub = network.get();
        if (!settings.stats_file.empty()) {
            stats_file = std::fopen(settings.stats_file.c_str(), "a");
            if (!stats_file) {
                SERVER_LOG("cannot open the statistics file " << settings.stats_file);
            }
        }
        login_worker.start();
        storage_worker.start();
        network->start();
        if (settings.dev_register) {
            SERVER_LOG("dev registration is on: unknown user names are registered at their first login");
        }
        SERVER_LOG("newest client version " << settings.newest_version);
        return true;
    }

    void load_world() {
        load_server_world(settings, world);
        const auto& first = world.grid.chunks.front();
        const auto& last = world.grid.chunks.back();
        SERVER_LOG("world " << world.name << " loaded from " << settings.assets << ": tiles (" << first.x << ", " << first.y
                            << ") to (" << last.x + chunk_size - 1 << ", " << last.y + chunk_size - 1 << "), "
                            << world.objects.objects.size() << " objects");
    }

    // --------------------------------------------------------------------------------- the tick

    void run(const std::atomic<bool>& stop_requested) {
        auto next = clock_type::now();
        while (!stop_requested) {
            const auto begin = clock_type::now();
            const int64_t cpu_begin{ thread_cpu_microseconds() };
            tick();
            const auto end = clock_type::now();
            record_tick(std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count(), thread_cpu_microseconds() - cpu_begin);
            next += tick_interval;
            if (end > next + 6 * tick_interval) {
                next = end; // fell far behind: go on from now instead of racing to catch up
            }
            std::this_thread::sleep_until(next);
        }
        shutdown();
    }

    clock_type::time_point now() const {
        return clock ? clock() : clock_type::now();
    }

    void tick_once() {
        if (!in_process) {
            return; // the workers' threads run the jobs
        }
        const auto due = now();
        login_worker.run_due(due);
        storage_worker.run_due(due);
        tick();
    }

    void tick() {
        tick_count++;
        std::vector<std::function<void()>> finished;
        {
            std::lock_guard lock{ results_mutex };
            finished.swap(results);
        }
        for (auto& result : finished) {
            result();
        }
        for (auto& event : hub->take_events()) {
            handle_event(event);
        }
        close_overdue_connections();
        added_frames.clear();
        for (int joined{ 0 }; joined < joins_per_tick && !joining.empty(); joined++) {
            auto* client = find_client(joining.front());
            joining.pop_front();
            if (client && client->phase == client_phase::logged_in) {
                enter_world(*client);
            }
        }
        search_walks();
        move_players();
        save_dirty_players();
        std::vector<std::pair<int, std::string>> outgoing;
        for (auto& [connection, client] : clients) {
            if (!client.outbox.empty() && client.phase != client_phase::closing) {
                outgoing.emplace_back(connection, std::move(client.outbox));
                client.outbox.clear();
            }
        }
        hub->send(std::move(outgoing));
    }

    // The tick thread's own CPU time: unlike the wall time it leaves out the time the thread waited
    // for a core.
    static int64_t thread_cpu_microseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

    void record_tick(int64_t microseconds, int64_t cpu_microseconds) {
        tick_durations.push_back(microseconds);
        if (stats_file) {
            std::fprintf(stats_file, "%lld %d %lld\n", static_cast<long long>(microseconds), static_cast<int>(online_accounts.size()),
                         static_cast<long long>(cpu_microseconds));
            std::fflush(stats_file);
        }
        if (tick_durations.size() >= static_cast<std::size_t>(ticks_per_stats_line)) {
            std::sort(tick_durations.begin(), tick_durations.end());
            const auto at = [&](double share) { return tick_durations[static_cast<std::size_t>(share * (tick_durations.size() - 1))]; };
            SERVER_LOG("tick: median " << at(0.5) << " us, p99 " << at(0.99) << " us, max " << tick_durations.back() << " us; "
                                       << online_accounts.size() << " logged in, " << clients.size() << " connections");
            tick_durations.clear();
        }
    }

    void post_result(std::function<void()> result) {
        std::lock_guard lock{ results_mutex };
        results.push_back(std::move(result));
    }

    client_record* find_client(int connection) {
        const auto found = clients.find(connection);
        return found == clients.end() ? nullptr : &found->second;
    }

    template<typename Message>
    void broadcast(const Message& message, int except_connection = -1) {
        const no::io_stream frame{ make_packet(message) };
        for (auto& [connection, client] : clients) {
            if (client.phase == client_phase::playing && connection != except_connection) {
                client.outbox.append(frame.data(), frame.size());
            }
        }
    }

    // ------------------------------------------------------------------ connections and logins

    void handle_event(network_event& event) {
        switch (event.type) {
        case network_event::kind::connected:
            clients[event.connection] = client_record{ event.connection, std::move(event.payload) };
            if (settings.login_timeout_seconds > 0) {
                login_deadlines.emplace_back(now() + std::chrono::seconds{ settings.login_timeout_seconds }, event.connection);
            }
            break;
        case network_event::kind::closed:
            closed(event.connection);
            break;
        case network_event::kind::packet:
            // What a closing connection still had on its way is dropped.
            if (auto* client = find_client(event.connection); client && client->phase != client_phase::closing) {
                handle_packet(*client, event.payload);
            }
            break;
        }
    }

    // Sends what the client has queued, then closes; the client record stays until the closed event.
    void close_client(client_record& client, const std::string& reason) {
        client.phase = client_phase::closing;
        if (!client.outbox.empty()) {
            hub->send(client.connection, std::move(client.outbox));
            client.outbox.clear();
        }
        hub->close(client.connection, reason, true);
    }

    std::string login_timeout_text() const {
        return "no login within " + std::to_string(settings.login_timeout_seconds) + " seconds";
    }

    // A login being checked when the time is up may still succeed: the player did log in in time.
    void close_overdue_connections() {
        const auto time = now();
        while (!login_deadlines.empty() && login_deadlines.front().first <= time) {
            const int connection{ login_deadlines.front().second };
            login_deadlines.pop_front();
            auto* client = find_client(connection);
            if (!client || client->receiving_update) {
                continue;
            }
            if (client->phase == client_phase::authenticating) {
                client->login_overdue = true;
            } else if (client->phase == client_phase::connected) {
                SERVER_LOG("connection " << connection << " (" << client->address << "): " << login_timeout_text() << "; closing");
                close_client(*client, login_timeout_text());
            }
        }
    }

    void reject(const client_record& client, const std::string& what) {
        SERVER_LOG("connection " << client.connection << " (" << client.address << "): ignored " << what);
    }

    client_messages& messages_of(client_phase phase) {
        return in_phase[static_cast<std::size_t>(phase)];
    }

    void register_messages() {
        in_any_phase.on<to_server::version_check>([this](client_record& client, const to_server::version_check& message) { version_check(client, message); });
        messages_of(client_phase::connected).on<to_server::login>([this](client_record& client, const to_server::login& message) { login(client, message); });
        messages_of(client_phase::logged_in).on<to_server::join_game>([this](client_record& client, const to_server::join_game&) { join_game(client); });
        messages_of(client_phase::playing).on<to_server::walk_to_tile>([this](client_record& client, const to_server::walk_to_tile& message) { walk(client, message.tile); });
        messages_of(client_phase::playing).on<to_server::chat>([this](client_record& client, const to_server::chat& message) { chat(client, message.text); });
    }

    void handle_packet(client_record& client, std::string& payload) {
        const no::io_stream stream{ payload.data(), payload.size(), no::io_stream::construct_by::shallow_copy };
        const uint16_t type{ client_messages::type_of(stream) };
        SERVER_VERBOSE("connection " << client.connection << ": message " << type << ", " << payload.size() << " bytes");
        if (in_any_phase.dispatch(stream, client) || messages_of(client.phase).dispatch(stream, client)) {
            return;
        }
        const bool known{ std::any_of(in_phase.begin(), in_phase.end(), [type](const client_messages& messages) { return messages.handles(type); }) };
        if (known) {
            reject(client, "message " + std::to_string(type) + " in the wrong phase");
        } else if (client.phase != client_phase::playing) {
            reject(client, "message " + std::to_string(type) + " before joining");
        } else {
            SERVER_VERBOSE("connection " << client.connection << ": message " << type << " is not handled by this server");
        }
    }

    void version_check(client_record& client, const to_server::version_check& message) {
        if (client.version_checked) {
            reject(client, "a second version check");
            return;
        }
        client.version_checked = true;
        append_message(client.outbox, to_client::newest_version{ settings.newest_version });
        const update_kind kind{ choose_update(settings.newest_version, message.version, message.assets_missing) };
        const auto& files = kind == update_kind::full ? full_update : asset_update;
        if (kind == update_kind::none) {
            SERVER_LOG("connection " << client.connection << ": client version " << message.version << " is current");
            return;
        }
        SERVER_LOG("connection " << client.connection << ": client version " << message.version
                                 << (message.assets_missing ? " without assets" : "") << ": sending the "
                                 << (kind == update_kind::full ? "full" : "asset") << " update, " << files->size() << " files");
        if (files->empty()) {
            SERVER_LOG("connection " << client.connection << ": the update is empty; the client will give up waiting");
            return;
        }
        // The reply above goes out at the end of this tick, before any chunk: it is posted first.
        hub->send(client.connection, std::move(client.outbox));
        client.outbox.clear();
        hub->start_update(client.connection, files);
        client.receiving_update = true;
    }

    clock_type::time_point login_due_time(const std::string& address) {
        const auto now = this->now();
        auto& record = addresses[address];
        if (now >= record.slowed_until) {
            return now;
        }
        const auto delay = std::chrono::seconds{ std::min(1 << std::min(record.strikes - 1, 5), 30) };
        const auto due = std::max(now, record.next_attempt);
        record.next_attempt = due + delay;
        return due;
    }

    void login(client_record& client, const to_server::login& message) {
        client.phase = client_phase::authenticating;
        const auto due = login_due_time(client.address);
        const int connection{ client.connection };
        login_worker.post(
            [this, connection, name = message.user_name, password = message.password] {
                auto answer = authenticate(name, password);
                post_result([this, connection, answer = std::move(answer), name] { login_answered(connection, name, answer); });
            },
            due);
    }

    // Login worker thread.
    login_answer authenticate(const std::string& name, const std::string& password) {
        if (!is_valid_account_name(name) || password.empty() || password.size() > max_password_size) {
            verify_password(decoy_password_hash(passwords), password);
            return {};
        }
        auto account = login_database.find_account(name);
        if (!account && settings.dev_register) {
            const auto hash = hash_password(password, passwords);
            if (!hash) {
                return { login_outcome::failed };
            }
            if (login_database.add_account(name, *hash) == add_account_result::added) {
                account = login_database.find_account(name);
                if (account) {
                    return { login_outcome::registered, account->id, account->name };
                }
            }
        }
        if (!account) {
            verify_password(decoy_password_hash(passwords), password);
            return {};
        }
        if (!verify_password(account->password_hash, password)) {
            return {};
        }
        return { login_outcome::accepted, account->id, account->name };
    }

    void login_answered(int connection, const std::string& name, const login_answer& answer) {
        auto* client = find_client(connection);
        if (!client || client->phase != client_phase::authenticating) {
            return;
        }
        client->phase = client_phase::connected;
        if (answer.outcome == login_outcome::invalid || answer.outcome == login_outcome::failed) {
            login_failed(*client, name);
        } else if (online_accounts.count(answer.account_id) != 0) {
            SERVER_LOG("login refused: " << answer.name << " is already logged in (connection " << connection << ")");
            append_message(client->outbox, to_client::login_result{ to_client::login_already_logged_in, "Already logged in." });
        } else {
            login_accepted(*client, answer);
            return;
        }
        if (client->login_overdue && client->phase == client_phase::connected) {
            SERVER_LOG("connection " << connection << " (" << client->address << "): " << login_timeout_text() << "; closing");
            close_client(*client, login_timeout_text());
        }
    }

    void login_accepted(client_record& client, const login_answer& answer) {
        const int connection{ client.connection };
        if (answer.outcome == login_outcome::registered) {
            SERVER_LOG("dev registration: new account " << answer.name << " registered at its first login");
        }
        online_accounts[answer.account_id] = connection;
        client.phase = client_phase::logged_in;
        client.account_id = answer.account_id;
        client.name = answer.name;
        SERVER_LOG("login accepted: " << answer.name << " on connection " << connection << " from " << client.address);
        append_message(client.outbox, to_client::login_result{ to_client::login_accepted, "Welcome to Brakmor, " + answer.name + "." });
        const int64_t account_id{ answer.account_id };
        storage_worker.post(
            [this, connection, account_id] {
                auto character = character_database->load_character(account_id);
                post_result([this, connection, account_id, character = std::move(character)]() mutable {
                    character_loaded(connection, account_id, std::move(character));
                });
            },
            now());
    }

    void login_failed(client_record& client, const std::string& name) {
        client.failed_logins++;
        const auto now = this->now();
        auto& address = addresses[client.address];
        if (now - address.last_failure > failure_memory) {
            address.failures = 0;
        }
        address.failures++;
        address.last_failure = now;
        SERVER_LOG("login failed: " << (is_valid_account_name(name) ? name : std::string{ "(invalid name)" }) << " on connection "
                                    << client.connection << " from " << client.address << " (" << client.failed_logins << " of "
                                    << failed_logins_allowed << ")");
        append_message(client.outbox, to_client::login_result{ to_client::login_invalid, "Invalid username or password." });
        if (client.failed_logins >= failed_logins_allowed || address.failures >= failed_logins_allowed) {
            address.strikes++;
            address.failures = 0;
            address.slowed_until = now + slowed_address_duration;
            address.next_attempt = now + std::chrono::seconds{ 1 };
            SERVER_LOG("address " << client.address << " is slowed for " << slowed_address_duration.count() << " minutes after "
                                  << failed_logins_allowed << " failed logins");
            if (client.failed_logins >= failed_logins_allowed) {
                close_client(client, std::to_string(failed_logins_allowed) + " failed logins");
            }
        }
    }

    void closed(int connection) {
        auto found = clients.find(connection);
        if (found == clients.end()) {
            return;
        }
        client_record& client{ found->second };
        if (client.instance_id != -1) {
            leave_world(client);
        }
        const auto online = online_accounts.find(client.account_id);
        if (online != online_accounts.end() && online->second == connection) {
            online_accounts.erase(online);
        }
        clients.erase(found);
    }

    // ---------------------------------------------------------------------------------- joining

    void character_loaded(int connection, int64_t account_id, std::optional<stored_character> character) {
        auto* client = find_client(connection);
        if (!client || client->phase != client_phase::logged_in || client->account_id != account_id) {
            return;
        }
        client->character_ready = true;
        client->loaded = std::move(character);
        if (client->join_requested) {
            joining.push_back(connection);
        }
    }

    void join_game(client_record& client) {
        if (client.join_requested) {
            reject(client, "a second join_game");
            return;
        }
        client.join_requested = true;
        if (client.character_ready) {
            joining.push_back(client.connection);
        }
    }

    // The world's object table hands out the instance id, so that players never share one with
    // the objects of the world file; the slot there only holds the id.
    int32_t reserve_slot() {
        const int32_t slot{ world.objects.add_object(player_definition_id) };
        if (players.size() <= static_cast<std::size_t>(slot)) {
            players.resize(static_cast<std::size_t>(slot) + 1);
        }
        return slot;
    }

    bool is_walkable(no::vector2<int> tile) const {
        return !world.grid.is_out_of_bounds(tile.x, tile.y) && !world.grid.tile_at(tile.x, tile.y).is_solid();
    }

    void place(game_object& object, no::vector2<int> tile) {
        object.position = tile_center(tile);
        object.position.y = world.grid.walk_height(tile.x, tile.y);
    }

    void enter_world(client_record& client) {
        const int32_t slot{ reserve_slot() };
        auto player = std::make_unique<player_record>();
        player->connection = client.connection;
        player->account_id = client.account_id;
        player->object.definition_id = player_definition_id;
        player->object.instance_id = slot;
        player->character = std::make_unique<character_object>(slot);
        no::vector2<int> tile{ spawn_tile };
        if (client.loaded) {
            no::io_stream character_bytes{ client.loaded->character.data(), client.loaded->character.size(), no::io_stream::construct_by::shallow_copy };
            player->character->read(character_bytes);
            no::io_stream variable_bytes{ client.loaded->variables.data(), client.loaded->variables.size(), no::io_stream::construct_by::shallow_copy };
            player->variables.read(variable_bytes);
            no::io_stream quest_bytes{ client.loaded->quests.data(), client.loaded->quests.size(), no::io_stream::construct_by::shallow_copy };
            read_quest_progress(quest_bytes, player->quests);
            tile = { client.loaded->tile_x, client.loaded->tile_y };
            if (!is_walkable(tile)) {
                SERVER_LOG(client.name << ": stored tile (" << tile.x << ", " << tile.y << ") is not walkable; back to the spawn");
                tile = spawn_tile;
            }
        } else {
            player->dirty = true; // a fresh character is stored at the next save
        }
        client.loaded.reset();
        player->character->name = client.name;
        player->character->running = true;
        place(player->object, tile);
        player->target = tile;

        client.phase = client_phase::playing;
        client.instance_id = slot;
        send_own_character(client, *player);
        const no::io_stream joiner{ character_added_packet(*player) };
        for (auto& [connection, other] : clients) {
            if (other.phase != client_phase::playing || connection == client.connection) {
                continue;
            }
            other.outbox.append(joiner.data(), joiner.size());
            const player_record& present{ *players[other.instance_id] };
            auto cached = added_frames.find(present.object.instance_id);
            if (cached == added_frames.end()) {
                const no::io_stream packet{ character_added_packet(present) };
                cached = added_frames.emplace(present.object.instance_id, std::string{ packet.data(), packet.size() }).first;
            }
            client.outbox += cached->second;
            if (!present.path.empty()) {
                append_message(client.outbox, to_client::move_object_to{ present.target, present.object.instance_id });
            }
        }
        players[slot] = std::move(player);
        SERVER_LOG(client.name << " joined as instance " << slot << " at tile (" << tile.x << ", " << tile.y << "); "
                               << count_playing() << " playing");
    }

    int count_playing() const {
        return static_cast<int>(std::count_if(players.begin(), players.end(), [](const auto& player) { return player != nullptr; }));
    }

    void leave_world(client_record& client) {
        auto& player = players[client.instance_id];
        save_players({ player.get() });
        broadcast(to_client::object_removed{ client.instance_id }, client.connection);
        SERVER_LOG(client.name << " left (instance " << client.instance_id << "); " << count_playing() - 1 << " playing");
        player.reset();
        world.objects.remove_object(client.instance_id);
        client.instance_id = -1;
    }

    // ------------------------------------------------------------------------------------- play

    player_record* player_of(client_record& client) {
        if (client.phase != client_phase::playing || client.instance_id == -1) {
            return nullptr;
        }
        return players[client.instance_id].get();
    }

    void walk(client_record& client, no::vector2<int> target) {
        auto* player = player_of(client);
        if (!player) {
            return;
        }
        if (!is_walkable(target)) {
            reject(client, "walk_to_tile to tile (" + std::to_string(target.x) + ", " + std::to_string(target.y) + "), outside the world or solid");
            return;
        }
        // The search waits for the tick's walk step; a newer click replaces a waiting one.
        player->requested_walk = target;
        if (!player->walk_queued) {
            player->walk_queued = true;
            walk_queue.push_back(player->object.instance_id);
        }
    }

    // A path search costs up to a few milliseconds (a goal that cannot be reached explores the whole
    // search area), and any client may ask for one with every frame it sends. So each player's
    // searches are spaced by a few ticks (the latest click wins, nothing is lost), the players take
    // turns, and a tick stops searching once its share of time is spent; the rest wait for the next.
    void search_walks() {
        const auto begin = now();
        for (std::size_t turns{ walk_queue.size() }; turns > 0; turns--) {
            const int32_t instance_id{ walk_queue.front() };
            walk_queue.pop_front();
            player_record* player{ instance_id >= 0 && static_cast<std::size_t>(instance_id) < players.size() ? players[instance_id].get() : nullptr };
            if (!player || !player->walk_queued) {
                continue; // left, or a stale entry of a slot used again
            }
            if (tick_count < player->next_search_tick) {
                walk_queue.push_back(instance_id);
                continue;
            }
            player->walk_queued = false;
            player->next_search_tick = tick_count + ticks_between_searches;
            start_walk(*player);
            if (now() - begin >= walk_search_budget) {
                break;
            }
        }
    }

    void start_walk(player_record& player) {
        const no::vector2<int> from{ player.object.tile() };
        const no::vector2<int> target{ player.requested_walk };
        std::vector<no::vector2<int>> path;
        find_path(world.grid, path, from, target);
        if (!path.empty() && path.back().x == from.x && path.back().y == from.y) {
            path.pop_back();
        }
        if (path.empty()) {
            SERVER_VERBOSE(player.character->name << ": no path from (" << from.x << ", " << from.y << ") to (" << target.x << ", " << target.y << ")");
            return;
        }
        player.path = std::move(path);
        player.target = target;
        broadcast(to_client::move_object_to{ target, player.object.instance_id });
    }

    void move_players() {
        for (auto& player : players) {
            if (!player || player->path.empty()) {
                continue;
            }
            const no::vector2<int> before{ player->object.tile() };
            follow_path(player->object, player->path, running_speed);
            const no::vector2<int> after{ player->object.tile() };
            if (!world.grid.is_out_of_bounds(after.x, after.y)) {
                player->object.position.y = world.grid.walk_height(after.x, after.y);
            }
            if (before.x != after.x || before.y != after.y) {
                player->dirty = true;
            }
        }
    }

    void chat(client_record& client, const std::string& text) {
        if (!player_of(client)) {
            return;
        }
        const std::string clean{ clean_chat_text(text) };
        if (clean.empty()) {
            return;
        }
        SERVER_VERBOSE("chat " << client.name << ": " << clean);
        broadcast(to_client::chat_line{ client.name, clean });
    }

    // ------------------------------------------------------------------------------------ saving

    stored_character snapshot(const player_record& player) {
        stored_character stored;
        stored.account_id = player.account_id;
        const no::vector2<int> tile{ player.object.tile() };
        stored.tile_x = tile.x;
        stored.tile_y = tile.y;
        no::io_stream character_bytes;
        player.character->write(character_bytes);
        stored.character.assign(character_bytes.data(), character_bytes.size());
        no::io_stream variable_bytes;
        player.variables.write(variable_bytes);
        stored.variables.assign(variable_bytes.data(), variable_bytes.size());
        no::io_stream quest_bytes;
        write_quest_progress(quest_bytes, player.quests);
        stored.quests.assign(quest_bytes.data(), quest_bytes.size());
        return stored;
    }

    void save_players(const std::vector<player_record*>& to_save) {
        std::vector<stored_character> batch;
        for (auto* player : to_save) {
            batch.push_back(snapshot(*player));
            player->dirty = false;
        }
        if (batch.empty()) {
            return;
        }
        storage_worker.post(
            [this, batch = std::move(batch)] {
                if (!character_database->save_characters(batch)) {
                    SERVER_LOG("saving " << batch.size() << " characters failed");
                }
            },
            now());
    }

    // Each tick saves the dirty players of one slice of the slots, so every character is saved
    // within ticks_per_save ticks and no tick carries all of them.
    void save_dirty_players() {
        std::vector<player_record*> dirty;
        const std::size_t slice{ static_cast<std::size_t>(tick_count % ticks_per_save) };
        for (std::size_t slot{ slice }; slot < players.size(); slot += ticks_per_save) {
            auto& player = players[slot];
            if (player && player->dirty) {
                dirty.push_back(player.get());
            }
        }
        save_players(dirty);
    }

    // ---------------------------------------------------------------------------------- shutdown

    void shutdown() {
        SERVER_LOG("stopping: saving " << count_playing() << " characters");
        network->stop();
        std::vector<player_record*> everyone;
        for (auto& player : players) {
            if (player) {
                everyone.push_back(player.get());
            }
        }
        save_players(everyone);
        login_worker.stop();
        storage_worker.stop();
        if (stats_file) {
            std::fclose(stats_file);
            stats_file = nullptr;
        }
        SERVER_LOG("stopped");
    }

    // --------------------------------------------------------------------- the character messages

    void send_own_character(client_record& client, const player_record& player) {
        append_message(client.outbox, to_client::own_character::view{ *player.character, player.object, player.variables, player.quests });
    }

    no::io_stream character_added_packet(const player_record& player) {
        return make_packet(to_client::character_added::view{ *player.character, player.object });
    }
};

void load_server_world(const server_settings& settings, world_state& world) {
    no::set_asset_path(settings.assets);
    world.name = settings.world;
    load_game_definitions();
    // The server holds the chunk window around the spawn; walking is checked against it.
    world.grid.load_window(spawn_tile.x / chunk_size, spawn_tile.y / chunk_size);
    world.objects.load();
}

game_server::game_server(const server_settings& settings) : state{ std::make_unique<implementation>(nullptr) } {
    state->settings = settings;
}

game_server::game_server(const server_settings& settings, const in_process_options& options)
    : state{ std::make_unique<implementation>(options.world) } {
    state->settings = settings;
    state->in_process = true;
    state->hub = options.hub;
    state->clock = options.clock;
    state->passwords = options.passwords;
    state->seeded_accounts = options.accounts;
    state->database_image = options.database_image;
    state->update = options.update;
    state->character_database = &state->login_database;
}

game_server::~game_server() = default;

bool game_server::start() {
    return state->start();
}

int game_server::port() const {
    return state->network ? state->network->port() : 0;
}

void game_server::run(const std::atomic<bool>& stop_requested) {
    state->run(stop_requested);
}

void game_server::tick_once() {
    state->tick_once();
}

server_census game_server::census() const {
    server_census census;
    census.connections = static_cast<int>(state->clients.size());
    census.logged_in = static_cast<int>(state->online_accounts.size());
    census.playing = state->count_playing();
    return census;
}
