/*
 * Runs branching dialogue scripts: a script_tree owns nodes joined by slot-numbered links and
 * walks them until it reaches a message, whose reachable choices it sends to its listeners.
 * Running a node gives a slot number, and the link with that slot names the next node; -1 ends the
 * walk. Nodes keep no game state of their own but reach variables, inventory, stats, quests and
 * world through pointers in their tree, so lend must come before start. Each kind also reads and
 * writes its own fields, and the tree wraps those into a script file. A separate index lists
 * script names and ids.
 */
#include "game/script.hpp"

#include "game/character.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "no/debug.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <algorithm>
#include <limits>

// Sections: node fields - node kinds - script_tree - files and index.

// ------------------------------------------------------------------------------------ node fields

// The smallest node on disk: its type, id and link count (a placement is optional at the end).
static constexpr std::size_t smallest_node_size{ 4 + 4 + 4 };
// A slot and a target, four bytes each.
static constexpr std::size_t link_size{ 8 };
// Three vectors of three floats, 36 bytes in all.
static constexpr std::size_t placement_size{ 9 * sizeof(float) };

// The first link with the slot wins, so of two links sharing slot 0 only the earlier is reachable
// this way. A slot without a link gives -1, which the tree takes as the end of the walk.
int32_t script_node::follow(int32_t slot) const {
    for (const auto& link : links) {
        if (link.slot == slot) {
            return link.target;
        }
    }
    return -1;
}

// The derived kinds call this before writing their own fields, and their read functions take
// everything back in the same order. Changing the order or a width on one side only would shift
// every field after it.
void script_node::write(no::io_stream& stream) const {
    stream.write<int32_t>(id);
    for (const auto& part : { transform.position, transform.rotation, transform.scale }) {
        stream.write<float>(part.x);
        stream.write<float>(part.y);
        stream.write<float>(part.z);
    }
    stream.write<int32_t>(static_cast<int32_t>(links.size()));
    for (const auto& link : links) {
        stream.write<int32_t>(link.slot);
        stream.write<int32_t>(link.target);
    }
}

void script_node::read(no::io_stream& stream) {
    id = stream.read<int32_t>();
    // With fewer than 36 bytes left a full placement cannot follow, so the link count is read
    // straight after the id and the transform keeps the values it had.
    if (stream.size_left_to_read() >= placement_size) {
        for (auto* part : { &transform.position, &transform.rotation, &transform.scale }) {
            part->x = stream.read<float>();
            part->y = stream.read<float>();
            part->z = stream.read<float>();
        }
    }
    const int32_t link_count{ stream.read<int32_t>() };
    links.clear();
    if (link_count > 0) {
        // The count comes from the file, so the reservation is capped by what the stream can still
        // hold: a count of one million with 80 bytes left reserves 10 links. A negative count
        // never gets here and leaves the node without links.
        links.reserve(std::min<std::size_t>(link_count, stream.size_left_to_read() / link_size));
    }
    for (int32_t i{ 0 }; i < link_count && stream.size_left_to_read() >= link_size; i++) {
        script_link link;
        link.slot = stream.read<int32_t>();
        link.target = stream.read<int32_t>();
        links.push_back(link);
    }
    // This branch runs only when the loop stopped with fewer than 8 bytes left, so the 8-byte read
    // is bound to fall short. script_tree::load then sees ran_out and refuses the whole script.
    if (link_count > 0 && static_cast<std::size_t>(link_count) > links.size()) {
        stream.read<int64_t>(); // marks the stream as cut short: the count promised more links
    }
}

// The meaning of the flag belongs to the caller: has_item_condition_node stores include_equipment
// in it, inventory_effect_node stores add.
static void write_item(no::io_stream& stream, const item_instance& item, bool flag) {
    stream.write<int32_t>(item.definition_id);
    stream.write<int64_t>(item.stack);
    stream.write<bool>(flag);
}

static void read_item(no::io_stream& stream, item_instance& item, bool& flag) {
    item.definition_id = stream.read<int32_t>();
    item.stack = stream.read<int64_t>();
    flag = stream.read<bool>();
}

