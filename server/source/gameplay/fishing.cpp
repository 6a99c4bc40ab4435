/*
 * Fishing goes through two states in the player's record: a cast that is waiting, and fishing
 * itself. A cast message is checked and, if needed, turned into a walk to the shore; update then
 * starts the fishing once the player stands beside the water. From there update hands out a trout
 * at each interval, or stops when something gets in the way. Since update looks at the conditions
 * afresh on each call, other parts end the fishing just by changing the player's state.
 */
#include "server/gameplay/fishing.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"
#include "game/path_finding.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

int tiles_apart(no::vector2<int> a, no::vector2<int> b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

}

fishing::fishing(shared_world& shared) : shared{ shared } {
    shared.messages_in(client_phase::playing).on<to_server::cast_fishing_rod>([this](client_record& client, const to_server::cast_fishing_rod& message) {
        cast(client, message.tile);
    });
}

bool fishing::is_fishing_water(no::vector2<int> tile) const {
    const chunk_grid& grid{ shared.world.grid };
    // The bounds come first because the tile comes straight from the client and tile_at must not
    // be asked for one outside the grid.
    if (grid.is_out_of_bounds(tile.x, tile.y) || !grid.tile_at(tile.x, tile.y).is_water()) {
        return false;
    }
    for (const auto& object : shared.world.objects.objects) {
        // A spot serves the water around it: one at (10, 10) covers the water tiles from (9, 9) to
        // (11, 11).
        if (object.instance_id != -1 && object.definition_id == fishing_spot && tiles_apart(object.tile(), tile) <= 1) {
            return true;
        }
    }
    return false;
}

// An empty text means that nothing is in the way. Both cast and update ask here, so putting the
// rod away or filling the inventory also ends fishing that has begun.
std::string fishing::hindrance(const player_record& player) const {
    const character_object& character{ *player.character };
    if (character.equipment.get(equipment_slot::main_hand).definition_id != fishing_rod) {
        return "You need a fishing rod in your hand to fish.";
    }
    if (!character.inventory.can_add({ trout, 1 })) {
        return "Your inventory is too full to hold any fish.";
    }
    return {};
}

void fishing::cast(client_record& client, no::vector2<int> tile) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    const std::string where{ "(" + std::to_string(tile.x) + ", " + std::to_string(tile.y) + ")" };
    if (!is_fishing_water(tile)) {
        shared.reject(client, "cast_fishing_rod at no fishing water", where);
        return;
    }
    const no::vector2<int> here{ shared.object_of(*player).tile() };
    if (tiles_apart(here, tile) > reach) {
        shared.reject(client, "cast_fishing_rod out of reach", where);
        return;
    }
    if (const std::string reason{ hindrance(*player) }; !reason.empty()) {
        shared.tell(*player, reason);
        return;
    }
    // The old fishing is stopped before the new tile is stored, because stop names the tile in its
    // message.
    if (player->fishing) {
        stop(*player);
    }
    player->fight.target = -1;
    player->fishing_tile = tile;
    // Only a wish so far: update turns it into fishing on arrival, or drops it.
    player->cast_pending = true;
    if (tiles_apart(here, tile) <= 1 && player->character->path.empty()) {
        return; // starts in this tick's update
    }
    // Only a cast that needs a path search costs a turn. When the turn is refused, the wish is
    // withdrawn with it.
    if (!shared.take_costly_turn(client, *player, "cast_fishing_rod")) {
        player->cast_pending = false;
        return;
    }
    // The nearest dry, walkable tile beside the water, then the walk there.
    no::vector2<int> shore{ -1, -1 };
    // The nine tiles around and including the cast tile are tried. The water check rules out the
    // cast tile itself, and of equally near tiles the first one found stays.
    for (int dy{ -1 }; dy <= 1; dy++) {
        for (int dx{ -1 }; dx <= 1; dx++) {
            const no::vector2<int> beside{ tile.x + dx, tile.y + dy };
            if (shared.is_walkable(beside) && !shared.world.grid.tile_at(beside.x, beside.y).is_water() &&
                (shore.x == -1 || tile_distance(beside, here) < tile_distance(shore, here))) {
                shore = beside;
            }
        }
    }
    std::vector<no::vector2<int>> path;
    if (shore.x != -1) {
        find_path(shared.world.grid, path, here, shore);
    }
    if (!path.empty() && path.back() == here) {
        path.pop_back();
    }
    // The front of the path is where it ends, so a path that does not lead to the chosen tile
    // counts as no way there.
    if (path.empty() || path.front() != shore) {
        player->cast_pending = false;
        shared.reject(client, "cast_fishing_rod at water it cannot walk to", where);
        return;
    }
    player->character->set_path(path);
    player->target = shore;
    shared.tell_about(player->instance_id, to_client::object_path{ player->instance_id, path });
}

// The first fish takes a full interval. The character gets its tile before the listeners are told,
// so they can read where the line went.
void fishing::start(player_record& player) {
    player.cast_pending = false;
    player.fishing = true;
    player.next_catch = shared.now() + catch_interval;
    player.character->fishing_tile = player.fishing_tile;
    player.character->fishing_start_listeners.emit();
    shared.tell_about(player.instance_id, to_client::fishing_started{ player.instance_id, player.fishing_tile });
}

void fishing::stop(player_record& player) {
    player.fishing = false;
    player.character->fishing_stop_listeners.emit();
    shared.tell_about(player.instance_id, to_client::fishing_update{ player.instance_id, player.fishing_tile, true });
}

void fishing::update() {
    const auto now = shared.now();
    for (auto& slot : shared.players) {
        if (!slot || (!slot->fishing && !slot->cast_pending)) {
            continue;
        }
        player_record& player{ *slot };
        const bool walking{ !player.character->path.empty() };
        const bool beside{ tiles_apart(shared.object_of(player).tile(), player.fishing_tile) <= 1 };
        const std::string reason{ hindrance(player) };
        if (player.cast_pending) {
            // On the way to the shore nothing is judged yet; rod, room and distance are checked on
            // arrival.
            if (walking) {
                continue;
            }
            // A walk that ended elsewhere or a fight drops the cast without a word, while a
            // missing rod or a full inventory is explained to the player.
            if (!beside || player.fight.target != -1 || !reason.empty()) {
                player.cast_pending = false;
                if (!reason.empty()) {
                    shared.tell(player, reason);
                }
                continue;
            }
            start(player);
            continue;
        }
        // Stopping also skips the catch, so a fish that was due in this same tick is not given.
        if (walking || !beside || player.fight.target != -1 || !reason.empty() || player.trade.partner != -1) {
            stop(player);
            continue;
        }
        if (now >= player.next_catch) {
            // There is room for the trout, since hindrance has just checked it in this same pass.
            item_instance catch_{ trout, 1 };
            player.character->catch_fish(catch_);
            player.dirty = true;
            // Counted from now and not from the time it was due, so a late tick gives one fish and
            // not several to catch up.
            player.next_catch = now + catch_interval;
            // The fish is already in the inventory by now; without a client only the message is
            // left out.
            if (auto* client = shared.find_client(player.connection)) {
                client->send(to_client::fish_caught{ { trout, 1 } });
            }
        }
    }
}
