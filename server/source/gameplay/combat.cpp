/*
 * Fights run as a target id in each fighter's record, which attack sets for a player and a blow
 * sets for a hostile character that has none. Once a call, fight gives each fighter a turn in act,
 * which lets go, chases or swings, and a swing that takes the last life leads to die. Path
 * searches are rationed across the fighters, and the first one left waiting is remembered for the
 * next call. Apart from the fights, regenerate gives life back to those who have rested, and
 * closed frees the opponents of a client that leaves.
 */
#include "server/gameplay/combat.hpp"
#include "server/gameplay/non_players.hpp"
#include "server/gameplay/players.hpp"
#include "server/server_log.hpp"

#include "game/character.hpp"
#include "game/path_finding.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint64_t ticks_between_chases{ 30 };
// A chase is a path search: a tick takes a few, within what the walks left of the tick's search
// budget; the others wait for the next tick and then go first.
constexpr int chases_per_tick{ 8 };

int tiles_apart(no::vector2<int> a, no::vector2<int> b) {
    // A diagonal step counts as one, so (2, 3) and (3, 4) are 1 apart and close enough for a
    // swing.
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

int skill_of_weapon(const item_definition& weapon) {
    switch (weapon.equipment_kind) {
    case 2: return stat_index::axe;
    case 3: return stat_index::spear;
    default: return stat_index::melee;
    }
}

}

combat::combat(shared_world& shared, players& everyone, non_players& npcs) : shared{ shared }, everyone{ everyone }, npcs{ npcs } {
    auto& playing = shared.messages_in(client_phase::playing);
    // The client sends attack_target and then attack_start for the same character: the second
    // starts the attack, so that one attack is answered once.
    playing.on<to_server::attack_target>([](client_record&, const to_server::attack_target&) {});
    playing.on<to_server::attack_start>([this](client_record& client, const to_server::attack_start& message) { attack(client, message.instance_id); });
}

// The level that counts is that of the skill the held weapon uses: level 10 with a weapon gives
// 12, and with an empty hand 10.
int combat::attack_of(const character_object& character) {
    const item_instance weapon{ character.equipment.get(equipment_slot::main_hand) };
    const int skill{ skill_of_weapon(weapon.definition()) };
    return character.stats[skill].level + (weapon.is_empty() ? 0 : 2);
}

// The shield level is the base even with no shield held. A shield adds 3 and each of the four worn
// pieces 1, so level 2 in full gear gives 9.
int combat::defence_of(const character_object& character) {
    int defence{ character.stats[stat_index::shield].level };
    if (character.equipment.get(equipment_slot::off_hand).definition().equipment_kind == 4) {
        defence += 3;
    }
    for (const auto slot : { equipment_slot::body, equipment_slot::legs, equipment_slot::head, equipment_slot::feet }) {
        if (!character.equipment.get(slot).is_empty()) {
            defence++;
        }
    }
    return defence;
}

int combat::roll_damage(const character_object& attacker, const character_object& target) {
    const int attack{ attack_of(attacker) };
    // Each point of attack over defence is worth 5 in a hundred: attack 12 against defence 7 gives
    // 85. The clamp keeps a hopeless attack at 15 and leaves a miss possible at 95.
    const int chance{ std::clamp(60 + 5 * (attack - defence_of(target)), 15, 95) };
    if (shared.roll(100) >= chance) {
        return 0;
    }
    // Attack 12 gives 1 + 13 / 3 = 5 as the bound of the roll. The 1 added to the roll sets a hit
    // apart from the 0 of a miss, and the life left caps the damage, so life is not driven below
    // zero.
    const int most{ 1 + (attack + 1) / 3 };
    return std::min(1 + shared.roll(most), target.stats[stat_index::life].current);
}

