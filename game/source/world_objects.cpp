/*
 * Stores the world's objects in a vector of slots where an object's instance_id is its index and
 * -1 marks a free slot. Characters have a second record in a separate list, tied to the object by
 * object_id, and adding or removing must keep the two in step. Listeners hear of each addition and
 * removal. update sets heights from the world's grid and moves the characters, while load and
 * write carry the objects to and from a stream.
 */
#include "game/world_objects.hpp"
#include "no/debug.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"

#include <algorithm>

namespace {

// Also decides whether character state follows an object in a stream, so writer and reader must
// have the same definitions.
bool is_character_definition(int32_t definition_id) {
    return get_definition(definition_id).type == character_object_type;
}

}

world_objects::world_objects(world_state* world) : world{ world } {}

int32_t world_objects::add_object(int32_t definition_id) {
    return add(definition_id, is_character_definition(definition_id));
}

// Makes a character record whatever the definition says. write saves that state only for character
// definitions.
int32_t world_objects::add_character(int32_t definition_id) {
    return add(definition_id, true);
}

int32_t world_objects::add(int32_t definition_id, bool character) {
    int32_t slot{ 0 };
    // Takes the lowest free slot: with 0 and 2 in use, the new object gets 1. Ids are therefore
    // reused, and a stored id may later mean another object.
    while (slot < static_cast<int32_t>(objects.size()) && objects[slot].instance_id != -1) {
        slot++;
    }
    if (slot == static_cast<int32_t>(objects.size())) {
        objects.emplace_back();
    }
    game_object object;
    object.definition_id = definition_id;
    object.instance_id = slot;
    objects[slot] = object;
    if (character) {
        characters.push_back(std::make_unique<character_object>(slot));
    }
    // The local copy is passed rather than the slot, because a listener that adds objects can make
    // the vector move.
    add_listeners.emit(object);
    return slot;
}

// Keeps the id given in the stream, or appends a slot for -1. Unlike load_record, it expects no
// separate definition id ahead of the object.
int32_t world_objects::add_object_from_stream(no::io_stream& stream) {
    game_object object;
    object.read(stream);
    const bool character{ is_character_definition(object.definition_id) };
    const int32_t slot{ object.instance_id == -1 ? static_cast<int32_t>(objects.size()) : object.instance_id };
    // The limit also bounds how far place can grow the vector for one id.
    if (slot < 0 || slot >= max_object_slots) {
        WARNING("Refused object " << object.instance_id << " of definition " << object.definition_id
                                  << ": instance ids run from 0 to " << max_object_slots - 1);
        if (character) {
            character_object(slot).read(stream); // keeps whatever follows in the stream in place
        }
        return -1;
    }
    // A live object at that id would leave its character record behind; it goes the ordinary way.
    remove_object(slot);
    place(object, slot);
    if (character) {
        characters.push_back(std::make_unique<character_object>(slot));
        characters.back()->read(stream);
    }
    // Announced only after the character state is read, so listeners can look up the finished
    // character.
    const game_object added{ objects[slot] };
    add_listeners.emit(added);
    return slot;
}

// Overwrites the slot without telling listeners or touching characters. Growing from 2 slots to
// reach slot 5 leaves 2 to 4 free for add.
int32_t world_objects::place(const game_object& object, int32_t slot) {
    if (slot >= static_cast<int32_t>(objects.size())) {
        objects.resize(slot + 1);
    }
    objects[slot] = object;
    objects[slot].instance_id = slot;
    objects[slot].pickable = true;
    return slot;
}

void world_objects::remove_object(int32_t instance_id) {
    if (instance_id < 0 || instance_id >= static_cast<int32_t>(objects.size()) ||
        objects[instance_id].instance_id == -1) {
        return;
    }
    const game_object removed{ objects[instance_id] };
    // Listeners run before anything is cleared, so the object and its character can still be
    // looked up by id.
    remove_listeners.emit(removed);
    // The slot is emptied, not erased, since erasing would shift the ids of all later objects.
    objects[instance_id] = {};
    const auto character = std::find_if(characters.begin(), characters.end(), [instance_id](const auto& character) {
        return character->object_id == instance_id;
    });
    if (character != characters.end()) {
        characters.erase(character);
    }
}

