// The game server's handlers with their session state: a fresh in-process server per input, fed a
// sequence of connection events and ticked after each. The driver checks every tick (frames only
// to open connections, whole frames of known messages, a sane census); a broken rule traps.
//
// Input: one options byte (bit 0: dev registration), then records of
//   header byte: connection slot (bits 0-1) and kind (bits 2-3: connect, packet, close, wait)
//   packet: a length byte and that many payload bytes (type and fields, as the network hands them)
//   wait: a byte of seconds by which the clock moves on
// Slots 0 and 1 connect from one address, 2 and 3 from another, so failed logins add up per address.

#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_session.hpp"
#include "server/storage.hpp"
#include "server/update_service.hpp"

#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct fuzz_world {
    std::string assets;
    std::string updates;
    // Made once and lent to each input's server, which would otherwise spend most of its time
    // building them: the world, the database with the accounts (each server gets a copy, so every
    // input starts from the same accounts and no characters) and the update folder.
    std::unique_ptr<world_state> world;
    std::shared_ptr<const std::string> database;
    std::shared_ptr<const update_folder> update;
};

fuzz_world world_setup;

void remove_world() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path{ world_setup.assets }.parent_path(), ignored);
}

// Flat land around the spawn with a wall of solid tiles and a pond, in a scratch folder.
void make_world() {
    char folder[]{ "/tmp/brakmor-session-fuzz-XXXXXX" };
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::abort();
    }
    world_setup.assets = std::string{ folder } + "/assets";
    world_setup.updates = std::string{ folder } + "/updates";
    std::atexit(remove_world);
    std::filesystem::create_directories(world_setup.assets + "/worlds");
    std::filesystem::create_directories(world_setup.updates);
    world_chunk chunk;
    chunk.x = 64;
    chunk.y = 64;
    for (int y{ 30 }; y < 45; y++) {
        chunk.tiles[y * chunk_size + 40].corners[0] = world_tile::flag_threshold; // solid: x 104
    }
    for (int y{ 40 }; y < 44; y++) {
        for (int x{ 30 }; x < 34; x++) {
            chunk.tiles[y * chunk_size + x].corners[1] = world_tile::flag_threshold; // water
            chunk.tiles[y * chunk_size + x].water_height = 4.5f;
        }
    }
    no::io_stream bytes;
    write_chunk(bytes, chunk);
    no::write_file(world_setup.assets + "/" + chunk_file_name("main", 1, 1), bytes);
    no::write_file(world_setup.updates + "/textures/tiles.png", std::string{ "0123456789" });
}

server_settings session_settings() {
    server_settings settings;
    settings.assets = world_setup.assets;
    settings.updates = world_setup.updates;
    settings.login_timeout_seconds = 30;
    return settings;
}

// Once per process (fuzz_support.cpp has the fuzzer's initialiser).
bool set_up() {
    server_log::set_line_observer([](const std::string&) {});
    if (!initialise_passwords()) {
        std::abort();
    }
    make_world();
    storage database;
    if (!database.open(":memory:")) {
        std::abort();
    }
    for (const char* name : { "alice", "bob", "carol" }) {
        const auto hash = hash_password(std::string{ "p" } + name[0], password_cost::minimal);
        if (!hash || database.add_account(name, *hash) != add_account_result::added) {
            std::abort();
        }
    }
    world_setup.database = std::make_shared<const std::string>(database.image());
    world_setup.world = std::make_unique<world_state>();
    load_server_world(session_settings(), *world_setup.world);
    world_setup.update = std::make_shared<const update_folder>(load_update_folder(world_setup.updates));
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready{ set_up() };
    if (size == 0 || !ready) {
        return 0;
    }
    server_settings settings{ session_settings() };
    settings.dev_register = (data[0] & 1) != 0;
    in_process_options lent;
    lent.world = world_setup.world.get();
    lent.database_image = world_setup.database;
    lent.update = world_setup.update;
    server_session_driver server{ settings, std::move(lent) };
    if (!server.start()) {
        std::abort();
    }
    int slots[4]{};
    std::size_t at{ 1 };
    const auto check = [&] {
        if (!server.faults().empty()) {
            for (const auto& fault : server.faults()) {
                std::fprintf(stderr, "server_session: %s\n", fault.c_str());
            }
            __builtin_trap();
        }
    };
    while (at < size) {
        const uint8_t header{ data[at++] };
        const int slot{ header & 3 };
        switch ((header >> 2) & 3) {
        case 0:
            slots[slot] = server.connect(slot < 2 ? "198.51.100.1" : "198.51.100.2");
            break;
        case 1: {
            const std::size_t length{ at < size ? std::min<std::size_t>(data[at], size - at - 1) : 0 };
            if (at < size) {
                at++;
            }
            if (slots[slot] != 0) {
                server.receive(slots[slot], std::string{ reinterpret_cast<const char*>(data + at), length });
            }
            at += length;
            break;
        }
        case 2:
            if (slots[slot] != 0) {
                server.disconnect(slots[slot]);
            }
            break;
        case 3:
            if (at < size) {
                server.advance(std::chrono::seconds{ data[at++] });
            }
            break;
        }
        server.tick();
        check();
    }
    // Answers to the last logins and joins.
    server.tick(4);
    check();
    return 0;
}
