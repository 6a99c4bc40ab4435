/*
 * Builds the static content tables of the game: objects, items and quests, each returned by value
 * as a fresh copy, plus a lookup from object id to footprint. Two local helpers turn table rows
 * into definition structs. Item rows also take their icon positions from item_icon, the same
 * mapping that draw_item_icons uses to place the pictures, so definitions and sheet agree without
 * storing coordinates here. No state is kept between calls.
 */
#include "content/definitions.hpp"

#include "content/item_icons.hpp"

#include <string>

namespace content {

namespace {

// Takes the strings by value and moves them on, so a literal in a table row is built into one
// string and not copied again.
object_definition make_object(int id, int type, std::string name, std::string model, int script_id, std::string examine) {
    object_definition definition;
    definition.id = id;
    definition.type = type;
    definition.name = std::move(name);
    definition.model = std::move(model);
    definition.script_id = script_id;
    definition.examine_text = std::move(examine);
    return definition;
}

// The icon is not a parameter: it follows from the id, so changing an item's id also moves the
// sheet cell it points at.
item_definition make_item(int id, std::string name, int type, equipment_slot slot, int kind, bool attach, std::string model) {
    item_definition definition;
    definition.id = id;
    definition.name = std::move(name);
    definition.type = type;
    definition.equipment_slot = slot;
    definition.equipment_kind = kind;
    definition.attach_flag = attach;
    definition.model = std::move(model);
    definition.icon = item_icon(id);
    // Coins get a different cell for each of the four stack levels. For other items item_icon
    // ignores the level, so all four entries repeat the plain icon.
    for (int stack{ 0 }; stack < 4; stack++) {
        definition.stack_icons[stack] = item_icon(id, stack);
    }
    return definition;
}

}

std::vector<object_definition> object_definitions() {
    constexpr int marker{ 3 };
    constexpr int character{ character_object_type };
    constexpr int scenery{ 1 };
    // Only four rows carry a script id other than -1: the villager, Oswin, the guard and the well.
    // Human characters share one model name, while the goblin has its own.
    return {
        make_object(object_id::fishing_spot, marker, "Fishing spot", "", -1, "Fish are jumping here."),
        make_object(object_id::adventurer, character, "Adventurer", "character", -1, ""),
        make_object(object_id::villager, character, "Villager", "character", 2, "A busy villager."),
        make_object(object_id::fisherman_oswin, character, "Fisherman Oswin", "character", 3, "He smells of the lake."),
        make_object(object_id::goblin, character, "Goblin", "goblin", -1, "Small, green and angry."),
        make_object(object_id::guard, character, "Guard", "character", 5, "Keeps the village safe."),
        make_object(object_id::oak_tree, scenery, "Oak tree", "tree_oak", -1, "A sturdy oak."),
        make_object(object_id::pine_tree, scenery, "Pine tree", "tree_pine", -1, "Smells of resin."),
        make_object(object_id::rock, scenery, "Rock", "rock", -1, "A grey boulder."),
        make_object(object_id::house, scenery, "House", "house", -1, "Someone lives here."),
        make_object(object_id::well, scenery, "Well", "well", 10, "The water looks clean."),
        make_object(object_id::signpost, scenery, "Signpost", "signpost", -1,
                    "Brakmor. East: Lake Lumen. South-west: the goblin camp."),
        make_object(object_id::fence, scenery, "Fence", "fence", -1, ""),
        make_object(object_id::market_stall, scenery, "Market stall", "stall", -1, "Fresh bread and fish."),
        make_object(object_id::tent, scenery, "Tent", "tent", -1, "A goblin tent. It stinks."),
        make_object(object_id::campfire, scenery, "Campfire", "campfire", -1, "Still warm."),
        make_object(object_id::bush, scenery, "Bush", "bush", -1, ""),
    };
}

std::vector<item_definition> item_definitions() {
    using slot = equipment_slot;
    // Row order matters at the start: coins must stay at the position equal to their id, because
    // the list is indexed by that id below. Rows with type 1 name a real slot and a model; the
    // others use slot_0 and an empty model.
    std::vector<item_definition> items{
        make_item(item_id::coins, "Coins", 0, slot::slot_0, 0, false, ""),
        make_item(item_id::bronze_sword, "Bronze sword", 1, slot::main_hand, 1, true, "sword"),
        make_item(item_id::wooden_shield, "Wooden shield", 1, slot::off_hand, 4, true, "shield"),
        make_item(item_id::bronze_axe, "Bronze axe", 1, slot::main_hand, 2, true, "axe"),
        make_item(item_id::iron_spear, "Iron spear", 1, slot::main_hand, 3, true, "spear"),
        make_item(item_id::fishing_rod, "Fishing rod", 1, slot::main_hand, 0, true, "fishing_rod"),
        make_item(item_id::leather_body, "Leather body", 1, slot::body, 0, false, "armour_body"),
        make_item(item_id::leather_legs, "Leather legs", 1, slot::legs, 0, false, "armour_legs"),
        make_item(item_id::iron_helmet, "Iron helmet", 1, slot::head, 0, true, "helmet"),
        make_item(item_id::leather_boots, "Leather boots", 1, slot::feet, 0, false, "boots"),
        make_item(item_id::trout, "Trout", 2, slot::slot_0, 0, false, ""),
        make_item(item_id::bread, "Bread", 2, slot::slot_0, 0, false, ""),
        make_item(item_id::lucky_hook, "Oswin's lucky hook", 0, slot::slot_0, 0, false, ""),
    };
    // Indexes by position, not by a search on id, so it reaches the coins row only while that row
    // sits at index item_id::coins.
    items[item_id::coins].max_stack = 1'000'000'000;
    return items;
}

quest_definition_list quest_definitions() {
    quest_definition_list list;
    // Task numbers restart at 1 in each quest, so a task is identified by quest and task number
    // together. The value after it is 3 for the three trout and 1 for the other tasks.
    list.quests.push_back({ "Fisherman's Friend", 1, {}, 0,
                            { { "Catch three trout", 1, 3, false },
                              { "Bring the trout to Oswin", 2, 1, false },
                              { "Ask Oswin about the lake", 3, 1, true } } });
    list.quests.push_back({ "A Guard's Lunch", 2, {}, 0, { { "Bring the guard some bread", 1, 1, false } } });
    return list;
}

// Needs a case for each new object that should not get the default. The market stall is the one
// oblong entry, 2 by 1; the house and tent are square.
footprint object_footprint(int definition_id) {
    switch (definition_id) {
    case object_id::house: return { 3, 3, true };
    case object_id::tent: return { 2, 2, true };
    case object_id::market_stall: return { 2, 1, true };
    case object_id::oak_tree:
    case object_id::pine_tree:
    case object_id::rock:
    case object_id::well:
    case object_id::signpost:
    case object_id::fence:
    case object_id::campfire: return { 1, 1, true };
    // Reached by the fishing spot, the characters and the bush, and also by any id that is not in
    // the object table.
    default: return { 1, 1, false };
    }
}

}
