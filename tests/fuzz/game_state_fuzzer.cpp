// The game state's play messages, applied by the real session to a headless world: a fresh session
// per input on a small world made once (flat land, a wall of solid tiles, a pond), fed a sequence
// of records. After each record the world must still hang together (every character has its
// object, the local player is one of them or none); a broken rule traps.
//
// Input: records of
//   header byte, kind in bits 0-1:
//     0 message: a length byte and that many payload bytes (type and fields, as the network hands them)
//     1 enter: five bytes (flags, instance id, tile x, tile y, life level) made into own_character
//       (flags bit 0) or character_added with the project's writers; flags bit 1 gives a tree's
//       definition instead of a character's
//     2 ticks: header bits 2-7 updates of the session
//     3 menu: two bytes of tile offset from the player; every entry the context menu offers there runs

#include "client/game_session.hpp"
#include "client/interface/context_menu.hpp"

#include "game/character.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "game/world_files.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string scratch_folder;

void remove_scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder, ignored);
}

void make_world() {
    char folder[]{ "/tmp/brakmor-game-state-fuzz-XXXXXX" };
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch_folder = folder;
    std::atexit(remove_scratch);
    no::set_asset_path(scratch_folder);
    world_chunk chunk;
    chunk.x = 64;
    chunk.y = 64;
    for (int y{ 30 }; y < 45; y++) {
        chunk.tiles[y * chunk_size + 40].corners[0] = world_tile::flag_threshold; // solid: x 104
    }
    for (int y{ 40 }; y < 44; y++) {
        for (int x{ 30 }; x < 34; x++) {
            chunk.tiles[y * chunk_size + x].corners[1] = world_tile::flag_threshold; // water
            chunk.tiles[y * chunk_size + x].water_height = 5.5f;
        }
    }
    write_chunk_file("main", 1, 1, chunk);

    std::vector<object_definition> objects(4);
    for (int32_t id{ 0 }; id < 4; id++) {
        objects[id].id = id;
    }
    objects[0].type = 3;
    objects[0].examine_text = "Fish are jumping here.";
    objects[1].type = character_object_type;
    objects[1].name = "Adventurer";
    objects[2].type = character_object_type;
    objects[2].name = "Villager";
    objects[2].script_id = 2;
    objects[2].examine_text = "A busy villager.";
    objects[3].name = "Oak tree";
    objects[3].examine_text = "A sturdy oak.";
    no::io_stream object_bytes;
    write_object_definitions(object_bytes, objects);
    load_object_definitions(object_bytes);

    std::vector<item_definition> items(3);
    for (int32_t id{ 0 }; id < 3; id++) {
        items[id].id = id;
        items[id].max_stack = 100;
    }
    items[1].type = 1;
    items[1].equipment_slot = equipment_slot::main_hand;
    items[1].equipment_kind = 1;
    items[1].max_stack = 1;
    items[2].type = 2;
    no::io_stream item_bytes;
    write_item_definitions(item_bytes, items);
    load_item_definitions(item_bytes);
}

bool set_up() {
    make_world();
    return true;
}

void check(game_session& session) {
    world_objects& objects{ session.world.objects };
    if (objects.objects.size() > static_cast<std::size_t>(max_object_slots)) {
        std::fprintf(stderr, "game_state: %zu object slots\n", objects.objects.size());
        __builtin_trap();
    }
    for (const auto& character : objects.characters) {
        const game_object* object{ objects.get_object(character->object_id) };
        if (!object || object->instance_id != character->object_id) {
            std::fprintf(stderr, "game_state: character %d has no object\n", character->object_id);
            __builtin_trap();
        }
        if (character->path.size() > max_path_tiles) {
            std::fprintf(stderr, "game_state: a path of %zu tiles\n", character->path.size());
            __builtin_trap();
        }
    }
    const int32_t player{ session.world.player_object_id };
    if (player != -1 && player >= static_cast<int32_t>(objects.objects.size())) {
        std::fprintf(stderr, "game_state: the player %d is past the slots\n", player);
        __builtin_trap();
    }
}

void enter(game_session& session, const uint8_t* bytes) {
    const bool own{ (bytes[0] & 1) != 0 };
    character_object character{ -1 };
    character.name = own ? "Ada" : "Mara";
    character.stats[stat_index::life].experience = experience_for_level(bytes[4] % 20);
    game_object object;
    object.definition_id = (bytes[0] & 2) != 0 ? 3 : 1;
    object.instance_id = bytes[1];
    object.position = tile_center({ 64 + bytes[2] % 64, 64 + bytes[3] % 64 });
    no::io_stream record;
    character.write(record);
    no::io_stream payload;
    if (own) {
        to_client::own_character message;
        message.character.read(record);
        message.object = object;
        message.write(payload);
    } else {
        to_client::character_added message;
        message.character.read(record);
        message.object = object;
        message.write(payload);
    }
    session.receive(payload);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready{ set_up() };
    if (!ready) {
        return 0;
    }
    std::size_t sent{ 0 };
    game_session session{ [&sent](no::io_stream) { sent++; } };
    std::size_t at{ 0 };
    while (at < size) {
        const uint8_t header{ data[at++] };
        switch (header & 3) {
        case 0: {
            if (at >= size) {
                return 0;
            }
            const uint8_t claimed{ data[at++] };
            const std::size_t length{ std::min<std::size_t>(claimed, size - at) };
            no::io_stream payload{ reinterpret_cast<char*>(const_cast<uint8_t*>(data + at)), length, no::io_stream::construct_by::copy };
            at += length;
            session.receive(payload);
            break;
        }
        case 1:
            if (size - at < 5) {
                return 0;
            }
            enter(session, data + at);
            at += 5;
            break;
        case 2:
            for (int tick{ 0 }; tick < (header >> 2); tick++) {
                session.update();
            }
            break;
        case 3: {
            if (size - at < 2) {
                return 0;
            }
            const no::vector2<int> from{ session.player_tile() };
            const no::vector2<int> tile{ from.x + static_cast<int8_t>(data[at]) / 8, from.y + static_cast<int8_t>(data[at + 1]) / 8 };
            at += 2;
            std::vector<std::function<void()>> actions;
            add_world_entries(session, tile, [&](std::string, std::function<void()> action) { actions.push_back(std::move(action)); });
            for (const auto& action : actions) {
                action();
            }
            session.walk_to(tile);
            session.eat(tile.x & 3, tile.y & 3);
            session.equip(tile.y & 3, tile.x & 3);
            session.unequip(static_cast<equipment_slot>((tile.x + tile.y) & 7));
            break;
        }
        }
        check(session);
    }
    return 0;
}