// Accepting an attack only records the target; the walking and the blows come from later calls of
// fight. A refused attack leaves an earlier target as it was.
void combat::attack(client_record& client, int32_t target_id) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    if (player->fight.target == target_id) {
        return; // already at it
    }
    if (shared.player_at(target_id)) {
        shared.reject(client, "an attack on a player", "(instance " + std::to_string(target_id) + ")");
        return;
    }
    npc_record* npc{ shared.npc_at(target_id) };
    if (!npc) {
        shared.reject(client, "an attack on no character", "(instance " + std::to_string(target_id) + ")");
        return;
    }
    const auto& objects = shared.world.objects.objects;
    // The id comes from the client and is used as an index only now that npc_at has found a
    // character under it.
    if (tiles_apart(shared.object_of(*player).tile(), objects[target_id].tile()) > reach) {
        shared.reject(client, "an attack out of reach", "(instance " + std::to_string(target_id) + ")");
        return;
    }
    // A peaceful character is a normal thing to click on, so the player gets a message here
    // instead of a rejection.
    if (!npc->hostile) {
        shared.tell(*player, shared.world.objects.find_character(target_id)->name + " has no quarrel with you.");
        return;
    }
    player->fight.target = target_id;
    // Zero makes the first chase due at once, even if the player is still walking somewhere else.
    player->fight.next_chase_tick = 0; // fishing stops when the fishing part sees the fight
}

void combat::fight() {
    // The full count also tells act that no chase has been made yet in this tick.
    chases_left = chases_per_tick;
    fighters.clear();
    for (const auto& player : shared.players) {
        if (player && player->fight.target != -1) {
            fighters.push_back(player->instance_id);
        }
    }
    for (const auto& npc : shared.npcs) {
        if (npc.instance_id != -1 && npc.fight.target != -1) {
            fighters.push_back(npc.instance_id);
        }
    }
    // The first whose chase had to wait goes first now, those after it in their order behind it.
    if (const auto waited = std::find(fighters.begin(), fighters.end(), first_waiting); waited != fighters.end()) {
        // With fighters 3, 7, 12 and 20 and 12 waiting, the order becomes 12, 20, 3, 7. If the one
        // that waited is no longer fighting, the usual order stands.
        std::rotate(fighters.begin(), waited, fighters.end());
    }
    // Cleared before the turns begin, so that act can note the first one who has to wait this
    // time.
    first_waiting = -1;
    // Ids are kept instead of pointers, and each record is looked up again at its turn.
    for (const int32_t id : fighters) {
        // A death earlier in the tick may have ended this fight or this fighter.
        if (fighter_record* fight = shared.fighter_of(id); fight && fight->target != -1) {
            act(id, *fight);
        }
    }
}

void combat::act(int32_t attacker_id, fighter_record& fight) {
    const auto& objects = shared.world.objects.objects;
    npc_record* npc{ shared.npc_at(attacker_id) };
    // The target may have left the world since it was chosen; its tile must not be read below
    // before this check.
    if (!shared.character_at(fight.target)) {
        let_go(attacker_id);
        return;
    }
    const no::vector2<int> here{ objects[attacker_id].tile() };
    const no::vector2<int> there{ objects[fight.target].tile() };
    const int apart{ tiles_apart(here, there) };
    // A non-player gives up when the target is too far off or when it has itself strayed too far
    // from home, with its wander radius as extra room. A player has no home to keep to and is held
    // only to reach.
    if (npc ? (apart > give_up_at || tiles_apart(here, npc->home) > give_up_at + npc->wander_radius) : apart > reach) {
        let_go(attacker_id);
        return;
    }
    character_object* attacker{ shared.character_at(attacker_id) };
    if (apart > 1) {
        // Someone already walking keeps the path until the next chase tick; someone standing still
        // may search right away.
        const bool due{ attacker->path.empty() || shared.tick_count >= fight.next_chase_tick };
        if (!due) {
            return;
        }
        // The first chase of a tick goes ahead even with no search time left, so the queue moves
        // on however busy the tick is. Together with the rotation in fight, this gives those who
        // waited their turn.
        if (chases_left > 0 && (chases_left == chases_per_tick || shared.search_time_left())) {
            chases_left--;
            chase(attacker_id, fight, there);
        } else if (first_waiting == -1) {
            // Only the first to be put off is noted, since the rotation brings those behind it
            // forward too.
            first_waiting = attacker_id;
        }
        return;
    }
    // A fighter beside its target finishes its walk before it swings, and a swing that is not yet
    // due is simply tried again on a later tick.
    if (attacker->path.empty() && shared.now() >= fight.next_swing) {
        swing(attacker_id, fight);
    }
}

