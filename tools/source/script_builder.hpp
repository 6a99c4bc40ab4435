#pragma once

// Writes dialogue scripts in code: every call adds one node with the next free id and returns that
// id, and the linking calls say how the walk goes on. Used by the content pipeline and by tests that
// need a small tree.
//
//   script_builder b{ tree, 3 };
//   const int32_t hello{ b.message("Hello.") };
//   const int32_t bye{ b.choice("Goodbye.") };
//   b.offer(hello, { bye });
//   b.entry(hello);

#include "game/script.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class script_builder {
public:
    script_builder(script_tree& tree, int32_t script_id) : tree{ tree } {
        tree.nodes.clear();
        tree.id = script_id;
        tree.entry = -1;
    }

    void entry(int32_t node) { tree.entry = node; }

    // --- nodes

    int32_t message(const std::string& text) { return add<message_node>([&](message_node& n) { n.text = text; }); }
    int32_t choice(const std::string& text) { return add<choice_node>([&](choice_node& n) { n.text = text; }); }

    int32_t has_item(int32_t definition_id, int64_t stack, bool include_equipment = false) {
        return add<has_item_condition_node>([&](has_item_condition_node& n) {
            n.item = { definition_id, stack };
            n.include_equipment = include_equipment;
        });
    }
    int32_t give(int32_t definition_id, int64_t stack) { return inventory(true, definition_id, stack); }
    int32_t take(int32_t definition_id, int64_t stack) { return inventory(false, definition_id, stack); }

    // mode: 0 level at least, 1 level below, 2 current points at least, 3 current points below.
    int32_t stat_check(int32_t stat, int32_t mode, int32_t value) {
        return add<stat_condition_node>([&](stat_condition_node& n) {
            n.stat = stat;
            n.mode = mode;
            n.value = value;
        });
    }
    int32_t experience(int32_t stat, int32_t amount) { return stat_effect(stat, amount, false); }
    int32_t restore(int32_t stat, int32_t points) { return stat_effect(stat, points, true); }

    int32_t warp(float x, float z, int32_t destination_id = 0) {
        return add<warp_effect_node>([&](warp_effect_node& n) {
            n.x = x;
            n.z = z;
            n.destination_id = destination_id;
        });
    }

    int32_t var_check(bool global, const std::string& name, int32_t comparison, const std::string& operand,
                      variable_operand_source source = variable_operand_source::literal) {
        return add<var_condition_node>([&](var_condition_node& n) {
            n.global = global;
            n.name = name;
            n.operation = comparison;
            n.operand = operand;
            n.operand_source = source;
        });
    }
    int32_t modify_var(bool global, const std::string& name, int32_t operation, const std::string& operand,
                       variable_operand_source source = variable_operand_source::literal) {
        return add<modify_var_node>([&](modify_var_node& n) {
            n.global = global;
            n.name = name;
            n.operation = operation;
            n.operand = operand;
            n.operand_source = source;
        });
    }
    int32_t create_var(bool global, int32_t type, const std::string& name, const std::string& value, bool overwrite = false) {
        return add<create_var_node>([&](create_var_node& n) {
            n.global = global;
            n.overwrite = overwrite;
            n.variable = { type, name, value, true };
        });
    }
    int32_t var_exists(bool global, const std::string& name) {
        return add<var_exists_node>([&](var_exists_node& n) {
            n.global = global;
            n.name = name;
        });
    }
    int32_t delete_var(bool global, const std::string& name) {
        return add<delete_var_node>([&](delete_var_node& n) {
            n.global = global;
            n.name = name;
        });
    }

    int32_t random() { return add<random_node>([](random_node&) {}); }
    int32_t chance(int32_t percent) { return add<random_condition_node>([&](random_condition_node& n) { n.percent = percent; }); }

    int32_t task_done(int32_t quest_id, int32_t task_id) {
        return add<quest_task_condition_node>([&](quest_task_condition_node& n) {
            n.quest_id = quest_id;
            n.task_id = task_id;
        });
    }
    int32_t quest_done(int32_t quest_id, bool include_optional) {
        return add<quest_done_condition_node>([&](quest_done_condition_node& n) {
            n.quest_id = quest_id;
            n.include_optional = include_optional;
        });
    }
    int32_t advance_task(int32_t quest_id, int32_t task_id, int32_t amount) {
        return add<quest_update_task_effect_node>([&](quest_update_task_effect_node& n) {
            n.quest_id = quest_id;
            n.task_id = task_id;
            n.amount = amount;
        });
    }

    // --- links

    // from -> to on slot 0: the only way on from effects, choices and random nodes.
    void then(int32_t from, int32_t to) { link(from, to, 0); }
    // Links each node to the next on slot 0; returns the first.
    int32_t chain(std::initializer_list<int32_t> steps) {
        int32_t previous{ -1 };
        for (const int32_t step : steps) {
            if (previous != -1) {
                then(previous, step);
            }
            previous = step;
        }
        return *steps.begin();
    }
    // A condition's two ways on; -1 leaves that way without a link (the walk ends there).
    void when(int32_t condition, int32_t if_true, int32_t if_false) {
        if (if_true != -1) {
            link(condition, if_true, 1);
        }
        if (if_false != -1) {
            link(condition, if_false, 0);
        }
    }
    // The answers of a message, in the order shown; a step may be a condition or effect leading to one.
    void offer(int32_t message, std::initializer_list<int32_t> answers) {
        for (const int32_t answer : answers) {
            then(message, answer);
        }
    }
    void link(int32_t from, int32_t to, int32_t slot) { tree.find_node(from)->links.push_back({ to, slot }); }

private:
    template<typename Node, typename Setup>
    int32_t add(Setup&& setup) {
        auto node = std::make_unique<Node>();
        node->id = next_id++;
        setup(*node);
        const int32_t id{ node->id };
        tree.add_node(std::move(node));
        return id;
    }

    int32_t inventory(bool add_items, int32_t definition_id, int64_t stack) {
        return add<inventory_effect_node>([&](inventory_effect_node& n) {
            n.add = add_items;
            n.item = { definition_id, stack };
        });
    }

    int32_t stat_effect(int32_t stat, int32_t value, bool flag) {
        return add<stat_effect_node>([&](stat_effect_node& n) {
            n.stat = stat;
            n.value = value;
            n.flag = flag;
        });
    }

    script_tree& tree;
    int32_t next_id{ 0 };
};
