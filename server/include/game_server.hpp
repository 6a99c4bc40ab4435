#pragma once

// The game server: the world tick and everything it rules. One thread runs the tick at a fixed
// 60 Hz; it alone touches the world, the players and the connection records. The network thread
// hands it payloads (server_network), the login worker checks passwords, the storage worker loads
// and saves characters; their answers come back as jobs that the next tick runs.
//
// Flow of a connection: version_check (answered at any time) -> login -> join_game -> play
// (walk_to_tile, chat) -> closed (the character is saved, the others are told).

#include "server_settings.hpp"

#include <atomic>
#include <memory>

class game_server {
public:
    explicit game_server(const server_settings& settings);
    game_server(const game_server&) = delete;
    game_server& operator=(const game_server&) = delete;
    ~game_server();

    // Opens the database, loads the world and the update, listens and starts the workers.
    // Logs and returns false when the server cannot run.
    bool start();
    int port() const;
    // Ticks until stop_requested is set, then saves every character and shuts down.
    void run(const std::atomic<bool>& stop_requested);

    struct implementation;

private:
    std::unique_ptr<implementation> state;
};
