#pragma once

// Scripts for review: the graph as Graphviz dot text, and one line describing a node.

#include "game/script.hpp"

#include <ostream>
#include <string>

// "id kind: fields", e.g. "12 has_item_condition: 3 x item 10".
std::string describe_script_node(const script_node& node);

// Messages are boxes, choices rounded boxes, conditions diamonds with "yes" and "no" edges, effects
// and random nodes plain ellipses; the entry is marked. Links to missing nodes show as red edges
// into a "missing" node.
void write_script_dot(const script_tree& tree, const std::string& name, std::ostream& out);
