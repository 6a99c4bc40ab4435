// The tick: start-up, the fixed 60 Hz loop, one tick in order, and the shutdown. What a tick does
// lives with its concern: logins (accounts/), players, walking and chat (gameplay/), and the state
// they share (world/).

#include "server/game_server.hpp"
#include "server/accounts/logins.hpp"
#include "server/connection_hub.hpp"
#include "server/gameplay/chat.hpp"
#include "server/gameplay/combat.hpp"
#include "server/gameplay/dialogue.hpp"
#include "server/gameplay/fishing.hpp"
#include "server/gameplay/items.hpp"
#include "server/gameplay/non_players.hpp"
#include "server/gameplay/players.hpp"
#include "server/gameplay/trading.hpp"
#include "server/gameplay/walking.hpp"
#include "server/job_worker.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_network.hpp"
#include "server/storage.hpp"
#include "server/tick_statistics.hpp"
#include "server/update_service.hpp"
#include "server/world/shared_world.hpp"

#include "game/character.hpp"
#include "game/definitions.hpp"
#include "game/protocol.hpp"
#include "game/world.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"

#include <algorithm>
#include <bit>
#include <thread>

namespace {

// Sets up the server's parts, then drives them one tick after another on a single thread. A tick
// takes up worker answers and connection events first, changes the shared world next, and sends
// the outboxes last, so clients receive the state the tick ended with. start() must succeed before
// any tick. From there run() keeps real time with its own network and worker threads, while an
// in-process server is stepped through tick_once() on the caller's thread with a lent hub. audit()
// cross-checks the records the parts share. The interval is a sixtieth of a second rounded up to
// whole microseconds.
constexpr auto tick_interval = std::chrono::microseconds{ 16667 };

}

// Members are destroyed in reverse: the workers first (their last jobs still reach the parts),
// then the parts, then the world they hold.
struct game_server::parts {
    // The parameter hides the member of the same name, so this->settings hands the world the copy
    // that lives as long as the parts. own_world must stay declared before shared, whose
    // initialiser dereferences it when no world is lent.
    parts(const server_settings& settings, world_state* borrowed_world)
        : settings{ settings }, own_world{ borrowed_world ? nullptr : std::make_unique<world_state>() },
          shared{ this->settings, borrowed_world ? *borrowed_world : *own_world } {}

    server_settings settings;
    std::shared_ptr<const update_folder> update; // read at start, or lent (in process)
    std::unique_ptr<server_network> network;
    // Set after the parts are built but before start(), which reads it to decide between lent and
    // own network, threads and connections.
    bool in_process{ false };
    password_cost passwords{ password_cost::interactive };
    std::vector<std::pair<std::string, std::string>> seeded_accounts; // in process
    std::shared_ptr<const std::string> database_image;                // in process, may be null
    storage login_database;  // the login worker's connection
    storage player_database; // the storage worker's connection
    // In process both workers run on the caller's thread and share the login connection (so that
    // an in-memory database is one database).
    storage* character_database{ &player_database };
    // The in-process constructor repoints the pointer above after joining was built with it, so a
    // player part that copied its value at construction would miss the change.
    tick_statistics statistics;

    std::unique_ptr<world_state> own_world; // null when the world is borrowed (in process)
    shared_world shared;
    // Before the players: it gives a lent world its characters back after the players left it.
    non_players npcs{ shared };
    // The workers are declared further down and do not exist yet when this is built: the
    // constructor may keep the reference but must not use the worker. The same holds for the login
    // worker below.
    players joining{ shared, storage_worker, character_database };
    logins admission{ shared, joining, login_worker, login_database, passwords };
    walking walks{ shared };
    chat talk{ shared };
    combat fights{ shared, joining, npcs };
    items belongings{ shared, joining };
    fishing angling{ shared };
    dialogue talks{ shared, joining };
    trading trades{ shared, joining };

    job_worker login_worker;
    job_worker storage_worker;

    bool start();
    void load_world();
    void run(const std::atomic<bool>& stop_requested);
    void tick_once();
    void tick();
    void handle(network_event& event);
    void shutdown();
};

