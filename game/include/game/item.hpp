#pragma once

// Items: the process-wide item definitions (items.data), the item_instance stack, and the two item
// containers of a character, the 4 x 4 inventory and the 10-slot equipment.
//
// Sections: definitions - instances and slots - inventory - equipment - tool-side writer.
//
// Containers never lose items: whatever finds no room stays in the caller's instance.

#include "no/event.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace no {
class io_stream;
}

// The ten equipment slots. Only off hand, main hand, body and legs carry rules of their own; head and
// feet are where the content puts helmets and boots.
enum class equipment_slot : int32_t {
    slot_0 = 0,
    off_hand = 1,
    main_hand = 2,
    body = 3,
    legs = 4,
    head = 5,
    feet = 6,
    slot_7 = 7,
    slot_8 = 8,
    slot_9 = 9,
};

constexpr int equipment_slot_count{ 10 };

// One record of items.data. The id equals the record's position in the file.
struct item_definition {
    int32_t id{ -1 };
    int64_t max_stack{ 1 };
    int32_t type{ 0 }; // 1 equipment, 2 food
    ::equipment_slot equipment_slot{ ::equipment_slot::slot_0 };
    int32_t equipment_kind{ 0 }; // 1, 2, 3 weapon skills of a main-hand weapon; 4 shield
    bool attach_flag{ false };
    std::string name;
    no::vector2<float> icon;
    no::vector2<float> stack_icons[4];
    std::string model;
    std::string texture;
    int32_t values[5]{};

    // The picture for a stack of this size: up to 100, up to 1000, up to 100000, above.
    no::vector2<float> stack_icon(int64_t stack) const;
};

// The record at position id, or the fixed "Invalid item" for any id outside the list.
const item_definition& get_item_definition(int32_t id);
std::vector<item_definition> find_item_definitions(int32_t type);
int item_definition_count();

// Replaces the list with the records of the stream. A count larger than the stream can hold stops
// at the end of the data; a record cut short reads its missing fields as zero.
void load_item_definitions(no::io_stream& stream);
// Reads "items.data" from the asset folder; a missing file leaves the list empty.
void load_item_definitions();

// Tool-side (content pipeline, dev server, tests): the client never writes items.data.
void write_item_definitions(no::io_stream& stream, const std::vector<item_definition>& definitions);

// A stack of items of one definition. An instance is empty when its definition is -1 or its stack
// is 0 or less.
struct item_instance {
    int32_t definition_id{ -1 };
    int64_t stack{ 0 };

    bool is_empty() const {
        return definition_id == -1 || stack <= 0;
    }

    const item_definition& definition() const {
        return get_item_definition(definition_id);
    }

    bool operator==(const item_instance&) const = default;

    // The item record of saved characters and messages: the definition id as int64 (sign-extended)
    // then the stack as int64. Reading keeps only the low 32 bits of the id.
    void write(no::io_stream& stream) const;
    void read(no::io_stream& stream);
};

// 4 columns by 4 rows; slot (x, y) is items[y * 4 + x]. Walks go along a row, then down.
struct inventory_container {
    static constexpr int columns{ 4 };
    static constexpr int rows{ 4 };

    no::message_event<no::vector2<int>> listeners; // the changed slot's column and row
    item_instance items[columns * rows];

    item_instance get(int x, int y) const;
    void set(int x, int y, const item_instance& item);

    // Puts item into the first usable slot in order (an empty slot or a same-kind stack with room),
    // spilling over into later slots. What finds no room stays in item.
    void add(item_instance& item);
    // Whether add would place the whole of item.
    bool can_add(const item_instance& item) const;
    // Moves up to amount items of into.definition_id from the slots (in order) into into.
    void remove(int64_t amount, item_instance& into);
};

struct equipment_container {
    no::message_event<equipment_slot> listeners;
    item_instance items[equipment_slot_count];

    item_instance get(equipment_slot slot) const;

    // Moves item into the slot its definition names, or stacks it onto the same kind. A slot that
    // holds a different item refuses it and item is left as it was; a stack beyond max_stack leaves
    // the remainder in item.
    void put(item_instance& item);
    // Moves up to amount items out of the slot of into's definition into into.
    void take(int64_t amount, item_instance& into);
};