// Null means either that no variables were lent or that the name is unknown, and callers treat
// both the same. The scope matters only for local variables; in a loaded tree it is the script id,
// which keeps equal names in two scripts apart.
static game_variable* find_variable(script_tree* tree, bool global, int32_t scope, const std::string& name) {
    if (!tree || !tree->variables) {
        return nullptr;
    }
    return global ? tree->variables->find_global(name) : tree->variables->find_local(scope, name);
}

// The stat number comes from script data, so it is checked against the array bounds before it is
// used as an index.
static character_stat* find_stat(script_tree* tree, int32_t stat) {
    if (!tree || !tree->stats || stat < 0 || stat >= character_stat_count) {
        return nullptr;
    }
    return &tree->stats[stat];
}

// The result comes from get_or_start rather than a plain search, so conditions and effects both go
// through that call. A quest id of -1 stands for no quest and is turned away first.
static quest_instance* find_quest(script_tree* tree, int32_t quest_id) {
    if (!tree || !tree->quests || quest_id == -1) {
        return nullptr;
    }
    return get_or_start(*tree->quests, quest_id);
}

// ------------------------------------------------------------------------------------- node kinds

void message_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write(text);
}

void message_node::read(no::io_stream& stream) {
    script_node::read(stream);
    text = stream.read<std::string>();
}

void choice_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write(text);
}

void choice_node::read(no::io_stream& stream) {
    script_node::read(stream);
    text = stream.read<std::string>();
}

// Adds up matching stacks over all inventory slots, so 3 in one slot and 4 in another satisfy a
// demand for 5. Yields slot 1 when there is enough and slot 0 otherwise, including when no
// inventory was lent.
int32_t has_item_condition_node::process() {
    if (!tree || !tree->inventory) {
        return 0;
    }
    int64_t count{ 0 };
    const auto count_in = [&](const item_instance& held) {
        if (held.definition_id == item.definition_id && held.stack > 0) {
            // The sum stops at the largest int64 value instead of overflowing. The room left is
            // compared before adding, because the addition itself would already be undefined
            // behaviour.
            count = held.stack > std::numeric_limits<int64_t>::max() - count ? std::numeric_limits<int64_t>::max() : count + held.stack;
        }
    };
    for (const auto& held : tree->inventory->items) {
        count_in(held);
    }
    if (include_equipment && tree->equipment) {
        // Only the equipment slot named by the item's definition is looked at, not the whole
        // equipment.
        count_in(tree->equipment->get(item.definition().equipment_slot));
    }
    return count >= item.stack ? 1 : 0;
}

void has_item_condition_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    write_item(stream, item, include_equipment);
}

void has_item_condition_node::read(no::io_stream& stream) {
    script_node::read(stream);
    read_item(stream, item, include_equipment);
}

// Modes 0 and 1 test the level, modes 2 and 3 the current value; the even mode passes at or above
// value, the odd one below it. With value 10 and level 10, mode 0 gives 1 and mode 1 gives 0. An
// unknown mode or a missing stat gives 0, the same answer as a failed test.
int32_t stat_condition_node::process() {
    const character_stat* held{ find_stat(tree, stat) };
    if (!held) {
        return 0;
    }
    switch (mode) {
    case 0: return held->level >= value ? 1 : 0;
    case 1: return held->level < value ? 1 : 0;
    case 2: return held->current >= value ? 1 : 0;
    case 3: return held->current < value ? 1 : 0;
    default: return 0;
    }
}

void stat_condition_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(stat);
    stream.write<int32_t>(value);
    stream.write<int32_t>(mode);
}

void stat_condition_node::read(no::io_stream& stream) {
    script_node::read(stream);
    stat = stream.read<int32_t>();
    value = stream.read<int32_t>();
    mode = stream.read<int32_t>();
}

// Like the other effects, it returns 0 whether or not anything changed, so the script carries on
// along slot 0.
int32_t inventory_effect_node::process() {
    if (!tree || !tree->inventory || item.is_empty()) {
        return 0;
    }
    if (add) {
        // Works on a copy so the node's own item stays whole for the next time the script passes
        // here. Whatever remains in the copy after add is the part that did not fit, and it is
        // reported and then dropped.
        item_instance given{ item };
        tree->inventory->add(given);
        if (!given.is_empty()) {
            WARNING("No room for " << given.stack << " of item " << given.definition_id << " given by script " << tree->id << ".");
        }
    } else {
        // Starts with an empty stack and goes out of scope after the call; the amount asked for is
        // passed separately.
        item_instance taken{ item.definition_id, 0 };
        tree->inventory->remove(item.stack, taken);
    }
    return 0;
}

