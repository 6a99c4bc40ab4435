#pragma once

// The game's definition tables: every object, item and quest of the world, by id. Ids are final:
// the server, the dialogue scripts, the world file and the tests refer to them.

#include "game/item.hpp"
#include "game/object.hpp"
#include "game/quest.hpp"

#include <vector>

namespace content {

// Object definition ids (objects.data; id = position).
namespace object_id {
constexpr int fishing_spot{ 0 };
constexpr int adventurer{ 1 };
constexpr int villager{ 2 };
constexpr int fisherman_oswin{ 3 };
constexpr int goblin{ 4 };
constexpr int guard{ 5 };
constexpr int oak_tree{ 6 };
constexpr int pine_tree{ 7 };
constexpr int rock{ 8 };
constexpr int house{ 9 };
constexpr int well{ 10 };
constexpr int signpost{ 11 };
constexpr int fence{ 12 };
constexpr int market_stall{ 13 };
constexpr int tent{ 14 };
constexpr int campfire{ 15 };
constexpr int bush{ 16 };
constexpr int count{ 17 };
}

// Item definition ids (items.data; id = position).
namespace item_id {
constexpr int coins{ 0 };
constexpr int bronze_sword{ 1 };
constexpr int wooden_shield{ 2 };
constexpr int bronze_axe{ 3 };
constexpr int iron_spear{ 4 };
constexpr int fishing_rod{ 5 };
constexpr int leather_body{ 6 };
constexpr int leather_legs{ 7 };
constexpr int iron_helmet{ 8 };
constexpr int leather_boots{ 9 };
constexpr int trout{ 10 };
constexpr int bread{ 11 };
constexpr int lucky_hook{ 12 };
constexpr int count{ 13 };
}

std::vector<object_definition> object_definitions();
std::vector<item_definition> item_definitions();
quest_definition_list quest_definitions();

// How many tiles a placed object of this definition covers, along its own x and z axes (before
// rotation), and whether those tiles are solid. Everything else covers its own tile only.
struct footprint {
    int width{ 1 };
    int depth{ 1 };
    bool solid{ false };
};
footprint object_footprint(int definition_id);

}
