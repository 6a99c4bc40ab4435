/*
 * Loads the object, item and quest definitions and then the script index.
 */
#include "game/definitions.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "game/quest.hpp"
#include "game/script.hpp"

void load_game_definitions() {
    load_object_definitions();
    load_item_definitions();
    load_quest_definitions();
    load_script_index();
}