void inventory_effect_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    write_item(stream, item, add);
}

void inventory_effect_node::read(no::io_stream& stream) {
    script_node::read(stream);
    read_item(stream, item, add);
}

// The flag chooses between changing the current value, where negative numbers are passed on too,
// and granting experience, where zero and negative numbers are ignored.
int32_t stat_effect_node::process() {
    if (character_stat* held{ find_stat(tree, stat) }) {
        if (flag) {
            held->change_current(value);
        } else if (value > 0) {
            held->add_experience(value);
        }
    }
    return 0;
}

void stat_effect_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(stat);
    stream.write<int32_t>(value);
    stream.write<bool>(flag);
}

void stat_effect_node::read(no::io_stream& stream) {
    script_node::read(stream);
    stat = stream.read<int32_t>();
    value = stream.read<int32_t>();
    flag = stream.read<bool>();
}

int32_t warp_effect_node::process() {
    if (!tree || !tree->world) {
        return 0;
    }
    game_object* object{ tree->world->objects.get_object(tree->player_object_id) };
    // An instance id of -1 marks an object that is not placed in the world, so finding the object
    // is not enough to move it.
    if (!object || object->instance_id == -1) {
        WARNING("Script " << tree->id << " cannot warp object " << tree->player_object_id << ": it is not in the world.");
        return 0;
    }
    // Only the ground coordinates are set here; y keeps its old value.
    object->position.x = x;
    object->position.z = z;
    if (character_object* character{ tree->world->objects.find_character(tree->player_object_id) }) {
        // A path made before the warp starts from the old place, so it is replaced with an empty
        // one. Objects that are not characters skip this step.
        character->set_path({});
    }
    return 0;
}

void warp_effect_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(destination_id);
    stream.write<float>(x);
    stream.write<float>(z);
}

void warp_effect_node::read(no::io_stream& stream) {
    script_node::read(stream);
    destination_id = stream.read<int32_t>();
    x = stream.read<float>();
    z = stream.read<float>();
}

// Shared by var_condition_node and modify_var_node, which therefore have the same layout on disk.
// A change here must be matched in read_variable_node and affects both kinds.
static void write_variable_node(no::io_stream& stream, bool global, variable_operand_source source, const std::string& name,
                                const std::string& operand, int32_t operation) {
    stream.write<bool>(global);
    stream.write<int32_t>(static_cast<int32_t>(source));
    stream.write(name);
    stream.write(operand);
    stream.write<int32_t>(operation);
}

static void read_variable_node(no::io_stream& stream, bool& global, variable_operand_source& source, std::string& name,
                               std::string& operand, int32_t& operation) {
    global = stream.read<bool>();
    // The number is cast without a range check. Both process functions test for the local and
    // global sources by name, so any other number makes the operand a literal value.
    source = static_cast<variable_operand_source>(stream.read<int32_t>());
    name = stream.read<std::string>();
    operand = stream.read<std::string>();
    operation = stream.read<int32_t>();
}

// Compares a variable with a literal, or with the value of a second variable whose name is in
// operand. With a global source and operand "gold", the text compared is the value held by the
// global named gold. A missing variable on either side logs a warning and answers 0.
int32_t var_condition_node::process() {
    const game_variable* variable{ find_variable(tree, global, scope, name) };
    if (!variable) {
        WARNING("Attempted to check " << name << " (global: " << (global ? 1 : 0) << ") but it does not exist");
        return 0;
    }
    // An empty operand asks whether the variable itself is empty; operand_source and operation
    // play no part then.
    if (operand.empty()) {
        return variable->value.empty() ? 1 : 0;
    }
    std::string compared_with{ operand };
    if (operand_source == variable_operand_source::local_variable || operand_source == variable_operand_source::global_variable) {
        const bool from_global{ operand_source == variable_operand_source::global_variable };
        const game_variable* source{ find_variable(tree, from_global, scope, operand) };
        if (!source) {
            WARNING("Cannot compare against " << name << " because " << (from_global ? "global" : "local") << " variable " << operand
                                              << " does not exist.");
            return 0;
        }
        compared_with = source->value;
    }
    return compare(*variable, compared_with, operation) ? 1 : 0;
}