// The path toward the target, to the tile before it.
void combat::chase(int32_t attacker_id, fighter_record& fight, no::vector2<int> goal) {
    // This spacing holds only during a walk: if the search finds nothing and the fighter stands
    // still, act counts the next chase as due at once.
    fight.next_chase_tick = shared.tick_count + ticks_between_chases;
    const no::vector2<int> from{ shared.world.objects.objects[attacker_id].tile() };
    std::vector<no::vector2<int>> path;
    find_path(shared.world.grid, path, from, goal);
    // Paths run backwards, with the goal in front and the start at the back. A path (4, 1), (3,
    // 1), (2, 1), (1, 1) loses both ends, so the walk is (2, 1) and then (3, 1), beside the
    // target.
    if (!path.empty() && path.front() == goal) {
        path.erase(path.begin());
    }
    if (!path.empty() && path.back() == from) {
        path.pop_back();
    }
    if (path.empty()) {
        return;
    }
    // A non-player's walk sets the path and announces it by itself; a player's needs the three
    // steps below.
    if (npc_record* npc = shared.npc_at(attacker_id)) {
        npcs.walk(*npc, path);
        return;
    }
    player_record& player{ *shared.player_at(attacker_id) };
    player.character->set_path(path);
    // The front of the path is the last tile walked to, so the player's target is where the walk
    // ends.
    player.target = path.front();
    shared.tell_about(attacker_id, to_client::object_path{ attacker_id, path });
}

void combat::swing(int32_t attacker_id, fighter_record& fight) {
    const int32_t target_id{ fight.target };
    auto& objects = shared.world.objects.objects;
    character_object& attacker{ *shared.character_at(attacker_id) };
    character_object& target{ *shared.character_at(target_id) };
    // Rolled once, so the server's characters and the clients are given the same number.
    const int damage{ roll_damage(attacker, target) };
    shared.sight.introduce_each_other(attacker_id, target_id);
    apply_combat_hit(objects[attacker_id], attacker, objects[target_id], target, damage);
    shared.tell_about(target_id, to_client::combat_hit{ attacker_id, target_id, damage });
    const auto now = shared.now();
    fight.next_swing = now + swing_interval;
    // A miss counts as combat too: both sides have their rest before regeneration start over,
    // whatever the damage.
    fight.last_combat = now;
    fighter_record& defender{ *shared.fighter_of(target_id) };
    defender.last_combat = now;
    for (const int32_t id : { attacker_id, target_id }) {
        if (auto* player = shared.player_at(id)) {
            player->dirty = true;
        }
    }
    // A goblin answers: its first swing comes half a rhythm after the blow it took.
    if (npc_record* npc = shared.npc_at(target_id); npc && npc->hostile && npc->fight.target == -1) {
        // Only one without a target turns on its attacker; one already in a fight keeps its
        // opponent when a second attacker joins in.
        npc->fight.target = attacker_id;
        npc->fight.next_swing = now + swing_interval / 2;
        npc->fight.next_chase_tick = 0;
    }
    // Death comes last because it ends the fights on both sides, including the answer just set up
    // for a target that this blow killed.
    if (target.stats[stat_index::life].current < 1) {
        die(target_id);
    }
}

