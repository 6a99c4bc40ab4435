#pragma once

// The objects of one world: a slot container whose slot index is the object's instance id, the
// character records of its type-2 objects, and the add and remove events that the renderers follow.
//
// Instance ids stay stable while an object lives; the next add_object reuses the lowest free slot.
// Characters are held by pointer, so a character_object never moves while it exists (listeners
// bound to it and pointers from find_character stay valid when others come and go). Pointers from
// get_object are valid until the next add.

#include "game/character.hpp"
#include "no/event.hpp"
#include "game/object.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace no {
class io_stream;
}

class world_state;

// Instance ids at or above this are refused: a damaged record or a hostile peer must not make the
// container grow without bound.
constexpr int32_t max_object_slots{ 1 << 18 };

class world_objects {
public:
    no::message_event<game_object> add_listeners;    // after an object was added
    no::message_event<game_object> remove_listeners; // before an object is removed
    world_state* world{ nullptr };
    std::vector<game_object> objects;                       // free slots have instance_id -1
    std::vector<std::unique_ptr<character_object>> characters; // in creation order

    explicit world_objects(world_state* world = nullptr);
    world_objects(const world_objects&) = delete;
    world_objects& operator=(const world_objects&) = delete;

    // A default object of that definition in the lowest free slot (else a new one); a character
    // definition also gets its character record. Returns the slot.
    int32_t add_object(int32_t definition_id);
    // The same with a character record whatever the definition's type: the server's players are
    // characters even where the content does not define their definition yet.
    int32_t add_character(int32_t definition_id);
    // Decodes an object (and, for a character, its saved state) and places it at its instance id,
    // or appends it when the id is -1. A live object at that id is removed first. Returns the slot,
    // or -1 when the id is out of range (the record is still consumed).
    int32_t add_object_from_stream(no::io_stream& stream);
    // Tells the remove listeners, frees the slot and drops its character record. Free and
    // out-of-range slots are ignored.
    void remove_object(int32_t instance_id);

    // The slot, or null outside the container.
    game_object* get_object(int32_t instance_id);
    const game_object* get_object(int32_t instance_id) const;
    character_object* find_character(int32_t object_id);
    const character_object* find_character(int32_t object_id) const;

    // Every slot, free ones included, in slot order. fn may add and remove objects.
    void for_each_object(const std::function<void(game_object*)>& fn);
    // Copies of the slots as they were when the walk began.
    void for_each_object_copy(const std::function<void(const game_object*)>& fn) const;

    // One tick: every character takes the ground height of its tile and follows its path.
    void update();

    // The world objects file: count, then per record the definition id to create the slot with, the
    // object record and, for a character, its saved state. Records stored with instance id -1 are
    // skipped. Each loaded object gets its slot index as instance id.
    void load(no::io_stream& stream);
    // Reads worlds/<world name>.tzl from the asset folder; a missing file loads nothing.
    void load();
    // Tool-side (content pipeline, dev server, tests): writes the live objects as a world objects file.
    void write(no::io_stream& stream) const;

private:
    int32_t add(int32_t definition_id, bool character);
    int32_t place(const game_object& object, int32_t slot);
    void load_record(no::io_stream& stream);
};