void var_condition_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    write_variable_node(stream, global, operand_source, name, operand, operation);
}

void var_condition_node::read(no::io_stream& stream) {
    script_node::read(stream);
    read_variable_node(stream, global, operand_source, name, operand, operation);
}

// Resolves the operand in the same way as var_condition_node, then changes the variable in place.
// An empty operand is a no-op, checked before the lookup, so it does not even warn about a missing
// variable.
int32_t modify_var_node::process() {
    if (operand.empty()) {
        return 0;
    }
    game_variable* variable{ find_variable(tree, global, scope, name) };
    if (!variable) {
        WARNING("Attempted to modify " << name << " (global: " << (global ? 1 : 0) << ") but it does not exist");
        return 0;
    }
    // The operand's value is held in a separate string, so a variable can serve as its own operand
    // without changing under modify while it is being read.
    std::string modified_by{ operand };
    if (operand_source == variable_operand_source::local_variable || operand_source == variable_operand_source::global_variable) {
        const bool from_global{ operand_source == variable_operand_source::global_variable };
        const game_variable* source{ find_variable(tree, from_global, scope, operand) };
        if (!source) {
            WARNING("Cannot modify " << name << " because the " << (from_global ? "global" : "local") << " variable " << operand
                                     << " does not exist.");
            return 0;
        }
        modified_by = source->value;
    }
    modify(*variable, modified_by, operation);
    return 0;
}

void modify_var_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    write_variable_node(stream, global, operand_source, name, operand, operation);
}

void modify_var_node::read(no::io_stream& stream) {
    script_node::read(stream);
    read_variable_node(stream, global, operand_source, name, operand, operation);
}

// An existing variable is left alone unless overwrite is set, so a script that runs again does not
// reset a value that was changed in the meantime. Overwriting replaces the whole variable, not
// just its value.
int32_t create_var_node::process() {
    if (!tree || !tree->variables) {
        return 0;
    }
    if (game_variable* existing{ find_variable(tree, global, scope, variable.name) }) {
        if (overwrite) {
            *existing = variable;
        }
    } else if (global) {
        tree->variables->create_global(variable);
    } else {
        tree->variables->create_local(scope, variable);
    }
    return 0;
}

void create_var_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<bool>(global);
    stream.write<bool>(overwrite);
    variable.write(stream);
}

void create_var_node::read(no::io_stream& stream) {
    script_node::read(stream);
    global = stream.read<bool>();
    overwrite = stream.read<bool>();
    variable.read(stream);
}

int32_t var_exists_node::process() {
    return find_variable(tree, global, scope, name) ? 1 : 0;
}

void var_exists_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<bool>(global);
    stream.write(name);
}

void var_exists_node::read(no::io_stream& stream) {
    script_node::read(stream);
    global = stream.read<bool>();
    name = stream.read<std::string>();
}

int32_t delete_var_node::process() {
    if (tree && tree->variables) {
        if (global) {
            tree->variables->delete_global(name);
        } else {
            tree->variables->delete_local(scope, name);
        }
    }
    return 0;
}

void delete_var_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<bool>(global);
    stream.write(name);
}

void delete_var_node::read(no::io_stream& stream) {
    script_node::read(stream);
    global = stream.read<bool>();
    name = stream.read<std::string>();
}

// Each link is equally likely, whatever its slot. The chosen index is kept in picked_link because
// the returned slot alone may not identify the link, so process has to run before follow.
int32_t random_node::process() {
    if (links.empty() || !tree) {
        WARNING("No nodes attached.");
        picked_link = -1;
        return -1;
    }
    picked_link = tree->draw_random(static_cast<int32_t>(links.size()));
    return links[picked_link].slot;
}

// With three links that all use slot 0, the base lookup would lead to the first one every time;
// the remembered index leads to the one drawn. The base lookup still serves when nothing was
// picked or another slot is asked for.
int32_t random_node::follow(int32_t slot) const {
    if (picked_link >= 0 && picked_link < static_cast<int32_t>(links.size()) && links[picked_link].slot == slot) {
        return links[picked_link].target;
    }
    return script_node::follow(slot);
}

