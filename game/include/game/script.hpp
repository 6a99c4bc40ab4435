#pragma once

// Dialogue scripts: directed graphs of typed nodes, one file per script ("scripts/<id>.tzd"), and the
// index of the scripts that exist ("scripts.meta").
//
// Sections: nodes - node kinds - script_tree - files and index.
//
// Message nodes show a text, choice nodes are the player's answers; between them condition nodes
// branch on the player's state (items, stats, variables, quests) and effect nodes change it
// (inventory, stats, variables, quests, position). The tree acts only on what its opener lends it
// (the variable map, inventory, equipment, stats, quest list and world), so the client and the dev
// server run the same tree, each on its own copy of the player.
//
// Script files are outside input. Loading refuses a file whose node kind is unknown or that ends
// before its entry; a link or entry naming no node counts as "no node" (the walk ends there, with a
// warning); and the steps between two shown nodes are bounded, so a damaged graph that cycles
// through conditions and effects stops with a warning instead of running for ever.

#include "no/event.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/gamevar.hpp"
#include "game/item.hpp"

namespace no {
class io_stream;
}

class script_tree;
class world_state;
class quest_instance;
struct character_stat;

// ------------------------------------------------------------------------------------------ nodes

enum class script_node_type : int32_t {
    message = 0,
    choice = 1,
    has_item_condition = 2,
    stat_condition = 3,
    inventory_effect = 4,
    stat_effect = 5,
    warp_effect = 6,
    var_condition = 7,
    modify_var = 8,
    create_var = 9,
    var_exists = 10,
    delete_var = 11,
    random = 12,
    random_condition = 13,
    quest_task_condition = 14,
    quest_done_condition = 15,
    quest_update_task_effect = 16,
};

constexpr int32_t script_node_type_count{ 17 };

struct script_link {
    int32_t target{ -1 }; // node id
    int32_t slot{ 0 };    // the output it leaves from

    bool operator==(const script_link&) const = default;
};

// Where the node sits in the script editor; carried through files, never used by the game.
struct script_node_placement {
    no::vector3<float> position;
    no::vector3<float> rotation;
    no::vector3<float> scale{ 1.0f, 1.0f, 1.0f };
};

// Conditions return 1 (true) or 0 (false) from process, so their links leave from slots 1 and 0;
// effects return 0; messages and choices return -1 (the tree shows them instead of walking on).
class script_node {
public:
    int32_t id{ -1 };
    int32_t scope{ -1 }; // the local-variable scope of variable nodes; the loader sets the script id
    std::vector<script_link> links;
    script_node_placement transform;
    script_tree* tree{ nullptr };

    script_node() = default;
    script_node(const script_node&) = delete;
    script_node& operator=(const script_node&) = delete;
    virtual ~script_node() = default;

    virtual script_node_type type() const = 0;
    // 1: one output (messages, random), 2: one output after a side effect (choices, effects),
    // 3: false and true outputs (conditions). For tools; the game never asks.
    virtual int32_t output_kind() const = 0;
    // The output slot to follow, or -1 to stop.
    virtual int32_t process() { return -1; }
    // The node id the output slot leads to: the first link leaving from it, or -1.
    virtual int32_t follow(int32_t slot) const;
    // The base fields (id, placement, links), then the kind's own.
    virtual void write(no::io_stream& stream) const;
    virtual void read(no::io_stream& stream);
};

class condition_node : public script_node {
public:
    int32_t output_kind() const override { return 3; }
};

class effect_node : public script_node {
public:
    int32_t output_kind() const override { return 2; }
};

// ------------------------------------------------------------------------------------- node kinds

class message_node : public script_node {
public:
    std::string text{ "Example text" };

