/*
 * Holds the table of item definitions and moves counted stacks in and out of inventory and
 * equipment slots. A transfer works on an item_instance passed by reference: add and put empty it
 * or leave in it what did not fit, while remove and take add to it what they took out. Stack
 * limits and equipment slots come from the item's definition, so the definitions have to be loaded
 * before items are moved. The containers change a slot first and then tell their listeners, who
 * therefore see the new contents.
 */
#include "game/item.hpp"
#include "no/debug.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <algorithm>

namespace {

std::vector<item_definition> item_definitions;

const item_definition& invalid_item_definition() {
    static const item_definition invalid{ [] {
        item_definition definition;
        definition.name = "Invalid item";
        return definition;
    }() };
    return invalid;
}

// Definitions carry the slot as a raw number from the data, so it may lie outside the items array
// it is about to index.
bool is_valid_slot(equipment_slot slot) {
    return static_cast<int32_t>(slot) >= 0 && static_cast<int32_t>(slot) < equipment_slot_count;
}

no::vector2<float> read_point(no::io_stream& stream) {
    const auto x = stream.read<float>();
    const auto y = stream.read<float>();
    return { x, y };
}

void write_point(no::io_stream& stream, no::vector2<float> point) {
    stream.write(point.x);
    stream.write(point.y);
}

// Fills item into slot, the same kind as item; returns true when all of item went in.
bool stack_onto(item_instance& slot, item_instance& item) {
    // The lower bound covers a slot already above max_stack: 12 held with a limit of 10 gives room
    // 0, not -2, so nothing flows back out.
    const int64_t room{ std::max<int64_t>(0, item.definition().max_stack - slot.stack) };
    if (item.stack <= room) {
        slot.stack += item.stack;
        item = {};
        return true;
    }
    // With room for 3 and 5 offered, the slot gains 3 and item keeps 2.
    slot.stack += room;
    item.stack -= room;
    return false;
}

}

no::vector2<float> item_definition::stack_icon(int64_t stack) const {
    // The limits are inclusive: 100 still uses the first icon and 101 the second.
    if (stack <= 100) {
        return stack_icons[0];
    }
    if (stack <= 1000) {
        return stack_icons[1];
    }
    if (stack <= 100000) {
        return stack_icons[2];
    }
    return stack_icons[3];
}

// id is a position in the table, not compared with the id field of a record. The reference lasts
// until the definitions are loaded again; an id outside the table gets the shared invalid
// definition.
const item_definition& get_item_definition(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(item_definitions.size())) {
        return invalid_item_definition();
    }
    return item_definitions[id];
}

std::vector<item_definition> find_item_definitions(int32_t type) {
    std::vector<item_definition> found;
    for (const auto& definition : item_definitions) {
        if (definition.type == type) {
            found.push_back(definition);
        }
    }
    return found;
}

int item_definition_count() {
    return static_cast<int>(item_definitions.size());
}

void load_item_definitions(no::io_stream& stream) {
    item_definitions.clear();
    const auto count = stream.read<int32_t>();
    for (int32_t i{ 0 }; i < count; i++) {
        // A record cut short is kept (its missing fields read as defaults) and ends the list.
        if (stream.ran_out() || stream.size_left_to_read() == 0) {
            WARNING("items.data holds " << i << " of the " << count << " item definitions it announces");
            break;
        }
        item_definition definition;
        definition.type = stream.read<int32_t>();
        definition.equipment_slot = static_cast<equipment_slot>(stream.read<int32_t>());
        definition.equipment_kind = stream.read<int32_t>();
        definition.attach_flag = stream.read<bool>();
        definition.max_stack = stream.read<int64_t>();
        definition.id = stream.read<int32_t>();
        definition.icon = read_point(stream);
        for (auto& icon : definition.stack_icons) {
            icon = read_point(stream);
        }
        definition.name = stream.read<std::string>();
        definition.model = stream.read<std::string>();
        definition.texture = stream.read<std::string>();
        for (auto& value : definition.values) {
            value = stream.read<int32_t>();
        }
        item_definitions.push_back(std::move(definition));
    }
}

void load_item_definitions() {
    no::io_stream stream;
    no::read_file(no::asset_path("items.data"), stream);
    load_item_definitions(stream);
    MESSAGE("Loaded " << item_definitions.size() << " item definitions");
}

// Field order and widths must match load_item_definitions, as the data carries no tags.
void write_item_definitions(no::io_stream& stream, const std::vector<item_definition>& definitions) {
    stream.write(static_cast<int32_t>(definitions.size()));
    for (const auto& definition : definitions) {
        stream.write(definition.type);
        stream.write(static_cast<int32_t>(definition.equipment_slot));
        stream.write(definition.equipment_kind);
        stream.write(definition.attach_flag);
        stream.write(definition.max_stack);
        stream.write(definition.id);
        write_point(stream, definition.icon);
        for (const auto& icon : definition.stack_icons) {
            write_point(stream, icon);
        }
        stream.write(definition.name);
        stream.write(definition.model);
        stream.write(definition.texture);
        for (const auto value : definition.values) {
            stream.write(value);
        }
    }
}