// The draw lies between 0 and 99, so a percent of 30 passes for the 30 values 0 to 29, 0 never
// passes and 100 always does.
int32_t random_condition_node::process() {
    return tree && tree->draw_random(100) < percent ? 1 : 0;
}

void random_condition_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(percent);
}

void random_condition_node::read(no::io_stream& stream) {
    script_node::read(stream);
    percent = stream.read<int32_t>();
}

// A quest that cannot be found answers 0, just like an unfinished task, so the script takes the
// same branch for both.
int32_t quest_task_condition_node::process() {
    const quest_instance* quest{ find_quest(tree, quest_id) };
    return quest && is_task_done(*quest, task_id) ? 1 : 0;
}

void quest_task_condition_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(quest_id);
    stream.write<int32_t>(task_id);
    stream.write<int32_t>(amount);
}

void quest_task_condition_node::read(no::io_stream& stream) {
    script_node::read(stream);
    quest_id = stream.read<int32_t>();
    task_id = stream.read<int32_t>();
    amount = stream.read<int32_t>();
}

int32_t quest_done_condition_node::process() {
    const quest_instance* quest{ find_quest(tree, quest_id) };
    return quest && is_done(*quest, include_optional) ? 1 : 0;
}

void quest_done_condition_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(quest_id);
    stream.write<bool>(include_optional);
}

void quest_done_condition_node::read(no::io_stream& stream) {
    script_node::read(stream);
    quest_id = stream.read<int32_t>();
    include_optional = stream.read<bool>();
}

// Passes the amount to add_progress, and does nothing when no quests were lent or the quest id is
// -1.
int32_t quest_update_task_effect_node::process() {
    if (quest_instance* quest{ find_quest(tree, quest_id) }) {
        add_progress(*quest, task_id, amount);
    }
    return 0;
}

void quest_update_task_effect_node::write(no::io_stream& stream) const {
    script_node::write(stream);
    stream.write<int32_t>(quest_id);
    stream.write<int32_t>(task_id);
    stream.write<int32_t>(amount);
}

void quest_update_task_effect_node::read(no::io_stream& stream) {
    script_node::read(stream);
    quest_id = stream.read<int32_t>();
    task_id = stream.read<int32_t>();
    amount = stream.read<int32_t>();
}

// Turns the type number in a file into an empty node, which the caller then fills through read. An
// unknown number gives null, and script_tree::load refuses the script, since the length of an
// unknown node cannot be known. A new kind needs a case here and a name in script_node_type_name.
std::unique_ptr<script_node> create_script_node(int32_t type) {
    switch (static_cast<script_node_type>(type)) {
    case script_node_type::message: return std::make_unique<message_node>();
    case script_node_type::choice: return std::make_unique<choice_node>();
    case script_node_type::has_item_condition: return std::make_unique<has_item_condition_node>();
    case script_node_type::stat_condition: return std::make_unique<stat_condition_node>();
    case script_node_type::inventory_effect: return std::make_unique<inventory_effect_node>();
    case script_node_type::stat_effect: return std::make_unique<stat_effect_node>();
    case script_node_type::warp_effect: return std::make_unique<warp_effect_node>();
    case script_node_type::var_condition: return std::make_unique<var_condition_node>();
    case script_node_type::modify_var: return std::make_unique<modify_var_node>();
    case script_node_type::create_var: return std::make_unique<create_var_node>();
    case script_node_type::var_exists: return std::make_unique<var_exists_node>();
    case script_node_type::delete_var: return std::make_unique<delete_var_node>();
    case script_node_type::random: return std::make_unique<random_node>();
    case script_node_type::random_condition: return std::make_unique<random_condition_node>();
    case script_node_type::quest_task_condition: return std::make_unique<quest_task_condition_node>();
    case script_node_type::quest_done_condition: return std::make_unique<quest_done_condition_node>();
    case script_node_type::quest_update_task_effect: return std::make_unique<quest_update_task_effect_node>();
    }
    return nullptr;
}

const char* script_node_type_name(script_node_type type) {
    // Indexed by the enum's value, so the names must stay in the enum's order. Too few names would
    // still compile and leave null pointers at the end.
    static constexpr const char* names[script_node_type_count]{
        "message", "choice", "has_item_condition", "stat_condition", "inventory_effect", "stat_effect", "warp_effect",
        "var_condition", "modify_var", "create_var", "var_exists", "delete_var", "random", "random_condition",
        "quest_task_condition", "quest_done_condition", "quest_update_task_effect",
    };
    const auto index = static_cast<int32_t>(type);
    return index >= 0 && index < script_node_type_count ? names[index] : "unknown";
}

