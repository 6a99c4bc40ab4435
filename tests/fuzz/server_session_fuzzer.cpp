// The game server's handlers with their session state: a fresh in-process server per input, fed a
// sequence of connection events and ticked after each. The driver checks every tick (frames only
// to open connections, whole frames of known messages, a sane census, life points within their
// levels, every player once in the world, and no item appearing or vanishing while the same
// players stay, but for food eaten and trout caught); a broken rule traps.
//
// The world: flat land around the spawn (100, 100) with a wall at x 104 and a pond at x 94-97,
// y 104-107; a fishing spot at (98, 105) (instance 0), a villager with a small script of choices and
// variables at (98, 98) (instance 1) and a goblin at (106, 100) (instance 2). Players come after.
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
#include "game/character.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "game/script.hpp"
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

void write_definitions() {
    const auto object = [](int32_t id, int32_t type, const char* name, int32_t script) {
        object_definition definition;
        definition.id = id;
        definition.type = type;
        definition.name = name;
        definition.script_id = script;
        return definition;
    };
    no::io_stream objects;
    write_object_definitions(objects, { object(0, 3, "Fishing spot", -1), object(1, 2, "Adventurer", -1), object(2, 2, "Villager", 2),
                                        object(3, 2, "Fisherman Oswin", 3), object(4, 2, "Goblin", -1) });
    no::write_file(world_setup.assets + "/objects.data", objects);
    const auto item = [](int32_t id, int32_t type, int64_t max_stack, equipment_slot slot, int32_t kind) {
        item_definition definition;
        definition.id = id;
        definition.type = type;
        definition.max_stack = max_stack;
        definition.equipment_slot = slot;
        definition.equipment_kind = kind;
        return definition;
    };
    using slot = equipment_slot;
    no::io_stream items;
    write_item_definitions(items, { item(0, 0, 1000000000, slot::slot_0, 0), item(1, 1, 1, slot::main_hand, 1), item(2, 1, 1, slot::off_hand, 4),
                                    item(3, 1, 1, slot::main_hand, 2), item(4, 1, 1, slot::main_hand, 3), item(5, 1, 1, slot::main_hand, 0),
                                    item(6, 1, 1, slot::body, 0), item(7, 1, 1, slot::legs, 0), item(8, 1, 1, slot::head, 0),
                                    item(9, 1, 1, slot::feet, 0), item(10, 2, 1, slot::slot_0, 0), item(11, 2, 1, slot::slot_0, 0),
                                    item(12, 0, 1, slot::slot_0, 0) });
    no::write_file(world_setup.assets + "/items.data", items);
}

void write_characters() {
    world_objects objects;
    const auto place = [&](int32_t definition, float x, float z, int life, int melee) {
        const int32_t slot{ objects.add_object(definition) };
        objects.get_object(slot)->position = { x, 0.0f, z };
        if (character_object* character = objects.find_character(slot)) {
            for (int stat{ 0 }; stat < character_stat_count; stat++) {
                const int level{ stat == stat_index::life ? life : (stat >= stat_index::melee && stat <= stat_index::spear ? melee : 1) };
                character->stats[stat] = { level, level, experience_for_level(level) };
            }
        }
    };
    place(0, 98.5f, 105.5f, 1, 1);
    place(2, 98.5f, 98.5f, 8, 1);
    place(4, 106.5f, 100.5f, 5, 2);
    no::io_stream bytes;
    objects.write(bytes);
    no::write_file(world_setup.assets + "/worlds/main.tzl", bytes);
}

// Message 1 offers "Hello" (2) and "Bye" (5); "Hello" counts the greetings in a variable and shows
// message 4, which offers "Bye" again.
void write_villager_script() {
    script_tree tree;
    const auto node = [&](script_node_type type, int32_t id, std::vector<script_link> links) -> script_node& {
        script_node& added{ tree.add_node(create_script_node(static_cast<int32_t>(type))) };
        added.id = id;
        added.links = std::move(links);
        return added;
    };
    node(script_node_type::message, 1, { { 2, 0 }, { 5, 0 } });
    node(script_node_type::choice, 2, { { 3, 0 } });
    auto& count = static_cast<create_var_node&>(node(script_node_type::create_var, 3, { { 6, 0 } }));
    count.global = true;
    count.variable.type = game_variable_integer;
    count.variable.name = "greetings";
    count.variable.value = "0";
    auto& add = static_cast<modify_var_node&>(node(script_node_type::modify_var, 6, { { 4, 0 } }));
    add.global = true;
    add.name = "greetings";
    add.operand = "1";
    add.operation = game_variable_add;
    node(script_node_type::message, 4, { { 5, 0 } });
    node(script_node_type::choice, 5, {});
    tree.id = 2;
    tree.entry = 1;
    no::io_stream bytes;
    tree.write(bytes);
    std::filesystem::create_directories(world_setup.assets + "/scripts");
    no::write_file(world_setup.assets + "/" + script_file_name(2), bytes);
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
    write_definitions();
    write_characters();
    write_villager_script();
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
    server.check_items(true);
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
