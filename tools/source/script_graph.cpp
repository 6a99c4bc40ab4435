/*
 * Turns a script tree into text a person can read. The tables and text functions at the top
 * translate stored numbers and flags into words, and describe_script_node joins them into one line
 * per node. write_script_dot walks the tree, uses that line as each node's label and adds an edge
 * for each link. Text reaches a dot label only through dot_label, since message texts and quoted
 * operands would otherwise break the dot syntax. Nothing here changes the tree, and damaged values
 * or links are shown rather than treated as errors.
 */
#include "script_graph.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

// The stored number is the index into the table, so the order of the texts is fixed: 0 gives "=="
// and 5 gives "<=". A number outside 0 to 5 gives "?" instead of a read past the array.
const char* comparison_text(int32_t comparison) {
    static constexpr const char* texts[]{ "==", "!=", ">", "<", ">=", "<=" };
    return comparison >= 0 && comparison < 6 ? texts[comparison] : "?";
}

// Works like comparison_text, but for the operations of modify_var nodes: 2 gives "add", and 5 or
// -1 gives "?". The two tables number different things and must not be swapped.
const char* operation_text(int32_t operation) {
    static constexpr const char* texts[]{ "set", "toggle", "add", "multiply", "divide" };
    return operation >= 0 && operation < 5 ? texts[operation] : "?";
}

std::string variable_text(bool global, const std::string& name) {
    return (global ? "global " : "local ") + name;
}

// Quotes mark a literal, so the literal "gold" can be told from the variable local gold. A source
// that is neither kind of variable is also printed as a literal.
std::string operand_text(variable_operand_source source, const std::string& operand) {
    switch (source) {
    case variable_operand_source::local_variable: return "local " + operand;
    case variable_operand_source::global_variable: return "global " + operand;
    default: return "\"" + operand + "\"";
    }
}

// Escapes for a double-quoted dot label and breaks long texts.
std::string dot_label(const std::string& text) {
    std::string label;
    int column{ 0 };
    for (const char c : text) {
        // A bare quote would end the label early and a bare backslash would start a dot escape.
        // The added backslash is not counted in column, because it does not show in the drawn
        // label.
        if (c == '"' || c == '\\') {
            label += '\\';
        }
        // Breaks at the first space after at least 37 characters, so words stay whole and a long
        // word may run past that width. The space or newline itself is dropped and replaced by the
        // two characters that dot reads as a line break.
        if (c == '\n' || (c == ' ' && column > 36)) {
            label += "\\n";
            column = 0;
            continue;
        }
        label += c;
        column++;
    }
    return label;
}

}

// The type tag alone decides which class the node is cast to. static_cast checks nothing at run
// time, so each case must name the class that reports that tag. A type without a case still gives
// its id, type name and colon.
std::string describe_script_node(const script_node& node) {
    std::ostringstream out;
    out << node.id << " " << script_node_type_name(node.type()) << ":";
    switch (node.type()) {
    case script_node_type::message: out << " " << static_cast<const message_node&>(node).text; break;
    case script_node_type::choice: out << " " << static_cast<const choice_node&>(node).text; break;
    case script_node_type::has_item_condition: {
        const auto& n = static_cast<const has_item_condition_node&>(node);
        out << " " << n.item.stack << " x item " << n.item.definition_id << (n.include_equipment ? " (equipment too)" : "");
        break;
    }
    case script_node_type::inventory_effect: {
        const auto& n = static_cast<const inventory_effect_node&>(node);
        out << (n.add ? " give " : " take ") << n.item.stack << " x item " << n.item.definition_id;
        break;
    }
    case script_node_type::stat_condition: {
        // Indexed by the node's mode, in the same order as the modes of
        // script_builder::stat_check. Mode 3 with value 10 reads "points < 10".
        static constexpr const char* modes[]{ "level >=", "level <", "points >=", "points <" };
        const auto& n = static_cast<const stat_condition_node&>(node);
        out << " stat " << n.stat << " " << (n.mode >= 0 && n.mode < 4 ? modes[n.mode] : "?") << " " << n.value;
        break;
    }
    case script_node_type::stat_effect: {
        const auto& n = static_cast<const stat_effect_node&>(node);
        // A negative number brings its own sign, so the plus is added only from zero up: 50 prints
        // as "+50" and -5 as "-5".
        out << " stat " << n.stat << (n.flag ? " points " : " experience ") << (n.value >= 0 ? "+" : "") << n.value;
        break;
    }
    case script_node_type::warp_effect: {
        const auto& n = static_cast<const warp_effect_node&>(node);
        out << " to (" << n.x << ", " << n.z << ")";
        break;
    }
    case script_node_type::var_condition: {
        const auto& n = static_cast<const var_condition_node&>(node);
        out << " " << variable_text(n.global, n.name) << " " << comparison_text(n.operation) << " " << operand_text(n.operand_source, n.operand);
        break;
    }
    case script_node_type::modify_var: {
        const auto& n = static_cast<const modify_var_node&>(node);
        out << " " << operation_text(n.operation) << " " << variable_text(n.global, n.name) << " " << operand_text(n.operand_source, n.operand);
        break;
    }
    case script_node_type::create_var: {
        const auto& n = static_cast<const create_var_node&>(node);
        out << " " << variable_text(n.global, n.variable.name) << " = \"" << n.variable.value << "\" (type " << n.variable.type << ")"
            << (n.overwrite ? " overwriting" : "");
        break;
    }
    case script_node_type::var_exists: {
        const auto& n = static_cast<const var_exists_node&>(node);
        out << " " << variable_text(n.global, n.name);
        break;
    }
    case script_node_type::delete_var: {
        const auto& n = static_cast<const delete_var_node&>(node);
        out << " " << variable_text(n.global, n.name);
        break;
    }
    // A random node has no fields to show here; its number of links is the number of outcomes.
    case script_node_type::random: out << " one of " << node.links.size(); break;
    case script_node_type::random_condition: out << " " << static_cast<const random_condition_node&>(node).percent << "%"; break;
    case script_node_type::quest_task_condition: {
        const auto& n = static_cast<const quest_task_condition_node&>(node);
        out << " quest " << n.quest_id << " task " << n.task_id << " done";
        break;
    }
    case script_node_type::quest_done_condition: {
        const auto& n = static_cast<const quest_done_condition_node&>(node);
        out << " quest " << n.quest_id << " done" << (n.include_optional ? " with optional tasks" : "");
        break;
    }
    case script_node_type::quest_update_task_effect: {
        const auto& n = static_cast<const quest_update_task_effect_node&>(node);
        out << " quest " << n.quest_id << " task " << n.task_id << " +" << n.amount;
        break;
    }
    }
    return out.str();
}