// ------------------------------------------------------------------------------------ script_tree

script_player make_script_player(world_state& world, int32_t object_id, game_variable_map& variables, std::vector<quest_instance>& quests) {
    script_player player;
    player.variables = &variables;
    player.object_id = object_id;
    player.quests = &quests;
    player.world = &world;
    if (character_object* character{ world.objects.find_character(object_id) }) {
        player.inventory = &character->inventory;
        player.equipment = &character->equipment;
        player.stats = character->stats;
    }
    return player;
}

// Each tree seeds its own generator, so draws differ between trees and between runs unless roll is
// set.
script_tree::script_tree() : generator{ std::random_device{}() } {}

// Only the pointers are copied. Everything behind them must outlive the script's use of it, and
// the player must be lent again if any of it moves, for instance when the character's storage is
// reallocated.
void script_tree::lend(const script_player& player) {
    variables = player.variables;
    player_object_id = player.object_id;
    inventory = player.inventory;
    equipment = player.equipment;
    stats = player.stats;
    quests = player.quests;
    world = player.world;
}

// An empty stream is still passed on after the warning, because the other load clears the tree: a
// script without a file leaves no nodes from the previous one behind.
void script_tree::load(int32_t script_id) {
    no::io_stream stream;
    no::read_file(no::asset_path(script_file_name(script_id)), stream);
    if (stream.size() == 0) {
        WARNING("Script " << script_id << " has no file " << script_file_name(script_id) << ".");
    }
    load(stream);
}

// Reads script id, node count, the nodes, the reserved number and the entry id. The tree is
// emptied first and filled only at the very end, so a refused file leaves it empty with an id of
// -1, not half loaded.
bool script_tree::load(no::io_stream& stream) {
    nodes.clear();
    offered.clear();
    id = -1;
    entry = -1;
    reserved = 0;
    current = -1;
    if (stream.size_left_to_read() == 0) {
        return false;
    }
    const int32_t script_id{ stream.read<int32_t>() };
    const int32_t node_count{ stream.read<int32_t>() };
    std::unordered_map<int32_t, std::unique_ptr<script_node>> loaded;
    // The count is not trusted alone. If it promises one node too many, the 8 bytes that remain
    // after the last node are fewer than the 12 a node needs, so they are still read as reserved
    // number and entry.
    for (int32_t i{ 0 }; i < node_count && stream.size_left_to_read() >= smallest_node_size && !stream.ran_out(); i++) {
        const int32_t type{ stream.read<int32_t>() };
        auto node = create_script_node(type);
        if (!node) {
            WARNING("Script " << script_id << " refused: node " << i << " has the unknown kind " << type << ".");
            return false;
        }
        node->read(stream);
        // Uses the id from the file, since the tree's own id is still -1 at this point.
        node->scope = script_id;
        node->tree = this;
        const int32_t node_id{ node->id };
        // If two nodes in the file share an id, the later one replaces the earlier.
        loaded[node_id] = std::move(node);
    }
    const int32_t file_reserved{ stream.read<int32_t>() };
    const int32_t file_entry{ stream.read<int32_t>() };
    // One check covers every short read above, including a cut link list or text inside a node.
    if (stream.ran_out()) {
        WARNING("Script " << script_id << " refused: the file ends before its entry node.");
        return false;
    }
    id = script_id;
    reserved = file_reserved;
    entry = file_entry;
    nodes = std::move(loaded);
    return true;
}

void script_tree::write(no::io_stream& stream) const {
    std::vector<int32_t> ids;
    ids.reserve(nodes.size());
    for (const auto& [node_id, node] : nodes) {
        ids.push_back(node_id);
    }
    // By id, so the same tree always gives the same bytes.
    std::sort(ids.begin(), ids.end());
    stream.write<int32_t>(id);
    stream.write<int32_t>(static_cast<int32_t>(ids.size()));
    for (const int32_t node_id : ids) {
        const script_node& node{ *nodes.at(node_id) };
        // The kind is written by the tree ahead of the node's fields, because load must know which
        // class to create before it can call read.
        stream.write<int32_t>(static_cast<int32_t>(node.type()));
        node.write(stream);
    }
    stream.write<int32_t>(reserved);
    stream.write<int32_t>(entry);
}