// Any failure returns false at once and leaves the later steps undone, so the threads start after
// everything that can fail. The world has to be in place before the non-players are adopted into
// it.
bool game_server::parts::start() {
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
    // An image wins over the database named in the settings. Outside in-process use, the storage
    // worker gets a second connection to that same database; in process player_database stays
    // unopened.
    const bool opened{ database_image ? login_database.open_image(*database_image) : login_database.open(settings.database) };
    if (!opened || (!in_process && !player_database.open(settings.database))) {
        return false;
    }
    SERVER_LOG("database " << (database_image ? std::string{ "image" } : settings.database) << " open");
    decoy_password_hash(passwords);
    // load_world() sets this path again for an own world, but a lent world skips that call and
    // still needs the path.
    no::set_asset_path(settings.assets);
    // A lent world is taken as already loaded, since loading it again would overwrite what the
    // lender prepared.
    if (own_world) {
        load_world();
    }
    npcs.adopt();
    // A folder lent through the in-process options is shared as it is; otherwise it is read once
    // here and kept for the server's life.
    if (!update) {
        update = std::make_shared<const update_folder>(load_update_folder(settings.updates));
    }
    // Views into the folder that keep it alive as long as a transfer holds them.
    admission.offer_updates(std::shared_ptr<const std::vector<update_file>>{ update, &update->full },
                            std::shared_ptr<const std::vector<update_file>>{ update, &update->assets_only });
    // An in-process start ends in this block: no network is made, no thread is started, and the
    // hub stays the lent one. Any answer but added fails the whole start.
    if (in_process) {
        for (const auto& [name, hash] : seeded_accounts) {
            if (login_database.add_account(name, hash) != add_account_result::added) {
                SERVER_LOG("cannot add the account " << name);
                return false;
            }
        }
        return true;
    }
    // Turns a piece of an update file into one framed packet. The write has to stay between
    // begin_packet and finish_packet, which delimit the frame.
    network = std::make_unique<server_network>(settings, [](const update_chunk& chunk, no::io_stream& frame) {
        const to_client::update_file_chunk::view message{ chunk.name, chunk.file_index, chunk.file_count, chunk.offset, chunk.file_size,
                                                          { chunk.data, static_cast<std::size_t>(chunk.data_size) } };
        no::begin_packet(frame);
        message.write(frame);
        no::finish_packet(frame);
    });
    if (!network->listen()) {
        return false;
    }
    // A plain pointer to what network owns. network is declared before shared and so outlives it
    // at destruction.
    shared.hub = network.get();
    if (!settings.stats_file.empty()) {
        statistics.open(settings.stats_file);
    }
    // Both workers run before the network does, so a login or a save caused by the first
    // connection finds its worker started.
    login_worker.start();
    storage_worker.start();
    network->start();
    if (settings.dev_register) {
        SERVER_LOG("dev registration is on: unknown user names are registered at their first login");
    }
    SERVER_LOG("newest client version " << settings.newest_version);
    return true;
}

// front() and back() need at least one loaded chunk, so the log line comes after the load. A
// chunk's x and y are its first tile, hence the addition for the far corner: with chunks of 16
// tiles, a last chunk at 64 ends at tile 79.
void game_server::parts::load_world() {
    world_state& world{ shared.world };
    load_server_world(settings, world);
    const auto& first = world.grid.chunks.front();
    const auto& last = world.grid.chunks.back();
    SERVER_LOG("world " << world.name << " loaded from " << settings.assets << ": tiles (" << first.x << ", " << first.y << ") to ("
                        << last.x + chunk_size - 1 << ", " << last.y + chunk_size - 1 << "), " << world.objects.objects.size() << " objects");
}

// Runs until asked to stop, then shuts down on this same thread. The flag is read between ticks,
// so a tick under way is finished and a request made during the sleep ends the loop without
// another tick.
void game_server::parts::run(const std::atomic<bool>& stop_requested) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!stop_requested) {
        const auto begin = clock::now();
        const int64_t cpu_begin{ tick_statistics::thread_cpu_microseconds() };
        tick();
        const auto end = clock::now();
        statistics.record(std::chrono::duration_cast<std::chrono::microseconds>(end - begin).count(),
                          tick_statistics::thread_cpu_microseconds() - cpu_begin, shared.online_accounts.size(), shared.clients.size());
        // The deadline moves by a fixed step from the previous deadline, not from the end of the
        // tick, so small delays do not add up. A 5 ms tick sleeps about 11.7 ms; a 20 ms tick does
        // not sleep, and the next one has less time left.
        next += tick_interval;
        // next has already moved on, so a tick that began on time must last over seven intervals,
        // about 116.7 ms, to get here. After 90 ms the following ticks run without sleep until the
        // schedule is met; after 120 ms the lost time is given up.
        if (end > next + 6 * tick_interval) {
            next = end; // fell far behind: go on from now instead of racing to catch up
        }
        std::this_thread::sleep_until(next);
    }
    shutdown();
}

