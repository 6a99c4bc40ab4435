/*
 * Conversations are run by the server as script trees, one at a time in a player's record. One
 * begins when the player is near an object that carries the script, and goes on only through
 * choices the tree has offered. After each step settle marks the player for saving, deals with a
 * move the script made and drops a tree that has ended.
 */
#include "server/gameplay/dialogue.hpp"
#include "server/gameplay/players.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"
#include "game/script.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <cstdlib>

dialogue::dialogue(shared_world& shared, players& everyone) : shared{ shared }, everyone{ everyone } {
    auto& playing = shared.messages_in(client_phase::playing);
    playing.on<to_server::start_script>([this](client_record& client, const to_server::start_script& message) { start(client, message.script_id); });
    playing.on<to_server::choose_dialogue_option>([this](client_record& client, const to_server::choose_dialogue_option& message) {
        choose(client, message.node_id);
    });
}

void dialogue::start(client_record& client, int32_t script_id) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    const std::string which{ "(script " + std::to_string(script_id) + ")" };
    if (player->trade.partner != -1) {
        shared.reject(client, "start_script while trading", which);
        return;
    }
    const no::vector2<int> here{ shared.object_of(*player).tile() };
    // The distance is checked on each axis, so the area is a square around the player. Any object
    // with this script will do, as the message names the script and not the object.
    const bool near{ script_id >= 0 && std::any_of(shared.world.objects.objects.begin(), shared.world.objects.objects.end(), [&](const game_object& object) {
        const no::vector2<int> there{ object.tile() };
        return object.instance_id != -1 && object.definition().script_id == script_id && std::abs(there.x - here.x) <= talking_distance &&
               std::abs(there.y - here.y) <= talking_distance;
    }) };
    if (!near) {
        shared.reject(client, "start_script with no such script within talking distance", which);
        return;
    }
    // The turn is taken after the cheap checks and before the loading, so a refused request does
    // not use it up.
    if (!shared.take_costly_turn(client, *player, "start_script")) {
        return;
    }
    auto tree = std::make_shared<script_tree>();
    tree->load(script_id);
    // A load that fails shows only in the id, which is then -1; a conversation the player already
    // had is still untouched here.
    if (tree->id == -1) {
        shared.reject(client, "start_script of a script that does not load", which);
        return;
    }
    // The player's variables and quests are handed over before the tree starts, so that its first
    // nodes can already use them.
    tree->lend(make_script_player(shared.world, player->instance_id, player->variables, player->quests));
    player->dialogue = tree;
    // Kept from before the script runs, because settle learns of a warp only by comparing
    // positions.
    const no::vector3<float> before{ shared.object_of(*player).position };
    tree->start();
    settle(*player, before);
}

void dialogue::choose(client_record& client, int32_t node_id) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    if (!player->dialogue) {
        shared.reject(client, "choose_dialogue_option outside a dialogue", "(node " + std::to_string(node_id) + ")");
        return;
    }
    const auto& offered = player->dialogue->offered_choices();
    // The tree decides what may be chosen, not the client: a node that exists but is not on offer
    // now is refused, and so is -1.
    const bool is_offered{ node_id != -1 && std::any_of(offered.begin(), offered.end(), [node_id](const choice_entry& choice) { return choice.node_id == node_id; }) };
    if (!is_offered) {
        shared.reject(client, "choose_dialogue_option of a node that is not a choice shown", "(node " + std::to_string(node_id) + ")");
        return;
    }
    const std::shared_ptr<script_tree> tree{ player->dialogue }; // the player's record may drop it
    const no::vector3<float> before{ shared.object_of(*player).position };
    tree->select_choice(node_id);
    settle(*player, before);
}

void dialogue::settle(player_record& player, no::vector3<float> position_before) {
    // Any step may have changed the player's variables or quests, so the record is marked without
    // looking for a difference.
    player.dirty = true;
    const game_object& object{ shared.object_of(player) };
    // Height alone does not count: going from (10, 2, 10) to (10, 3, 10) is no warp, but a change
    // in x or z is.
    if (object.position.x != position_before.x || object.position.z != position_before.z) {
        // The player's own client ran the same warp; the others see the character at its new place.
        player.character->path.clear();
        // The walk, the fight and the waiting cast belonged to the old place; a kept target tile
        // would no longer match where the player stands.
        player.target = object.tile();
        player.fight.target = -1;
        player.cast_pending = false;
        everyone.reappear(player, false, true);
    }
    // Done after the warp, so that a script whose last act is to move the player still has its
    // move passed on.
    if (player.dialogue && player.dialogue->current == -1) {
        player.dialogue.reset();
    }
}