// Writes the nodes first, then the edges, and last the "missing" node, because only the finished
// edges tell whether it is needed.
void write_script_dot(const script_tree& tree, const std::string& name, std::ostream& out) {
    std::vector<int32_t> ids;
    for (const auto& [id, node] : tree.nodes) {
        ids.push_back(id);
    }
    // Sorted ids make the text independent of the container's own order, so the same tree gives
    // the same output and two outputs can be compared.
    std::sort(ids.begin(), ids.end());
    // The graph name is unquoted, and a minus sign would not be valid in it, so a negative id
    // becomes 0 here. The label below keeps the real id.
    out << "digraph script_" << (tree.id < 0 ? 0 : tree.id) << " {\n";
    out << "    label=\"" << dot_label(name + " (script " + std::to_string(tree.id) + ")") << "\";\n";
    out << "    rankdir=TB;\n    node [fontname=\"DejaVu Sans\", fontsize=10];\n    edge [fontname=\"DejaVu Sans\", fontsize=9];\n";
    out << "    entry [shape=point, width=0.15];\n";
    bool missing_used{ false };
    // Besides giving the dot name of a target, this records in missing_used that a link led
    // nowhere. It must therefore run for the entry and all links before the flag is read.
    const auto target_name = [&](int32_t target) {
        if (tree.find_node(target)) {
            return "n" + std::to_string(target);
        }
        missing_used = true;
        return std::string{ "missing" };
    };
    for (const int32_t id : ids) {
        const script_node& node{ *tree.nodes.at(id) };
        std::string shape{ "ellipse" };
        std::string style;
        switch (node.type()) {
        case script_node_type::message: shape = "box"; style = ", style=filled, fillcolor=\"#fff2cc\""; break;
        case script_node_type::choice: shape = "box"; style = ", style=\"rounded,filled\", fillcolor=\"#d9ead3\""; break;
        default:
            // Output kind 3 means a condition: slot 1 is the "yes" way and slot 0 the "no" way, as
            // the edge labels below spell out.
            if (node.output_kind() == 3) {
                shape = "diamond";
                style = ", style=filled, fillcolor=\"#cfe2f3\"";
            } else {
                style = ", style=filled, fillcolor=\"#f4cccc\"";
            }
            break;
        }
        out << "    n" << id << " [shape=" << shape << style << ", label=\"" << dot_label(describe_script_node(node)) << "\"];\n";
    }
    // An entry that was never set, such as the -1 left by script_builder, has no node and so
    // points at "missing".
    out << "    entry -> " << target_name(tree.entry) << ";\n";
    for (const int32_t id : ids) {
        const script_node& node{ *tree.nodes.at(id) };
        for (const auto& link : node.links) {
            out << "    n" << id << " -> " << target_name(link.target);
            if (node.output_kind() == 3) {
                out << " [label=\"" << (link.slot == 1 ? "yes" : link.slot == 0 ? "no" : std::to_string(link.slot)) << "\"]";
            } else if (link.slot != 0) {
                // Slot 0 is the normal way on and stays unlabelled; another slot on a node that is
                // not a condition is unusual enough to show its number.
                out << " [label=\"" << link.slot << "\"]";
            }
            if (!tree.find_node(link.target)) {
                // This may follow a label list on the same edge; dot accepts several attribute
                // lists in a row.
                out << " [color=red]";
            }
            out << ";\n";
        }
    }
    if (missing_used) {
        out << "    missing [shape=octagon, color=red, label=\"missing node\"];\n";
    }
    out << "}\n";
}