void game_server::parts::tick_once() {
    if (!in_process) {
        return; // the workers' threads run the jobs
    }
    // One moment serves both workers, so they agree on which jobs are due. The jobs run before the
    // tick, which can then take up their answers at once; jobs queued during the tick wait for a
    // later call.
    const auto due = shared.now();
    login_worker.run_due(due);
    storage_worker.run_due(due);
    tick();
}

// One tick, in order: the workers' answers, what the connections sent, the login timeouts, the
// joins, the walks (searches, the wanderers, the fights' chases and swings, then one step), fishing,
// trades that walked apart, regeneration, who sees whom now, the saves; then every outbox goes out.
void game_server::parts::tick() {
    shared.tick_count++;
    // Answers are callables run here, on the tick's thread, so they change the world between other
    // steps and never in the middle of one. They come before the events, so packets meet the state
    // the answers left.
    for (auto& result : shared.take_results()) {
        result();
    }
    for (auto& event : shared.hub->take_events()) {
        handle(event);
    }
    admission.close_overdue_connections();
    joining.enter_waiting();
    // Read afresh instead of at the start of the tick, so the time spent on answers, events and
    // joins is not counted as search time.
    shared.searches_began = shared.now();
    walks.search();
    npcs.wander();
    fights.fight();
    // Stepping comes after the searches, the wanderers and the fights, so a path chosen in this
    // tick is already walked in it.
    walks.move();
    angling.update();
    trades.update();
    fights.regenerate();
    // Must follow everything that moves, adds or removes a character and precede the sending.
    // audit() expects sight to match the world once the tick is over.
    shared.sight.update();
    joining.save_dirty();
    shared.send_outboxes();
}

// On a close the order matters: trades and fights are told before joining, so that they can still
// wind up their share while the player is there.
void game_server::parts::handle(network_event& event) {
    switch (event.type) {
    case network_event::kind::connected:
        admission.connected(event.connection, std::move(event.payload));
        break;
    case network_event::kind::closed:
        admission.closed(event.connection);
        trades.closed(event.connection);
        fights.closed(event.connection);
        joining.closed(event.connection);
        break;
    // A connection without a client gets a null pointer here, and its packet is dropped as well.
    case network_event::kind::packet:
        // What a closing connection still had on its way is dropped.
        if (auto* client = shared.find_client(event.connection); client && client->phase != client_phase::closing) {
            shared.dispatch(*client, event.payload);
        }
        break;
    }
}

// Uses the network without a check, so run() is for a server whose start() succeeded outside
// in-process use. The network stops first so that nothing new arrives during the saves. Pending
// logins are discarded but pending storage jobs are not, because the characters' last saves are
// among them.
void game_server::parts::shutdown() {
    SERVER_LOG("stopping: saving " << shared.count_playing() << " characters");
    network->stop();
    joining.save_everyone();
    // Logins not yet checked are dropped: the shutdown does not wait for their hashing.
    if (const std::size_t dropped{ login_worker.discard_pending() }; dropped > 0) {
        SERVER_LOG("dropped " << dropped << " logins not yet checked");
    }
    login_worker.stop();
    storage_worker.stop();
    statistics.close();
    SERVER_LOG("stopped");
}

// Also usable without a server, to prepare a world that is then lent to one. The asset path comes
// first because the loads after it read assets. The window is centred by whole division: with
// chunks of 16 tiles, a spawn at tile 100 lies in chunk 6.
void load_server_world(const server_settings& settings, world_state& world) {
    no::set_asset_path(settings.assets);
    world.name = settings.world;
    load_game_definitions();
    // The server holds the chunk window around the spawn; walking is checked against it.
    world.grid.load_window(spawn_tile.x / chunk_size, spawn_tile.y / chunk_size);
    world.objects.load();
}