// Whoever fought the dead lets go; a goblin goes, a player comes back at the spawn.
void combat::die(int32_t instance_id) {
    // Players merely lose the target and stay where they are, while non-players go through let_go,
    // which also sends them home.
    for (auto& player : shared.players) {
        if (player && player->fight.target == instance_id) {
            player->fight.target = -1;
        }
    }
    for (auto& npc : shared.npcs) {
        if (npc.instance_id != -1 && npc.fight.target == instance_id) {
            let_go(npc.instance_id);
        }
    }
    // Every client that knows the character hears that it is gone: the removal at 0 hitpoints is
    // each client's own reckoning from the hits it applied, which a client that counted the life
    // differently never reaches. A dead player's own client takes its character anew instead, and
    // the clients around the spawn see it appear there.
    player_record* dead_player{ shared.player_at(instance_id) };
    // This must come before the object is removed or moved to the spawn, while the id still stands
    // for the character at the place of its death.
    shared.sight.disappeared(instance_id);
    if (npc_record* npc = shared.npc_at(instance_id)) {
        npcs.died(*npc);
        return;
    }
    player_record& player{ *dead_player };
    SERVER_LOG(player.character->name << " died; back at the spawn");
    // Whatever the player was busy with ends here: the fight, a cast under way or waiting, and the
    // conversation.
    player.fight = {};
    player.fishing = false;
    player.cast_pending = false;
    player.dialogue.reset();
    character_object& character{ *player.character };
    // Left in place, the old path would lead the character off from the spawn along steps meant
    // for somewhere else.
    character.path.clear();
    character.stats[stat_index::life].current = character.stats[stat_index::life].level;
    game_object& object{ shared.object_of(player) };
    object.position = tile_center(spawn_tile);
    object.position.y = shared.world.grid.ground_height(spawn_tile.x, spawn_tile.y);
    player.target = spawn_tile;
    player.dirty = true;
    everyone.reappear(player, true, false);
    shared.sight.appeared(player.instance_id);
}

// The opponents are found through the instance id in the client's record, so this has to run while
// that record still exists and still holds the id.
void combat::closed(int connection) {
    const client_record* client{ shared.find_client(connection) };
    if (!client || client->instance_id == -1) {
        return;
    }
    const int32_t gone{ client->instance_id };
    for (auto& player : shared.players) {
        if (player && player->fight.target == gone) {
            player->fight.target = -1;
        }
    }
    for (auto& npc : shared.npcs) {
        if (npc.instance_id != -1 && npc.fight.target == gone) {
            let_go(npc.instance_id);
        }
    }
}

// Ends one fighter's own fight and leaves its opponent's alone. An id with no fighter behind it is
// ignored, so callers need not check first.
void combat::let_go(int32_t instance_id) {
    fighter_record* fight{ shared.fighter_of(instance_id) };
    if (!fight) {
        return;
    }
    fight->target = -1;
    if (npc_record* npc = shared.npc_at(instance_id)) {
        std::vector<no::vector2<int>> path;
        find_path(shared.world.grid, path, shared.world.objects.objects[instance_id].tile(), npc->home);
        // One already at home, or with no way there, yields no steps, and walk then changes
        // nothing.
        npcs.walk(*npc, path);
    }
}

void combat::regenerate() {
    const auto now = shared.now();
    // This both tests and books the rest: a true result has already restarted the regeneration
    // interval, so the caller must give the point of life.
    const auto rested = [&](fighter_record& fight, const character_object& character) {
        const character_stat& life{ character.stats[stat_index::life] };
        if (fight.target != -1 || !character.path.empty() || life.current >= life.level || now - fight.last_combat < regeneration_delay ||
            now - fight.last_regeneration < regeneration_interval) {
            return false;
        }
        fight.last_regeneration = now;
        return true;
    };
    for (auto& player : shared.players) {
        // The rest is asked for last, as an earlier call would use up the interval of a player who
        // is fishing, talking or trading and gets no life.
        if (player && !player->fishing && !player->dialogue && player->trade.partner == -1 && rested(player->fight, *player->character)) {
            player->character->stats[stat_index::life].change_current(1);
            player->dirty = true;
            everyone.reappear(*player);
        }
    }
    for (auto& npc : shared.npcs) {
        if (npc.instance_id == -1) {
            continue;
        }
        character_object& character{ *npc.character };
        if (rested(npc.fight, character)) {
            character.stats[stat_index::life].change_current(1);
            shared.tell_about(npc.instance_id, to_client::character_added::view{ character, shared.world.objects.objects[npc.instance_id] });
        }
    }
}
