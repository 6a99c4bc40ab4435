#include "definitions.hpp"
#include "item.hpp"
#include "object.hpp"
#include "quest.hpp"

void load_game_definitions() {
    load_object_definitions();
    load_item_definitions();
    load_quest_definitions();
}
