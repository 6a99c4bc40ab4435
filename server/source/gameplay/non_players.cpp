/*
 * The world's non-player characters are taken over by adopt, which keeps a record and a saved copy
 * of each. From then on wander is the regular step: it sends the idle ones on short walks near
 * home and brings the dead back from their copies when their time has come. A record outlives its
 * character, with an instance id of -1 while it is dead. The destructor uses the same copies to
 * put the world back.
 */
#include "server/gameplay/non_players.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"
#include "game/path_finding.hpp"
#include "game/world.hpp"

#include <cstring>

namespace {

namespace definition {
constexpr int32_t villager{ 2 };
constexpr int32_t goblin{ 4 };
}

constexpr int villager_wander_radius{ 4 };
constexpr int goblin_wander_radius{ 5 };

std::chrono::milliseconds wander_pause(shared_world& shared) {
    // From 4 seconds up to about 10, drawn anew each time, so that the characters do not all set
    // off together.
    return std::chrono::milliseconds{ 4000 + shared.roll(6000) };
}

// The stream works on the string's own bytes without copying them, so the string must outlive it
// and keep its size.
no::io_stream view_of(std::string& bytes) {
    return { bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
}

}

non_players::non_players(shared_world& shared) : shared{ shared } {}

// The world is left as it was given: every character back in its own slot at home, as the file had it.
non_players::~non_players() {
    world_objects& objects{ shared.world.objects };
    // All are removed before any is put back, because one that respawned may be sitting in
    // another's home slot.
    for (auto& npc : shared.npcs) {
        if (npc.instance_id != -1) {
            objects.remove_object(npc.instance_id);
        }
    }
    for (auto& npc : shared.npcs) {
        no::io_stream saved{ view_of(npc.saved) };
        objects.add_object_from_stream(saved);
    }
    shared.npcs.clear();
}

void non_players::adopt() {
    world_objects& objects{ shared.world.objects };
    const auto now = shared.now();
    for (const auto& object : objects.objects) {
        character_object* character{ object.instance_id == -1 ? nullptr : objects.find_character(object.instance_id) };
        if (!character) {
            continue;
        }
        if (character->name.empty()) {
            // The name is filled in before the copy is written below, so a character that respawns
            // has it too.
            character->name = object.definition().name;
        }
        npc_record npc;
        npc.instance_id = object.instance_id;
        npc.character = character;
        npc.home_slot = object.instance_id;
        npc.definition_id = object.definition_id;
        npc.home = object.tile();
        npc.hostile = object.definition_id == definition::goblin;
        // Any kind other than these two gets 0, which wander takes as standing still.
        npc.wander_radius = object.definition_id == definition::goblin ? goblin_wander_radius
                            : object.definition_id == definition::villager ? villager_wander_radius
                                                                           : 0;
        // Object first and then character, in one stream: respawn and the destructor read the copy
        // back as a whole, so the order must stay.
        no::io_stream saved;
        object.write(saved);
        character->write(saved);
        npc.saved.assign(saved.data(), saved.size());
        npc.next_wander = now + wander_pause(shared);
        shared.npcs.push_back(std::move(npc));
    }
    SERVER_LOG(shared.npcs.size() << " non-player characters");
}

void non_players::wander() {
    const auto now = shared.now();
    for (auto& npc : shared.npcs) {
        if (npc.instance_id == -1) {
            if (now >= npc.respawn_at) {
                respawn(npc);
            }
            continue;
        }
        if (npc.wander_radius == 0 || npc.fight.target != -1 || now < npc.next_wander) {
            continue;
        }
        character_object* character{ npc.character };
        // The next pause is set before the goal is tried, so a blocked or wet tile costs a whole
        // pause and not a new try each tick.
        npc.next_wander = now + wander_pause(shared);
        if (!character->path.empty()) {
            continue;
        }
        // With radius 4 and home x at 20, a roll of 0 to 8 less 4 gives 16 to 24. The goal is
        // counted from home and not from where the character stands, so it does not drift away.
        const no::vector2<int> goal{ npc.home.x + shared.roll(2 * npc.wander_radius + 1) - npc.wander_radius,
                                     npc.home.y + shared.roll(2 * npc.wander_radius + 1) - npc.wander_radius };
        if (!shared.is_walkable(goal) || shared.world.grid.tile_at(goal.x, goal.y).is_water()) {
            continue;
        }
        const no::vector2<int> from{ shared.world.objects.objects[npc.instance_id].tile() };
        std::vector<no::vector2<int>> path;
        find_path(shared.world.grid, path, from, goal);
        walk(npc, path);
    }
}

void non_players::walk(npc_record& npc, const std::vector<no::vector2<int>>& path) {
    std::vector<no::vector2<int>> steps{ path };
    const no::vector2<int> from{ shared.world.objects.objects[npc.instance_id].tile() };
    // The start lies at the back of the path and is no step to take. If nothing else is left, the
    // character keeps the path it had and nobody is told.
    if (!steps.empty() && steps.back() == from) {
        steps.pop_back();
    }
    if (steps.empty()) {
        return;
    }
    npc.character->set_path(steps);
    shared.tell_about(npc.instance_id, to_client::object_path{ npc.instance_id, steps });
}

void non_players::died(npc_record& npc) {
    SERVER_VERBOSE("non-player character " << npc.instance_id << " died");
    shared.world.objects.remove_object(npc.instance_id);
    // The record stays in the list with -1 as its mark, so that wander can respawn it; the pointer
    // goes too, as its character has just been removed.
    npc.instance_id = -1;
    npc.character = nullptr;
    npc.fight = {};
    npc.respawn_at = shared.now() + respawn_delay;
}

// Back in its own slot when that is free, else in the first free one, whole and at home.
void non_players::respawn(npc_record& npc) {
    world_objects& objects{ shared.world.objects };
    // A copy is used because the slot may be overwritten below, while the saved bytes must keep
    // the home slot for later deaths and for the destructor.
    std::string bytes{ npc.saved };
    const game_object* home_slot{ objects.get_object(npc.home_slot) };
    if (home_slot && home_slot->instance_id != -1) {
        constexpr int32_t append{ -1 };
        // The second four bytes hold the slot that the object asks for. Writing -1 there asks for
        // a free one instead of the slot in use.
        std::memcpy(bytes.data() + sizeof(int32_t), &append, sizeof(append));
    }
    no::io_stream saved{ view_of(bytes) };
    npc.instance_id = objects.add_object_from_stream(saved);
    // When no place is found the character stays dead, and the next try comes after another full
    // delay.
    if (npc.instance_id == -1) {
        npc.respawn_at = shared.now() + respawn_delay;
        return;
    }
    // The character is a new one, possibly under a new id, so the pointer has to be looked up
    // again before anyone is told of it.
    npc.character = objects.find_character(npc.instance_id);
    npc.next_wander = shared.now() + wander_pause(shared);
    shared.sight.appeared(npc.instance_id);
    SERVER_VERBOSE("non-player character " << npc.instance_id << " is back");
}