// Null only for an id outside the slots; a free slot is returned too, so check its instance_id.
// The pointer lasts until the vector grows.
game_object* world_objects::get_object(int32_t instance_id) {
    if (instance_id < 0 || instance_id >= static_cast<int32_t>(objects.size())) {
        return nullptr;
    }
    return &objects[instance_id];
}

const game_object* world_objects::get_object(int32_t instance_id) const {
    return const_cast<world_objects*>(this)->get_object(instance_id);
}

character_object* world_objects::find_character(int32_t object_id) {
    for (auto& character : characters) {
        if (character->object_id == object_id) {
            return character.get();
        }
    }
    return nullptr;
}

const character_object* world_objects::find_character(int32_t object_id) const {
    return const_cast<world_objects*>(this)->find_character(object_id);
}

// Free slots are visited too. The size is read again at each step, so objects added by fn are
// reached, but adding may invalidate the pointer fn holds.
void world_objects::for_each_object(const std::function<void(game_object*)>& fn) {
    for (std::size_t i{ 0 }; i < objects.size(); i++) {
        fn(&objects[i]);
    }
}

// Walks a snapshot, free slots included, so objects may be added or removed meanwhile without
// disturbing the loop.
void world_objects::for_each_object_copy(const std::function<void(const game_object*)>& fn) const {
    const auto copies = objects;
    for (const auto& object : copies) {
        fn(&object);
    }
}

void world_objects::update() {
    for (std::size_t i{ 0 }; i < characters.size(); i++) {
        auto& character = *characters[i];
        auto* object = get_object(character.object_id);
        if (!object) {
            continue;
        }
        if (world) {
            const auto tile = object->tile();
            // Set before the move, so the height belongs to the tile the character stood on when
            // the update began; outside the window it is 0.
            object->position.y = world->grid.ground_height(tile.x, tile.y);
        }
        character.move(*object);
    }
}

void world_objects::load(no::io_stream& stream) {
    // 12 + 36 = 48 bytes, so with 47 left the record counts as cut short. Loading adds to the
    // objects already present.
    constexpr std::size_t whole_record_size{ sizeof(int32_t) * 3 + sizeof(float) * 9 };
    const auto count = stream.read<int32_t>();
    for (int32_t i{ 0 }; i < count && stream.size_left_to_read() > 0; i++) {
        // A record cut short is the last one: its missing fields read as zero, and the loop must not
        // go on reading nothing from the end of the data.
        const bool last{ stream.size_left_to_read() < whole_record_size };
        load_record(stream);
        if (last) {
            break;
        }
    }
}

void world_objects::load_record(no::io_stream& stream) {
    const auto definition_id = stream.read<int32_t>();
    game_object object;
    object.read(stream);
    if (object.instance_id == -1) {
        return; // a free-slot record (instance id -1): no character state follows it
    }
    // The leading definition id decides whether add_object makes a character, but the object's own
    // id decides whether state follows. Comparing the counts covers records where the two
    // disagree.
    const std::size_t characters_before{ characters.size() };
    const int32_t slot{ add_object(definition_id) };
    // The saved id gives way to the new slot: ids 0 and 2 loaded into an empty world become 0 and
    // 1.
    place(object, slot);
    if (is_character_definition(object.definition_id)) {
        if (characters.size() > characters_before) {
            characters.back()->read(stream);
        } else {
            character_object(slot).read(stream); // created as no character; keeps the stream in place
        }
    }
}

void world_objects::load() {
    if (!world) {
        return;
    }
    no::io_stream stream;
    no::read_file(no::asset_path(objects_file_name(world->name)), stream);
    load(stream);
}

void world_objects::write(no::io_stream& stream) const {
    const auto live = std::count_if(objects.begin(), objects.end(), [](const game_object& object) {
        return object.instance_id != -1;
    });
    stream.write(static_cast<int32_t>(live));
    for (const auto& object : objects) {
        if (object.instance_id == -1) {
            continue;
        }
        // Written ahead of the object because load_record reads it first.
        stream.write(object.definition_id);
        object.write(stream);
        if (is_character_definition(object.definition_id)) {
            if (const auto* character = find_character(object.instance_id)) {
                character->write(stream);
            } else {
                // A character definition without a record still gets a fresh state written, as the
                // reader expects one there.
                character_object(object.instance_id).write(stream);
            }
        }
    }
}