game_server::game_server(const server_settings& settings) : state{ std::make_unique<parts>(settings, nullptr) } {}

// Fills in the options after the parts exist, so they take effect only if start() has not run yet.
// A null world makes the parts create their own, which start() then loads. The hub is used by
// tick() and has to be given.
game_server::game_server(const server_settings& settings, const in_process_options& options)
    : state{ std::make_unique<parts>(settings, options.world) } {
    state->in_process = true;
    state->shared.hub = options.hub;
    state->shared.clock = options.clock;
    // Zero and negative values become 1. Without the lower bound, -1 would turn into a huge
    // unsigned number in the cast.
    state->shared.ticks_per_send = static_cast<uint64_t>(std::max(options.ticks_per_send, 1));
    state->passwords = options.passwords;
    state->seeded_accounts = options.accounts;
    state->database_image = options.database_image;
    state->update = options.update;
    // Accounts and characters then share one connection, which is why database_image() can return
    // both from it.
    state->character_database = &state->login_database;
}

// Defined here, where parts is a complete type, as the unique_ptr needs that to delete it.
game_server::~game_server() = default;

bool game_server::start() {
    return state->start();
}

// Gives 0 before start() has made a network, and in process, where none is made.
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
    census.connections = static_cast<int>(state->shared.clients.size());
    census.logged_in = static_cast<int>(state->shared.online_accounts.size());
    census.playing = state->shared.count_playing();
    return census;
}

std::string game_server::database_image() {
    return state->in_process ? state->login_database.image() : std::string{};
}