// Takes ownership of a node that must not be null, replacing any node with the same id. The
// returned reference holds until that node is replaced or the tree is loaded again.
script_node& script_tree::add_node(std::unique_ptr<script_node> node) {
    node->tree = this;
    // A scope set by the caller is kept. Otherwise the tree's id is taken as it is now, so the id
    // should be set before nodes are added.
    if (node->scope == -1) {
        node->scope = id;
    }
    auto& slot = nodes[node->id];
    slot = std::move(node);
    return *slot;
}

script_node* script_tree::find_node(int32_t node_id) const {
    const auto found = nodes.find(node_id);
    return found != nodes.end() ? found->second.get() : nullptr;
}

// Separates a deliberate end from a broken link: -1 passes through silently, while an id without a
// node is logged and becomes -1. Callers can therefore look up any other result without finding
// null.
int32_t script_tree::existing(int32_t node_id, int32_t from) const {
    if (node_id == -1 || find_node(node_id)) {
        return node_id;
    }
    WARNING("Script " << id << ": node " << from << " leads to node " << node_id << ", which does not exist.");
    return -1;
}

// Runs one node, with its effects, and returns the id of the next or -1. Every walk draws on
// steps_left, so two nodes that lead to each other stop the script after max_script_steps instead
// of hanging the game.
int32_t script_tree::advance(int32_t node_id) {
    script_node* node{ find_node(node_id) };
    if (!node) {
        return -1;
    }
    if (steps_left <= 0) {
        if (steps_left == 0) {
            WARNING("Script " << id << " took " << max_script_steps << " steps without reaching a message or a choice. Stopping at node "
                              << node_id << ".");
            // Zero means the budget has just run out and -1 that this was already reported.
            // emit_choices may try several more links after that, and each of them then ends
            // without another warning.
            steps_left = -1;
        }
        return -1;
    }
    steps_left--;
    const int32_t slot{ node->process() };
    if (slot == -1) {
        return -1;
    }
    return existing(node->follow(slot), node_id);
}

// Moves current forward until it rests on a message or the script ends at -1. A choice met on the
// way stops the walk with current left on it and no event sent.
void script_tree::walk_to_message() {
    while (current != -1) {
        const script_node* node{ find_node(current) };
        if (!node) {
            current = -1;
            return;
        }
        if (node->type() == script_node_type::message) {
            emit_choices(*node);
            return;
        }
        if (node->type() == script_node_type::choice) {
            INFO("A choice cannot be the entry point of a script.");
            return;
        }
        current = advance(current);
    }
}

// Follows each link of the message through conditions and effects to the first choice, so effects
// placed between a message and its choice run when the message is shown, before the player picks.
// A path that meets another message or ends offers nothing. The choices keep the order of the
// message's links.
void script_tree::emit_choices(const script_node& message) {
    offered.clear();
    for (const auto& link : message.links) {
        int32_t walk{ existing(link.target, message.id) };
        while (walk != -1) {
            const script_node* node{ find_node(walk) };
            if (node->type() == script_node_type::choice) {
                offered.push_back({ static_cast<const choice_node*>(node)->text, walk });
                break;
            }
            if (node->type() == script_node_type::message) {
                break;
            }
            walk = advance(walk);
        }
    }
    // Listeners always get at least one entry, so a message that leads nowhere can still be
    // answered. The id -1 says that no node follows.
    if (offered.empty()) {
        offered.push_back({ fallback_choice_text, -1 });
    }
    const choice_event event{ offered };
    // Comes last, when offered is complete, because a listener may call select_choice from inside
    // the event and that checks the id against offered.
    listeners.emit(event);
}

// Begins again from the entry node with a full step budget; the choices of an earlier run can no
// longer be selected.
void script_tree::start() {
    steps_left = max_script_steps;
    offered.clear();
    current = existing(entry, -1);
    walk_to_message();
}

