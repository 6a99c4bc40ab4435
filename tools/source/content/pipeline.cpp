/*
 * Generates the game's data files under one root folder: object, item and quest definitions, the
 * objects and chunks of a single world, and two texture images. Each data file is first built in a
 * memory stream or surface and then written by one of the save overloads. The object definitions
 * are also loaded back into memory, which has to happen before the world's objects are written. A
 * separate function lists the names of the files such a run produces.
 */
#include "content/pipeline.hpp"

#include "content/definitions.hpp"
#include "content/textures.hpp"
#include "game/world_files.hpp"
#include "game/world_objects.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <filesystem>
#include <stdexcept>

namespace content {

namespace {

const std::string world_name{ "main" };

void save(const std::string& root, const std::string& name, const no::io_stream& stream) {
    no::write_file(root + "/" + name, stream);
}

// Image names carry a subfolder, as in textures/tiles.png, so the parent folder is created first.
// A failed write throws and ends the run, leaving the files saved before it on disk.
void save(const std::string& root, const std::string& name, const no::surface& image) {
    std::filesystem::create_directories(std::filesystem::path{ root + "/" + name }.parent_path());
    if (!no::save_png(image, root + "/" + name)) {
        throw std::runtime_error{ "cannot write " + root + "/" + name };
    }
}

}

// Has to name exactly what generate_content saves; a file added there needs an entry here too.
std::vector<std::string> generated_files() {
    std::vector<std::string> files{ "objects.data", "items.data", "quests.data", objects_file_name(world_name) };
    for (int cy{ 0 }; cy < world_chunks; cy++) {
        for (int cx{ 0 }; cx < world_chunks; cx++) {
            files.push_back(chunk_file_name(world_name, cx, cy));
        }
    }
    files.push_back("textures/tiles.png");
    files.push_back("textures/skybox.png");
    return files;
}

void write_world_objects(no::io_stream& stream, const generated_world& world) {
    world_objects objects;
    for (const placement& placed : world.objects) {
        const int32_t slot{ objects.add_object(placed.definition_id) };
        game_object& object{ *objects.get_object(slot) };
        object.position = placed.position;
        object.rotation = { 0.0f, placed.heading, 0.0f };
        if (character_object* character{ objects.find_character(slot) }) {
            for (int stat{ 0 }; stat < character_stat_count; stat++) {
                const bool life{ stat == stat_index::life };
                const bool melee{ stat >= stat_index::melee && stat <= stat_index::spear };
                // A guard placed with life 20 and melee 12 gets 20 in life, 12 in each stat from
                // melee to spear, and 1 in the others.
                const int level{ life ? placed.life_level : (melee ? placed.melee_level : 1) };
                character->stats[stat].level = std::max(level, 1);
                character->stats[stat].current = std::max(level, 1);
                // Experience is derived from the same clamped level, so the two agree even when a
                // placement gives level 0.
                character->stats[stat].experience = experience_for_level(std::max(level, 1));
            }
        }
    }
    objects.write(stream);
}

void generate_content(const std::string& root) {
    std::filesystem::create_directories(root);
    no::io_stream objects_data;
    write_object_definitions(objects_data, object_definitions());
    save(root, "objects.data", objects_data);
    // The world file writes character state after the records of type-2 definitions.
    no::io_stream loading{ objects_data.data(), objects_data.size(), no::io_stream::construct_by::copy };
    load_object_definitions(loading);

    no::io_stream items_data;
    write_item_definitions(items_data, item_definitions());
    save(root, "items.data", items_data);

    no::io_stream quests_data;
    quest_definitions().write(quests_data);
    save(root, "quests.data", quests_data);

    // Objects and chunks must come from this one world, since placing a solid object also marks
    // the tiles beneath it as solid.
    const generated_world world{ generate_world() };
    no::io_stream objects_file;
    write_world_objects(objects_file, world);
    save(root, objects_file_name(world_name), objects_file);
    for (int cy{ 0 }; cy < world_chunks; cy++) {
        for (int cx{ 0 }; cx < world_chunks; cx++) {
            no::io_stream chunk_file;
            write_chunk(chunk_file, world.chunk(cx, cy));
            save(root, chunk_file_name(world_name, cx, cy), chunk_file);
        }
    }

    // Both images are computed without the world, so they could be saved earlier.
    save(root, "textures/tiles.png", make_tile_sheet());
    save(root, "textures/skybox.png", make_skybox());
}

}
