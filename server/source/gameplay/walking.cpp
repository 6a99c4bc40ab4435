/*
 * Turns walk requests into paths and moves the world's objects. A request is checked at once, but
 * the path search waits in a queue that search works through, limited per player by ticks and
 * overall by the time left. move then updates the objects and marks the players whose tile changed
 * as dirty, so that they get saved.
 */
#include "server/gameplay/walking.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"
#include "game/path_finding.hpp"
#include "game/world.hpp"

#include <chrono>
#include <vector>

namespace {

constexpr uint64_t ticks_between_searches{ 3 }; // one path search per player every 50 ms at most

}

walking::walking(shared_world& shared) : shared{ shared } {
    shared.messages_in(client_phase::playing).on<to_server::walk_to_tile>([this](client_record& client, const to_server::walk_to_tile& message) {
        walk(client, message.tile);
    });
}

void walking::walk(client_record& client, no::vector2<int> target) {
    auto* player = shared.player_of(client);
    if (!player) {
        return;
    }
    const chunk_grid& grid{ shared.world.grid };
    if (grid.is_out_of_bounds(target.x, target.y) || grid.tile_at(target.x, target.y).is_solid()) {
        shared.reject(client, "walk_to_tile to a tile outside the world or solid", "(" + std::to_string(target.x) + ", " + std::to_string(target.y) + ")");
        return;
    }
    // A walk ends the player's own fight, fishing and conversation (a goblin that fights it may
    // follow; the client closes its dialogue box when it sends the walk).
    player->fight.target = -1;
    player->cast_pending = false;
    player->dialogue.reset();
    // The search waits for the tick's walk step; a newer click replaces a waiting one.
    player->requested_walk = target;
    // walk_queued keeps a player to one entry in the queue. Three clicks before the search lead to
    // one search, for the last target.
    if (!player->walk_queued) {
        player->walk_queued = true;
        queue.push_back(player->instance_id);
    }
}

void walking::search() {
    // The number of turns is fixed at the start. Entries put back below are therefore not seen
    // again in the same call, and the loop ends even if every player has to wait.
    for (std::size_t turns{ queue.size() }; turns > 0; turns--) {
        const int32_t instance_id{ queue.front() };
        queue.pop_front();
        player_record* player{ shared.player_at(instance_id) };
        if (!player || !player->walk_queued) {
            continue; // left, or a stale entry of a slot used again
        }
        if (shared.tick_count < player->next_search_tick) {
            queue.push_back(instance_id);
            continue;
        }
        player->walk_queued = false;
        // After a search at tick 100 the next one can run at tick 103.
        player->next_search_tick = shared.tick_count + ticks_between_searches;
        start(*player);
        // Asked after the search, so each call serves at least one player who is due, even when
        // time is short. The others stay queued in order.
        if (!shared.search_time_left()) {
            break;
        }
    }
}

void walking::start(player_record& player) {
    const no::vector2<int> from{ shared.object_of(player).tile() };
    const no::vector2<int> target{ player.requested_walk };
    std::vector<no::vector2<int>> path;
    find_path(shared.world.grid, path, from, target);
    // The tile the player already stands on is not a step to walk, so it is taken off the end of
    // the path.
    if (!path.empty() && path.back().x == from.x && path.back().y == from.y) {
        path.pop_back();
    }
    // Also the case when the target is the player's own tile. The character's earlier path and
    // player.target stay as they were.
    if (path.empty()) {
        SERVER_VERBOSE(player.character->name << ": no path from (" << from.x << ", " << from.y << ") to (" << target.x << ", " << target.y << ")");
        return;
    }
    player.character->set_path(path);
    player.target = target;
    shared.tell_about(player.instance_id, to_client::move_object_to{ target, player.instance_id });
}

void walking::move() {
    auto& before = tiles_before;
    before.resize(shared.players.size());
    for (std::size_t slot{ 0 }; slot < shared.players.size(); slot++) {
        // Dirty players are left out, as they will be saved anyway. Their entry in before may be
        // old, so the second loop has to skip them too.
        if (const auto& player = shared.players[slot]; player && !player->dirty) {
            before[slot] = shared.object_of(*player).tile();
        }
    }
    // Must stay between the two loops, which compare the tiles before and after it.
    shared.world.objects.update();
    for (std::size_t slot{ 0 }; slot < shared.players.size(); slot++) {
        auto& player = shared.players[slot];
        if (!player || player->dirty) {
            continue;
        }
        const no::vector2<int> after{ shared.object_of(*player).tile() };
        if (after.x != before[slot].x || after.y != before[slot].y) {
            player->dirty = true;
        }
    }
}