// Compares records that different parts keep about the same things and reports disagreements as
// text, changing nothing in the world. Call it between ticks: halfway through one, sight may lag
// behind the moves and show faults that the tick would settle.
world_audit game_server::audit() const {
    world_audit audit;
    const shared_world& shared{ state->shared };
    world_objects& objects{ shared.world.objects };
    for (const auto& character : objects.characters) {
        for (int stat{ 0 }; stat < character_stat_count; stat++) {
            const character_stat& checked{ character->stats[stat] };
            // Both ends are allowed: at level 10, 0 and 10 pass while -1 and 11 are faults.
            if (checked.current < 0 || checked.current > checked.level) {
                audit.faults.push_back("instance " + std::to_string(character->object_id) + ": stat " + std::to_string(stat) + " at " +
                                       std::to_string(checked.current) + " of " + std::to_string(checked.level));
            }
        }
    }
    // Adds up stacks over all players by definition, so stacks of 3 and 5 of one item give 8. The
    // totals cover what players hold, not items lying elsewhere in the world.
    const auto hold = [&](const item_instance& item) {
        if (!item.is_empty()) {
            audit.items[item.definition_id] += item.stack;
        }
    };
    for (std::size_t slot{ 0 }; slot < shared.players.size(); slot++) {
        const auto& player = shared.players[slot];
        if (!player) {
            continue;
        }
        const std::string who{ "player " + std::to_string(slot) };
        audit.players.push_back(player->instance_id);
        const game_object* object{ objects.get_object(player->instance_id) };
        // A player's slot, instance id and object index are one number: slot 5 must hold instance
        // 5, and the world's character there must be the very one the player points to. If not,
        // the remaining checks are skipped and the player's items are left out of the totals.
        if (player->instance_id != static_cast<int32_t>(slot) || !object || object->instance_id != player->instance_id ||
            objects.find_character(player->instance_id) != player->character) {
            audit.faults.push_back(who + " is not in its own place in the world");
            continue;
        }
        const auto same_place = [&](const npc_record& npc) { return npc.instance_id == player->instance_id; };
        if (std::any_of(shared.npcs.begin(), shared.npcs.end(), same_place)) {
            audit.faults.push_back(who + " shares its place with a non-player character");
        }
        for (const auto& item : player->character->inventory.items) {
            hold(item);
        }
        for (const auto& item : player->character->equipment.items) {
            hold(item);
        }
        // Offered items count on top of the inventory, so an item must leave the inventory while
        // it is on offer or the total would double it.
        for (const auto& item : player->trade.offer) {
            hold(item);
        }
        // -1 means no trade. Other negative values become huge in the cast and fail the range
        // test. If player 3 names 5, player 5 must name 3.
        if (player->trade.partner != -1) {
            const auto partner = static_cast<std::size_t>(player->trade.partner);
            if (partner >= shared.players.size() || !shared.players[partner] || shared.players[partner]->trade.partner != player->instance_id) {
                audit.faults.push_back(who + " trades with someone who does not trade back");
            }
        }
    }
    std::map<int, int> clients_of;
    for (const auto& [connection, client] : shared.clients) {
        // Reports from the second connection on, so three connections playing one instance give
        // two faults.
        if (client.phase == client_phase::playing && ++clients_of[client.instance_id] > 1) {
            audit.faults.push_back("instance " + std::to_string(client.instance_id) + " is played by two connections");
        }
    }
    // Sight, as the clients hold it at the end of a tick: a client knows no character that is gone
    // (it would keep a ghost), and every character within its sight.
    std::vector<int32_t> characters;
    for (const auto& player : shared.players) {
        if (player) {
            characters.push_back(player->instance_id);
        }
    }
    for (const auto& npc : shared.npcs) {
        if (npc.instance_id != -1) {
            characters.push_back(npc.instance_id);
        }
        // An id of -1 marks a non-player that is out of the world, and its character pointer must
        // then be null rather than left dangling.
        if (npc.character != (npc.instance_id == -1 ? nullptr : objects.find_character(npc.instance_id))) {
            audit.faults.push_back("non-player character " + std::to_string(npc.home_slot) + " holds another character than its own");
        }
    }
    for (const auto& [connection, client] : shared.clients) {
        const game_object* own{ client.phase == client_phase::playing ? objects.get_object(client.instance_id) : nullptr };
        if (!own) {
            continue;
        }
        const std::string who{ "connection " + std::to_string(connection) };
        for (std::size_t word{ 0 }; word < client.known_characters.size(); word++) {
            for (int bit{ 0 }; bit < 64; bit++) {
                // The known characters are a bit set of 64-bit words: instance 130 is bit 2 of
                // word 2.
                const auto known = static_cast<int32_t>(word * 64 + static_cast<std::size_t>(bit));
                if ((client.known_characters[word] >> bit & 1) != 0 && std::find(characters.begin(), characters.end(), known) == characters.end()) {
                    audit.faults.push_back(who + " knows instance " + std::to_string(known) + ", which is gone");
                }
            }
        }
        for (std::size_t word{ 0 }; word < client.known_characters.size(); word++) {
            // Visits the set bits alone: countr_zero finds the lowest and bits & (bits - 1) clears
            // it, so binary 1010 gives 1, then 3. Knowledge is kept in both directions, and a
            // missing or doubled entry on the other side is a fault.
            for (uint64_t bits{ client.known_characters[word] }; bits != 0; bits &= bits - 1) {
                const auto known = static_cast<int32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                const auto& listed = shared.sight.known_by(known);
                if (std::count(listed.begin(), listed.end(), connection) != 1) {
                    audit.faults.push_back(who + " knows instance " + std::to_string(known) + " but is not listed once among its knowers");
                }
            }
        }
        // Only characters within enter_cells must be known. One that is known from farther away is
        // no fault, as long as it still exists.
        for (const int32_t other : characters) {
            if (other != client.instance_id && !client.knows(other) &&
                character_sight::cells_apart(own->tile(), objects.objects[other].tile()) <= character_sight::enter_cells) {
                audit.faults.push_back(who + " was not told of instance " + std::to_string(other) + " in its sight");
            }
        }
    }
    // Every connection listed as knowing a character is a client that knows it.
    for (std::size_t instance{ 0 }; instance < objects.objects.size(); instance++) {
        for (const int connection : shared.sight.known_by(static_cast<int32_t>(instance))) {
            // The reverse of the check above: an entry left behind by a connection that has gone
            // counts as a fault too.
            const auto found = shared.clients.find(connection);
            if (found == shared.clients.end() || !found->second.knows(static_cast<int32_t>(instance))) {
                audit.faults.push_back("connection " + std::to_string(connection) + " is listed among the knowers of instance " +
                                       std::to_string(instance) + " without knowing it");
            }
        }
    }
    return audit;
}
