#pragma once

// The game server: the world tick and everything it rules. One thread runs the tick at a fixed
// 60 Hz; it alone touches the world, the players and the connection records. The network thread
// hands it payloads (server_network), the login worker checks passwords, the storage worker loads
// and saves characters; their answers come back as jobs that the next tick runs.
//
// Flow of a connection: version_check (answered at any time) -> login -> join_game -> play
// (walking, chat, combat, items, fishing, dialogue, trading) -> closed (a trade ends, the character
// is saved, the others are told). A connection that
// no login accepts within the login timeout is closed, unless it is receiving an update.
//
// In process (tests, fuzz targets) the same tick runs without sockets, threads or the wall clock:
// a connection_hub stands in for the network, the caller's clock for the steady clock, and the
// workers' jobs run inside tick_once() once that clock makes them due.

#include "server/password.hpp"
#include "server/server_settings.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class connection_hub;
class world_state;
struct update_folder;

struct in_process_options {
    connection_hub* hub{ nullptr };
    std::function<std::chrono::steady_clock::time_point()> clock;
    // The decoy's cost and that of dev registrations; stored accounts keep their own.
    password_cost passwords{ password_cost::minimal };
    // Added to the database at start: name and password hash.
    std::vector<std::pair<std::string, std::string>> accounts;
    // When set, a world loaded by load_server_world that the caller keeps, so that servers made
    // one after another (a fuzz target's inputs) need not load it each time. The server adds its
    // players to its objects and takes them out again when it is destroyed; one server at a time.
    world_state* world{ nullptr };
    // When set, the database starts as a copy of this storage::image() instead of empty; the
    // accounts above are added to the copy. Servers made one after another each get the same start.
    std::shared_ptr<const std::string> database_image;
    // When set, the update the server offers, shared read-only, instead of settings.updates read
    // at start.
    std::shared_ptr<const update_folder> update;
    // How many ticks a client's outbox collects before it goes out. The running server sends every
    // second tick (half of the clients in each); in process every tick's messages go out at its end
    // unless a test asks for the server's own rhythm.
    int ticks_per_send{ 1 };
};

// Loads the definitions and the world the way the server does at start, from settings.assets.
void load_server_world(const server_settings& settings, world_state& world);

// In process: what the rules keep true, for the session driver and the fuzz target to check.
struct world_audit {
    // Per item definition, what the players in the world hold: inventories, equipment and the
    // offers of their trades.
    std::map<int32_t, int64_t> items;
    std::vector<int32_t> players; // their instance ids, in order
    // Broken rules: life points outside [0, level], a player not exactly once in the world, a
    // trade whose partner does not trade back, a client that knows a character that is gone or was
    // not told of one in its sight, a character's list of knowers that disagrees with the clients.
    std::vector<std::string> faults;
};

struct server_census {
    int connections{ 0 };
    int logged_in{ 0 }; // accounts online, playing or not
    int playing{ 0 };
};

class game_server {
public:
    explicit game_server(const server_settings& settings);
    // In process. The database is one connection, so settings.database may be ":memory:".
    game_server(const server_settings& settings, const in_process_options& options);
    game_server(const game_server&) = delete;
    game_server& operator=(const game_server&) = delete;
    ~game_server();

    // Opens the database, loads the world and the update, listens and starts the workers (in
    // process: neither listens nor starts threads). Logs and returns false when the server cannot run.
    bool start();
    int port() const;
    // Ticks until stop_requested is set, then saves every character and shuts down. Not in process.
    void run(const std::atomic<bool>& stop_requested);

    // In process only: runs the jobs due by the clock, then one tick. Queued jobs that never came
    // due are dropped with the server.
    void tick_once();
    server_census census() const;
    // In process only: the database as bytes (storage::image()), for a server started after this one.
    std::string database_image();
    world_audit audit() const;

    struct parts;

private:
    std::unique_ptr<parts> state;
};