void item_instance::write(no::io_stream& stream) const {
    stream.write<int64_t>(definition_id);
    stream.write<int64_t>(stack);
}

void item_instance::read(no::io_stream& stream) {
    // The id is stored in 64 bits; keeping the low 32 restores a stored -1 as -1.
    definition_id = static_cast<int32_t>(static_cast<uint32_t>(stream.read<int64_t>()));
    stack = stream.read<int64_t>();
}

item_instance inventory_container::get(int x, int y) const {
    // Row by row with x fastest: with 4 columns, (1, 2) is index 9. x and y must lie inside the
    // grid.
    return items[y * columns + x];
}

void inventory_container::set(int x, int y, const item_instance& item) {
    items[y * columns + x] = item;
    listeners.emit({ x, y });
}

// One pass in slot order: stacks of the same kind are filled until the first empty slot takes the
// rest, so with max_stack 10, a stack of 8 and 5 to add leave 10 there and 3 in the empty slot.
// Whatever finds no place stays in item.
void inventory_container::add(item_instance& item) {
    if (item.stack <= 0) {
        item = {};
        return;
    }
    for (int i{ 0 }; i < columns * rows; i++) {
        auto& slot = items[i];
        const no::vector2<int> position{ i % columns, i / columns };
        if (slot.is_empty()) {
            slot = item;
            item = {};
            listeners.emit(position);
            return;
        }
        if (slot.definition_id == item.definition_id) {
            const bool done{ stack_onto(slot, item) };
            // Also fires when a full stack of the same kind took nothing.
            listeners.emit(position);
            if (done) {
                return;
            }
        }
    }
}

// Mirrors add without changing anything and has to follow its rules: one empty slot is enough
// because add puts the whole rest there.
bool inventory_container::can_add(const item_instance& item) const {
    if (item.stack <= 0) {
        return true;
    }
    int64_t left{ item.stack };
    for (const auto& slot : items) {
        if (slot.is_empty()) {
            return true;
        }
        if (slot.definition_id == item.definition_id) {
            left -= std::max<int64_t>(0, item.definition().max_stack - slot.stack);
            if (left <= 0) {
                return true;
            }
        }
    }
    return false;
}

// into names the kind and collects the amount on top of what it holds. Taking 7 from stacks of 5
// and 4 empties the first and leaves 2 in the second; if there is too little, into gains only what
// was found.
void inventory_container::remove(int64_t amount, item_instance& into) {
    if (amount <= 0 || into.definition_id < 0) {
        return;
    }
    for (int i{ 0 }; i < columns * rows && amount > 0; i++) {
        auto& slot = items[i];
        if (slot.definition_id != into.definition_id || slot.stack <= 0) {
            continue;
        }
        const no::vector2<int> position{ i % columns, i / columns };
        if (slot.stack > amount) {
            slot.stack -= amount;
            into.stack += amount;
            listeners.emit(position);
            return;
        }
        into.stack += slot.stack;
        amount -= slot.stack;
        slot = {};
        listeners.emit(position);
    }
}

item_instance equipment_container::get(equipment_slot slot) const {
    return is_valid_slot(slot) ? items[static_cast<int>(slot)] : item_instance{};
}

void equipment_container::put(item_instance& item) {
    if (item.stack <= 0 || item.definition_id < 0) {
        item = {};
        return;
    }
    const auto slot_index = item.definition().equipment_slot;
    if (!is_valid_slot(slot_index)) {
        return;
    }
    auto& slot = items[static_cast<int>(slot_index)];
    // A slot worn by another kind refuses the item, which stays with the caller untouched.
    if (slot.definition_id != -1 && slot.definition_id != item.definition_id) {
        return;
    }
    if (slot.definition_id == item.definition_id && slot.stack > 0) {
        stack_onto(slot, item);
    } else {
        slot = item;
        item = {};
    }
    listeners.emit(slot_index);
}

void equipment_container::take(int64_t amount, item_instance& into) {
    if (amount <= 0 || into.definition_id < 0) {
        return;
    }
    const auto slot_index = into.definition().equipment_slot;
    if (!is_valid_slot(slot_index)) {
        return;
    }
    auto& slot = items[static_cast<int>(slot_index)];
    if (slot.definition_id != into.definition_id) {
        return;
    }
    if (amount >= slot.stack) {
        // Asking for more than is worn takes what there is and empties the slot.
        into.stack += std::max<int64_t>(0, slot.stack);
        slot = {};
    } else {
        into.stack += amount;
        slot.stack -= amount;
    }
    listeners.emit(slot_index);
}
