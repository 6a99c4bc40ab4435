/*
 * Turns events and movement in the world into sound. Attacks, defends, fishing and catches arrive
 * through listeners, while footsteps and the region's ambience have no event here and are found by
 * comparing state on each update(). The map of followed characters ties both halves together: its
 * entries hold the listener ids that forget() needs and the step count that update() compares.
 * Every listener captures this, so the session must still exist when the destructor removes them.
 */
#include "client/game_sounds.hpp"
#include "client/game_session.hpp"

#include <cstdlib>
#include <string>

namespace {

constexpr int grass_ground{ 0 };
constexpr int goblin_definition{ 4 };
constexpr int house_definition{ 9 };

}

// Grass needs at least three matching corners; a tile split two and two sounds like dirt.
sound_effect footstep_of(const world_tile& tile) {
    return tile.count_corners(grass_ground) > 2 ? sound_effect::footstep_grass : sound_effect::footstep_dirt;
}

// Water is looked for first, so a tile near both water and a house counts as lake. Both searches
// cover a square, not a circle: with a reach of 2, a tile 2 across and 2 down still counts.
ambience region_at(const world_state& world, no::vector2<int> tile) {
    for (int y{ tile.y - lake_reach }; y <= tile.y + lake_reach; y++) {
        for (int x{ tile.x - lake_reach }; x <= tile.x + lake_reach; x++) {
            // The bounds check must come first, because the square can hang over the edge of the
            // grid.
            if (!world.grid.is_out_of_bounds(x, y) && world.grid.tile_at(x, y).is_water()) {
                return ambience::lake;
            }
        }
    }
    for (const game_object& object : world.objects.objects) {
        if (object.instance_id == -1 || object.definition_id != house_definition) {
            continue;
        }
        const no::vector2<int> at{ object.tile() };
        if (std::abs(at.x - tile.x) <= village_reach && std::abs(at.y - tile.y) <= village_reach) {
            return ambience::village;
        }
    }
    return ambience::none;
}

game_sounds::game_sounds(game_session& session, sound_output& output) : session{ session }, output{ output } {
    world_objects& objects{ session.world.objects };
    add_listener = objects.add_listeners.listen([this](const game_object& object) { follow(object.instance_id); });
    remove_listener = objects.remove_listeners.listen([this](const game_object& object) { forget(object.instance_id); });
    // The constructor parameter hides the member of the same name, so the lambda has to reach the
    // member through this.
    catch_listener = session.catch_listeners.listen([this](const item_instance&) { this->output.play(sound_effect::fishing_reel); });
    // Characters that were added before the listener above was registered are picked up here.
    for (const auto& character : objects.characters) {
        follow(character->object_id);
    }
}

game_sounds::~game_sounds() {
    world_objects& objects{ session.world.objects };
    objects.add_listeners.ignore(add_listener);
    objects.remove_listeners.ignore(remove_listener);
    session.catch_listeners.ignore(catch_listener);
    // forget() erases the entry, which would invalidate the iterator of an ordinary loop, so the
    // first entry is taken again each time.
    while (!characters.empty()) {
        forget(characters.begin()->first);
    }
}