void script_tree::select_choice(int32_t node_id) {
    const script_node* choice{ find_node(node_id) };
    if (!choice) {
        WARNING("Node not found: " << node_id << ". Script: " << id);
        return;
    }
    // The id comes from outside the tree, and existing as a node is not enough: only choices from
    // the latest message count. Otherwise a caller could jump to any branch, past the conditions
    // guarding it.
    const bool is_offered{ std::any_of(offered.begin(), offered.end(), [&](const choice_entry& entry) { return entry.node_id == node_id; }) };
    if (!is_offered) {
        WARNING("Choice " << node_id << " is not offered now. Script: " << id);
        return;
    }
    // Cleared before walking on, so the same choice cannot be selected twice and run its effects
    // again.
    offered.clear();
    steps_left = max_script_steps;
    // A choice is never processed. Its first link is followed whatever the slot, and a choice
    // without links ends the script.
    current = choice->links.empty() ? -1 : existing(choice->links.front().target, node_id);
    while (process_choice_selection()) {
    }
}

// Does one step after a selection and returns true while there is more to do. Reaching a message
// sends its choices and stops, leaving current on that message.
bool script_tree::process_choice_selection() {
    if (current == -1) {
        return false;
    }
    const script_node* node{ find_node(current) };
    if (!node) {
        current = -1;
        return false;
    }
    if (node->type() == script_node_type::message) {
        emit_choices(*node);
        return false;
    }
    if (node->type() == script_node_type::choice) {
        INFO("A choice cannot be the entry point of a script.");
        return false;
    }
    current = advance(current);
    return current != -1;
}

// Returns the listener's id, which ignore needs to remove it again.
int script_tree::listen(const std::function<void(const choice_event&)>& listener) {
    return listeners.listen(listener);
}

void script_tree::ignore(int listener_id) {
    listeners.ignore(listener_id);
}

// Gives a number from 0 to bound - 1. A bound of 1 or less gives 0 without a draw, so random_node
// has to rule out an empty link list itself before using the result as an index.
int32_t script_tree::draw_random(int32_t bound) {
    if (bound <= 1) {
        return 0;
    }
    // When roll is set it replaces the generator, which allows chosen outcomes. The clamp below
    // keeps its answer in range: for a bound of 3, a roll of 7 becomes 2.
    const int32_t drawn{ roll ? roll(bound) : std::uniform_int_distribution<int32_t>{ 0, bound - 1 }(generator) };
    return std::clamp(drawn, 0, bound - 1);
}

// ------------------------------------------------------------------------------ files and index

namespace {

// The one index shared by the whole program; load_script_index replaces it and script_list reads
// it.
script_index loaded_index;

}

void script_index::write(no::io_stream& stream) const {
    stream.write<int32_t>(value);
    stream.write<int32_t>(static_cast<int32_t>(scripts.size()));
    for (const auto& entry : scripts) {
        stream.write(entry.name);
        stream.write<int32_t>(entry.id);
    }
}

void script_index::read(no::io_stream& stream) {
    scripts.clear();
    value = stream.read<int32_t>();
    const int32_t count{ stream.read<int32_t>() };
    // An entry is at least an empty name's length and the id.
    constexpr std::size_t smallest_entry{ 4 + 4 };
    // As with nodes, the loop ends at the count or when too few bytes remain, so a count that is
    // too high cannot keep it running.
    for (int32_t i{ 0 }; i < count && stream.size_left_to_read() >= smallest_entry; i++) {
        script_index_entry entry;
        entry.name = stream.read<std::string>();
        entry.id = stream.read<int32_t>();
        // An entry cut off in the middle is dropped, while the complete ones before it stay in the
        // list.
        if (stream.ran_out()) {
            WARNING("The script index ends inside entry " << i << ".");
            break;
        }
        scripts.push_back(std::move(entry));
    }
}

// Resets the shared index before reading, so nothing from an earlier load is left in it.
void load_script_index(no::io_stream& stream) {
    loaded_index = {};
    loaded_index.read(stream);
}

void load_script_index() {
    no::io_stream stream;
    no::read_file(no::asset_path("scripts.meta"), stream);
    load_script_index(stream);
}

// Returns a reference to the shared index, so its contents change under the caller when the index
// is loaded again.
const script_index& script_list() {
    return loaded_index;
}

// Script 7 lives in "scripts/7.tzd", relative to the asset folder; the caller adds that part with
// asset_path.
std::string script_file_name(int32_t script_id) {
    return "scripts/" + std::to_string(script_id) + ".tzd";
}