    script_node_type type() const override { return script_node_type::message; }
    int32_t output_kind() const override { return 1; }
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class choice_node : public script_node {
public:
    std::string text{ "Example text" };

    script_node_type type() const override { return script_node_type::choice; }
    int32_t output_kind() const override { return 2; }
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// True when the inventory (and, with include_equipment, the item's equipment slot) holds at least
// item.stack items of item's definition.
class has_item_condition_node : public condition_node {
public:
    bool include_equipment{ false };
    item_instance item;

    script_node_type type() const override { return script_node_type::has_item_condition; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// Compares one of the player's stats with value. Modes: 0 level at least value, 1 level below
// value, 2 current points at least value, 3 current points below value. Without stats, with a stat
// index outside 0..6 or an unknown mode the condition is false.
class stat_condition_node : public condition_node {
public:
    int32_t stat{ 0 };
    int32_t value{ 0 };
    int32_t mode{ 0 };

    script_node_type type() const override { return script_node_type::stat_condition; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// Gives (add) or takes (remove) item. What the inventory has no room for is lost, with a warning.
class inventory_effect_node : public effect_node {
public:
    bool add{ true };
    item_instance item;

    script_node_type type() const override { return script_node_type::inventory_effect; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// Without flag: value experience into the stat (levels follow). With flag: value current points,
// kept between 0 and the level (healing or hurting).
class stat_effect_node : public effect_node {
public:
    int32_t stat{ 0 };
    int32_t value{ 0 };
    bool flag{ false };

    script_node_type type() const override { return script_node_type::stat_effect; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// Moves the player's object to (x, z) in the world it is in and stops its walk; the ground height
// follows on the next tick. destination_id is carried, not interpreted.
class warp_effect_node : public effect_node {
public:
    int32_t destination_id{ 0 };
    float x{ 0.0f };
    float z{ 0.0f };

    script_node_type type() const override { return script_node_type::warp_effect; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

enum class variable_operand_source : int32_t {
    literal = 0,
    local_variable = 1,
    global_variable = 2,
};

class var_condition_node : public condition_node {
public:
    bool global{ false };
    variable_operand_source operand_source{ variable_operand_source::literal };
    std::string name;
    std::string operand;
    int32_t operation{ game_variable_equal }; // a game_variable_comparison

    script_node_type type() const override { return script_node_type::var_condition; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class modify_var_node : public effect_node {
public:
    bool global{ false };
    variable_operand_source operand_source{ variable_operand_source::literal };
    std::string name;
    std::string operand;
    int32_t operation{ game_variable_set }; // a game_variable_operation

    script_node_type type() const override { return script_node_type::modify_var; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class create_var_node : public effect_node {
public:
    game_variable variable;
    bool global{ false };
    bool overwrite{ false };

    script_node_type type() const override { return script_node_type::create_var; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class var_exists_node : public condition_node {
public:
    bool global{ false };
    std::string name;

    script_node_type type() const override { return script_node_type::var_exists; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class delete_var_node : public effect_node {
public:
    bool global{ false };
    std::string name;

    script_node_type type() const override { return script_node_type::delete_var; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// Walks on along one of its links, picked at random with equal chances.
class random_node : public script_node {
public:
    script_node_type type() const override { return script_node_type::random; }
    int32_t output_kind() const override { return 1; }
    int32_t process() override;
    int32_t follow(int32_t slot) const override;

private:
    int32_t picked_link{ -1 };
};

// True with a chance of percent in a hundred.
class random_condition_node : public condition_node {
public:
    int32_t percent{ 50 };

    script_node_type type() const override { return script_node_type::random_condition; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// The quest nodes start a defined quest the player has not touched yet; an undefined quest makes
// their conditions false and their effect do nothing.
class quest_task_condition_node : public condition_node {
public:
    int32_t quest_id{ -1 };
    int32_t task_id{ -1 };
    int32_t amount{ 1 }; // carried; a task counts as done when its steps reach the task's own goal

    script_node_type type() const override { return script_node_type::quest_task_condition; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class quest_done_condition_node : public condition_node {
public:
    int32_t quest_id{ -1 };
    bool include_optional{ false };

    script_node_type type() const override { return script_node_type::quest_done_condition; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

class quest_update_task_effect_node : public effect_node {
public:
    int32_t quest_id{ -1 };
    int32_t task_id{ -1 };
    int32_t amount{ 1 };

    script_node_type type() const override { return script_node_type::quest_update_task_effect; }
    int32_t process() override;
    void write(no::io_stream& stream) const override;
    void read(no::io_stream& stream) override;
};

// A node of the kind with its initial values, or null for a type id outside 0..16.
std::unique_ptr<script_node> create_script_node(int32_t type);
// "message", "has_item_condition", ...; "unknown" outside 0..16.
const char* script_node_type_name(script_node_type type);

// ------------------------------------------------------------------------------------ script_tree

struct choice_entry {
    std::string text;
    int32_t node_id{ -1 }; // -1: the fallback entry

    bool operator==(const choice_entry&) const = default;
};

struct choice_event {
    std::vector<choice_entry> choices;
};

// Shown when a message reaches no choice.
constexpr const char* fallback_choice_text{ "Oops, I encountered a bug. Gotta go!" };

// Advances allowed between two shown nodes (all choice walks of a message included).
constexpr int32_t max_script_steps{ 4096 };

// The player's state a script reads and changes, lent by whoever opens the script. Any part may be
// null; a node that needs a missing part evaluates as false or does nothing.
struct script_player {
    game_variable_map* variables{ nullptr };
    int32_t object_id{ -1 };
    inventory_container* inventory{ nullptr };
    equipment_container* equipment{ nullptr };
    character_stat* stats{ nullptr }; // character_stat_count entries
    std::vector<quest_instance>* quests{ nullptr };
    world_state* world{ nullptr };
};

// The character of object_id in world, with its items and stats, and the player's variables and
// quests; without such a character only the variables, quests and world are lent.
script_player make_script_player(world_state& world, int32_t object_id, game_variable_map& variables, std::vector<quest_instance>& quests);

class script_tree {
public:
    no::message_event<choice_event> listeners; // called whenever the tree reaches a message
    int32_t id{ -1 };                          // -1 until a file was loaded
    int32_t reserved{ 0 };                     // carried, not interpreted
    int32_t entry{ -1 };
    std::unordered_map<int32_t, std::unique_ptr<script_node>> nodes;

    // What the script reads and changes, lent by whoever opens it; any of them may be null, and a
    // node that needs a missing one evaluates as false or does nothing.
    game_variable_map* variables{ nullptr };
    int32_t player_object_id{ -1 };
    inventory_container* inventory{ nullptr };
    equipment_container* equipment{ nullptr };
    character_stat* stats{ nullptr }; // character_stat_count entries
    std::vector<quest_instance>* quests{ nullptr };
    world_state* world{ nullptr };

    int32_t current{ -1 }; // the node the tree stands on; -1 once the script is over

    // Draws a number in [0, bound) for the random nodes; unset, the tree's own generator does.
    std::function<int32_t(int32_t bound)> roll;

    script_tree();
    script_tree(const script_tree&) = delete;
    script_tree& operator=(const script_tree&) = delete;

    void lend(const script_player& player);

    // Reads scripts/<id>.tzd from the asset folder. A missing, empty or refused file leaves the tree
    // empty with id -1.
    void load(int32_t script_id);
    // Replaces the tree with the script in the stream; false (and an empty tree, id -1) when the
    // script is refused.
    bool load(no::io_stream& stream);
    void write(no::io_stream& stream) const;

    // Adds a node built in code (tools, tests); replaces a node of the same id.
    script_node& add_node(std::unique_ptr<script_node> node);
    script_node* find_node(int32_t node_id) const;

    // current = entry, then walks to the first message and shows it.
    void start();
    // The player picked the choice with that node id. Only a choice of the last shown message is
    // taken; any other id is refused with a warning and changes nothing.
    void select_choice(int32_t node_id);
    // One step after a choice: true while the tree keeps advancing.
    bool process_choice_selection();

    int listen(const std::function<void(const choice_event&)>& listener);
    void ignore(int listener_id);

    // The choices of the last shown message (the fallback entry included).
    const std::vector<choice_entry>& offered_choices() const { return offered; }

    int32_t draw_random(int32_t bound);

private:
    // The node id the walk goes on to from node_id, or -1.
    int32_t advance(int32_t node_id);
    // The id when such a node exists, else -1 with a warning.
    int32_t existing(int32_t node_id, int32_t from) const;
    void walk_to_message();
    void emit_choices(const script_node& message);

    std::vector<choice_entry> offered;
    int32_t steps_left{ max_script_steps };
    std::minstd_rand generator;
};

// ------------------------------------------------------------------------------ files and index

struct script_index_entry {
    std::string name;
    int32_t id{ -1 };

    bool operator==(const script_index_entry&) const = default;
};

struct script_index {
    int32_t value{ 0 }; // carried, not interpreted
    std::vector<script_index_entry> scripts;

    void write(no::io_stream& stream) const;
    // Counts are trusted only as far as the stream holds bytes; a cut-short entry is dropped.
    void read(no::io_stream& stream);
};

// Replaces the process-wide index with "scripts.meta" from the asset folder (empty when missing).
void load_script_index();
void load_script_index(no::io_stream& stream);
const script_index& script_list();

// "scripts/<id>.tzd", relative to the asset folder.
std::string script_file_name(int32_t script_id);