// Ignores objects that are not characters and ids already followed. Following twice would
// overwrite the stored listener ids, and the first set could no longer be removed.
void game_sounds::follow(int32_t instance_id) {
    character_object* character{ session.world.objects.find_character(instance_id) };
    if (!character || characters.contains(instance_id)) {
        return;
    }
    followed& entry{ characters[instance_id] };
    // Starting from the current count keeps tiles walked earlier from sounding as a step.
    entry.steps = character->steps_taken;
    entry.listeners[0] = character->attack_listeners.listen([this, instance_id] {
        at_character(instance_id, sound_effect::sword_swing);
        if (is_goblin(instance_id)) {
            at_character(instance_id, sound_effect::goblin_grunt);
        }
    });
    entry.listeners[1] = character->defend_listeners.listen([this, instance_id] {
        at_character(instance_id, sound_effect::sword_hit);
        if (is_goblin(instance_id)) {
            at_character(instance_id, sound_effect::goblin_grunt);
        }
    });
    entry.listeners[2] = character->fishing_start_listeners.listen([this, instance_id] {
        const character_object* fisher{ session.world.objects.find_character(instance_id) };
        if (!fisher) {
            return;
        }
        // The splash is heard at the fished tile, not at the character. Outside the grid the
        // height from tile_center() is kept.
        no::vector3<float> splash{ tile_center(fisher->fishing_tile) };
        const no::vector2<int> at{ fisher->fishing_tile };
        if (!session.world.grid.is_out_of_bounds(at.x, at.y)) {
            splash.y = session.world.grid.tile_at(at.x, at.y).walk_height();
        }
        output.play_at(sound_effect::water_splash, splash);
    });
    entry.listeners[3] = character->fishing_stop_listeners.listen([this, instance_id] { at_character(instance_id, sound_effect::fishing_reel); });
}

// Safe to call for an id that was never followed. If the character can no longer be found, only
// the entry is dropped. The erase comes last because the listener ids are read from inside the
// entry.
void game_sounds::forget(int32_t instance_id) {
    const auto found = characters.find(instance_id);
    if (found == characters.end()) {
        return;
    }
    if (character_object* character{ session.world.objects.find_character(instance_id) }) {
        const int* listeners{ found->second.listeners };
        character->attack_listeners.ignore(listeners[0]);
        character->defend_listeners.ignore(listeners[1]);
        character->fishing_start_listeners.ignore(listeners[2]);
        character->fishing_stop_listeners.ignore(listeners[3]);
    }
    characters.erase(found);
}

// Looks the object up when the sound is due, so nothing plays once it is gone; an instance_id of
// -1 counts as gone.
void game_sounds::at_character(int32_t instance_id, sound_effect effect) {
    if (const game_object* object{ session.world.objects.get_object(instance_id) }; object && object->instance_id != -1) {
        output.play_at(effect, object->position);
    }
}

bool game_sounds::is_goblin(int32_t instance_id) const {
    const game_object* object{ session.world.objects.get_object(instance_id) };
    return object && object->instance_id != -1 && object->definition_id == goblin_definition;
}

void game_sounds::update() {
    const chunk_grid& grid{ session.world.grid };
    for (auto& [instance_id, entry] : characters) {
        const game_object* object{ session.world.objects.get_object(instance_id) };
        if (!object || object->instance_id == -1) {
            continue;
        }
        const character_object* character{ session.world.objects.find_character(instance_id) };
        if (!character) {
            continue;
        }
        // The count of tiles reached starts again with every new path; a placed character has none.
        const int32_t last{ entry.steps };
        // Stored before the tile is checked, so a step onto water is used up and does not sound
        // later on land.
        entry.steps = character->steps_taken;
        // From 3 to 4 is a step, and so is 5 to 1, the first tile of a new path. From 5 to 0 is
        // only a reset, and an equal count is silent.
        const bool stepped{ character->steps_taken > last || (character->steps_taken > 0 && character->steps_taken < last) };
        const no::vector2<int> tile{ object->tile() };
        if (stepped && !grid.is_out_of_bounds(tile.x, tile.y) && !grid.tile_at(tile.x, tile.y).is_water()) {
            output.play_at(footstep_of(grid.tile_at(tile.x, tile.y)), object->position);
        }
    }
    const game_object* player{ session.player_object() };
    if (!player) {
        return;
    }
    output.set_listener(player->position);
    const no::vector2<int> tile{ player->tile() };
    // The region search walks many tiles and possibly all objects, so it runs only when the
    // player's tile changes.
    if (tile.x != region_tile.x || tile.y != region_tile.y) {
        region_tile = tile;
        output.set_ambience(region_at(session.world, tile));
    }
}
