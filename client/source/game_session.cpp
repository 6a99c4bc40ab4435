/*
 * Keeps the client's copy of the game world in step with the server. Packets enter through
 * receive() and reach the handlers registered by listen(); those that take a placement, a tile or
 * a single item check it before they change the world or tell listeners. The player's actions
 * leave through send_message(), and eating and changing equipment are also applied locally at
 * once. update() advances the world, keeps the loaded chunks around the player and ages the damage
 * numbers. The session touches no socket: packets leave through the function given to the
 * constructor.
 */
#include "client/game_session.hpp"
#include "game/item.hpp"
#include "game/object.hpp"
#include "no/debug.hpp"

#include <algorithm>
#include <cmath>

// The upper bound is exclusive, so the last valid coordinate is max_tile_coordinate - 1. The (-1,
// -1) that player_tile() returns for "no player" is not valid here.
bool is_valid_tile(no::vector2<int> tile) {
    return tile.x >= 0 && tile.y >= 0 && tile.x < max_tile_coordinate && tile.y < max_tile_coordinate;
}

namespace {

bool is_finite(no::vector3<float> vector) {
    return std::isfinite(vector.x) && std::isfinite(vector.y) && std::isfinite(vector.z);
}

// A transform a peer may place an object with: finite, and on the world's tiles.
bool is_valid_placement(const game_object& object) {
    // Rotation and scale have no range test, so this is their only check. Of the position, x and z
    // are also bounded below, while y may be any finite number.
    if (!is_finite(object.position) || !is_finite(object.rotation) || !is_finite(object.scale)) {
        return false;
    }
    constexpr float limit{ static_cast<float>(max_tile_coordinate) };
    return object.position.x >= 0.0f && object.position.z >= 0.0f && object.position.x < limit && object.position.z < limit;
}

// An item of a known definition with something in the stack.
bool is_valid_item(const item_instance& item) {
    return item.definition_id >= 0 && item.definition_id < item_definition_count() && item.stack > 0;
}

}

bool damage_number::step() {
    // Each call advances one phase, and a phase starts once the one before has reached 1. From
    // zero that is roughly 25 calls hidden, 50 rising, 25 held and 34 fading. The call that ends
    // the fade returns true, which tells update() to drop the number.
    if (delay < 1.0f) {
        alpha = 0.0f;
        delay += 0.04f;
    } else if (rise < 1.0f) {
        rise += 0.02f;
        alpha = std::min(rise, 1.0f); // the last rising step ends a little past 1
    } else if (hold < 1.0f) {
        alpha = 1.0f;
        hold += 0.04f;
    } else if (fade < 1.0f) {
        fade += 0.03f;
        alpha = 1.0f - fade;
    }
    return fade >= 1.0f;
}

float damage_number::lift() const {
    // Moves only while rising and fading: 16 units by the end of the rise (0.5 * 32), the same
    // through the hold, then 32 more during the fade. With rise 1 and fade 0.5 the lift is 32.
    return (rise * 0.5f + fade) * 32.0f;
}

// Inside this body the name send means the parameter, which has already been moved from. Code
// added here that has to send must use send_message() or this->send.
game_session::game_session(send_function send, const std::string& world_name) : send{ std::move(send) } {
    world.name = world_name;
    world.objects.load();
    world.grid.load_window(0, 0);
    listen(handlers);
}

game_session::~game_session() = default;

// The handlers capture this, so the dispatcher passed in must not dispatch after the session is
// gone, and the session must stay at its address.
void game_session::listen(message_dispatcher<>& messages) {
    messages.on<to_client::own_character>([this](const to_client::own_character& message) { own_character(message); });
    messages.on<to_client::character_added>([this](const to_client::character_added& message) { character_added(message); });
    messages.on<to_client::object_removed>([this](const to_client::object_removed& message) { object_removed(message); });
    messages.on<to_client::move_object_to>([this](const to_client::move_object_to& message) { move_object_to(message); });
    messages.on<to_client::chat_line>([this](const to_client::chat_line& message) { chat_listeners.emit(chat_notice{ message.sender, message.text }); });
    messages.on<to_client::combat_hit>([this](const to_client::combat_hit& message) { combat_hit(message); });
    messages.on<to_client::character_equipped>([this](const to_client::character_equipped& message) { character_equipped(message); });
    messages.on<to_client::object_path>([this](const to_client::object_path& message) { object_path(message); });
    messages.on<to_client::trade_requested>([this](const to_client::trade_requested& message) { trade_requested(message); });
    messages.on<to_client::trade_item_added>([this](const to_client::trade_item_added& message) {
        if (is_valid_item(message.item)) {
            trade_item_listeners.emit(message.item);
        } else {
            WARNING("Refused a trade offer of item " << message.item.definition_id << " x " << message.item.stack);
        }
    });
    messages.on<to_client::trade_item_removed>([this](const to_client::trade_item_removed& message) {
        // A slot outside the inventory's columns and rows is dropped without a log entry, so
        // listeners can rely on the slot being inside the grid.
        if (message.slot.x >= 0 && message.slot.y >= 0 && message.slot.x < inventory_container::columns &&
            message.slot.y < inventory_container::rows) {
            trade_removed_listeners.emit(message.slot);
        }
    });
    messages.on<to_client::trade_partner_accepted>([this](const to_client::trade_partner_accepted& message) {
        // Any answer ends the pending request, a refusal included. Left set, it would make the
        // partner's next request open a trade instead of announcing it in the chat.
        pending_trade_partner = -1;
        trade_accepted_listeners.emit(message.accepted);
    });
    messages.on<to_client::trade_cancelled>([this](const to_client::trade_cancelled& message) {
        pending_trade_partner = -1;
        trade_closed_listeners.emit(message.instance_id);
    });
    messages.on<to_client::fishing_started>([this](const to_client::fishing_started& message) { fishing_started(message); });
    messages.on<to_client::fishing_update>([this](const to_client::fishing_update& message) { fishing_update(message); });
    messages.on<to_client::fish_caught>([this](const to_client::fish_caught& message) { fish_caught(message); });
    messages.on<to_client::object_rotation>([this](const to_client::object_rotation& message) { object_rotation(message); });
}

bool game_session::receive(const no::io_stream& payload) {
    return handlers.dispatch(payload);
}

game_object* game_session::player_object() {
    // The id is -1 until own_character() has accepted a player.
    return world.player_object_id == -1 ? nullptr : world.objects.get_object(world.player_object_id);
}

character_object* game_session::player_character() {
    return world.player_object_id == -1 ? nullptr : world.objects.find_character(world.player_object_id);
}

no::vector2<int> game_session::player_tile() {
    const game_object* object{ player_object() };
    // combat_hit() can remove the player's object while player_object_id keeps its value, so
    // finding an object is not enough: an instance id of -1 also means there is no player to
    // locate.
    if (!object || object->instance_id == -1) {
        return { -1, -1 };
    }
    return object->tile();
}

// Returns whether the window of loaded chunks moved, judged by comparing the first chunk's
// coordinates before and after the shift. Without a player the window stays where it is.
bool game_session::update() {
    world.update();
    bool moved{ false };
    if (const no::vector2<int> tile{ player_tile() }; tile.x != -1) {
        const int old_x{ world.grid.chunks[0].x };
        const int old_y{ world.grid.chunks[0].y };
        world.grid.shift_to(tile.x, tile.y);
        moved = old_x != world.grid.chunks[0].x || old_y != world.grid.chunks[0].y;
    }
    for (auto number = damage_numbers.begin(); number != damage_numbers.end();) {
        if (number->step()) {
            // erase() destroys the element, so the listeners are given a copy. They run after the
            // removal and find the list without it, and the iterator already stands on the next
            // number.
            const damage_number gone{ *number };
            number = damage_numbers.erase(number);
            damage_removed_listeners.emit(gone);
        } else {
            ++number;
        }
    }
    return moved;
}

template<typename Message>
void game_session::send_message(const Message& message) {
    // With an empty send function the message is dropped, and the local effects of the action
    // still happen.
    if (send) {
        send(make_packet(message));
    }
}

void game_session::walk_to(no::vector2<int> tile) {
    send_message(to_server::walk_to_tile{ tile });
}

// The dialogue listeners are told at once, without waiting for an answer from the server.
void game_session::start_script(int32_t script_id) {
    send_message(to_server::start_script{ script_id });
    dialogue_listeners.emit(script_id);
}

void game_session::choose_dialogue_option(int32_t node_id) {
    send_message(to_server::choose_dialogue_option{ node_id });
}

void game_session::chat(const std::string& text) {
    // Longer text is cut to max_text_size bytes and still sent, not refused.
    send_message(to_server::chat{ text.substr(0, to_server::chat::max_text_size) });
}

// Changes nothing locally: life and damage numbers change when the server's combat_hit arrives.
void game_session::attack(int32_t instance_id) {
    send_message(to_server::attack_target{ instance_id });
    send_message(to_server::attack_start{ instance_id });
}

void game_session::request_trade(int32_t instance_id) {
    // Remembered so that trade_requested() can tell the partner's answer from a new request. There
    // is one pending partner, so asking a second player replaces the first.
    pending_trade_partner = instance_id;
    send_message(to_server::trade_request{ instance_id });
}

void game_session::cast_fishing_rod(no::vector2<int> tile) {
    send_message(to_server::cast_fishing_rod{ tile });
}

// The player's own character is changed first, so the effect shows without a round trip. The
// message goes out even when there is no player character to change. equip() and unequip() work
// the same way.
void game_session::eat(int x, int y) {
    if (character_object* player{ player_character() }) {
        player->eat(x, y);
    }
    send_message(to_server::eat_item{ { x, y } });
}

void game_session::equip(int x, int y) {
    if (character_object* player{ player_character() }) {
        player->equip_from_inventory(x, y);
    }
    send_message(to_server::equip_item{ { x, y } });
}

void game_session::unequip(equipment_slot slot) {
    if (character_object* player{ player_character() }) {
        player->unequip(slot);
    }
    // The slot travels as its enumerator's number, so reordering equipment_slot changes what the
    // server is told.
    send_message(to_server::unequip_item{ static_cast<int32_t>(slot) });
}

void game_session::offer_trade_item(item_instance item) {
    MESSAGE("Offered " << item.stack << " x " << item.definition().name);
    send_message(to_server::trade_offer_item{ item });
}

void game_session::take_back_trade_item(no::vector2<int> slot) {
    send_message(to_server::trade_remove_item{ slot });
}

void game_session::answer_trade(bool accept) {
    MESSAGE((accept ? "Accepted the trade" : "Cancelled the trade"));
    send_message(to_server::trade_answer{ accept });
}

// Answered from the local definition, with no message to the server. An unknown object, or one
// without examine text, produces nothing.
void game_session::examine(int32_t instance_id) {
    if (const game_object* object{ world.objects.get_object(instance_id) }; object && object->instance_id != -1) {
        const std::string& text{ object->definition().examine_text };
        if (!text.empty()) {
            chat_listeners.emit(chat_notice{ "", text });
        }
    }
}

// ---- server messages ----

int32_t game_session::add_character_from(const character_object& character, const game_object& object) {
    // Every refusal in this function returns -1, so own_character() and character_added() need a
    // single test. The checks that need only the message come first, before the world is touched.
    if (!is_valid_placement(object)) {
        WARNING("Refused character " << object.instance_id << ": its placement is not on the world");
        return -1;
    }
    // An instance id of -1 marks an absent object throughout this session, so a negative id must
    // not reach the world. Ids too large are refused by add_object_from_stream() below.
    if (object.instance_id < 0) {
        WARNING("Refused a character without an instance id");
        return -1;
    }
    // The world adds objects from their file encoding, so the message's records take that road too.
    no::io_stream records;
    object.write(records);
    character.write(records);
    const int32_t slot{ world.objects.add_object_from_stream(records) };
    if (slot == -1) {
        WARNING("Refused character " << object.instance_id << ": instance id out of range");
        return -1;
    }
    character_object* added{ world.objects.find_character(slot) };
    if (!added) {
        // The definition is no character: the record would be an object without its state.
        WARNING("Refused character " << slot << ": definition " << object.definition_id << " is no character");
        // The object is already in the world at this point, so refusing it means taking it out
        // again.
        world.objects.remove_object(slot);
        return -1;
    }
    added->running = true;
    return slot;
}

void game_session::own_character(const to_client::own_character& message) {
    // The old player's id is kept for the cleanup below. The new character is added before the old
    // one goes, so a message refused for its placement or its id leaves the current player in
    // place.
    const int32_t previous{ world.player_object_id };
    const int32_t slot{ add_character_from(message.character, message.object) };
    if (slot == -1) {
        return;
    }
    // With the same id the new record already sits in the old one's slot, and removing it would
    // delete the player who just arrived. Going from 4 to 7 removes 4; going from 4 to 4 removes
    // nothing.
    if (previous != -1 && previous != slot) {
        world.objects.remove_object(previous);
    }
    world.player_object_id = slot;
    if (game_object* object{ world.objects.get_object(slot) }) {
        object->pickable = false;
        const no::vector2<int> tile{ object->tile() };
        // Shifted here and not left to the next update(), so the chunks around the player are in
        // place when the listeners run.
        world.grid.shift_to(tile.x, tile.y);
    }
    variables = message.variables;
    quests = message.quests;
    MESSAGE("The player arrived as instance " << slot);
    // Emitted last, so listeners find the player's id, variables and quests already set.
    player_listeners.emit(slot);
}

void game_session::character_added(const to_client::character_added& message) {
    // The test against -1 matters before the player has arrived: a message with id -1 would
    // otherwise match and be logged as the local player. It goes on to add_character_from()
    // instead, which refuses it for having no instance id.
    if (message.object.instance_id == world.player_object_id && world.player_object_id != -1) {
        WARNING("Refused character " << message.object.instance_id << ": that is the local player");
        return;
    }
    if (const int32_t slot{ add_character_from(message.character, message.object) }; slot != -1) {
        MESSAGE(message.character.name << " entered as instance " << slot);
    }
}

void game_session::object_removed(const to_client::object_removed& message) {
    // This message does not take the local player away: own_character() replaces the player's
    // object, and a fatal combat_hit() removes it.
    if (message.instance_id == world.player_object_id) {
        WARNING("Refused to remove the local player " << message.instance_id);
        return;
    }
    // An id that is unknown or already removed is ignored quietly.
    if (const game_object* object{ world.objects.get_object(message.instance_id) }; object && object->instance_id != -1) {
        MESSAGE("Instance " << message.instance_id << " left");
        world.objects.remove_object(message.instance_id);
    }
}

void game_session::move_object_to(const to_client::move_object_to& message) {
    game_object* object{ world.objects.get_object(message.instance_id) };
    character_object* character{ world.objects.find_character(message.instance_id) };
    if (!object || object->instance_id == -1 || !character) {
        WARNING("player not found: " << message.instance_id);
        return;
    }
    // Checked before the search, so find_path() is never given a target outside the world.
    if (!is_valid_tile(message.target)) {
        WARNING("Refused a move of " << message.instance_id << " to tile (" << message.target.x << ", " << message.target.y << ")");
        return;
    }
    // The path starts where this client shows the character, since the message carries only the
    // target.
    const no::vector2<int> from{ object->tile() };
    std::vector<no::vector2<int>> path;
    world.find_path(path, from.x, from.y, message.target.x, message.target.y);
    // The search can leave the starting tile at the back of the path. It is dropped so that the
    // character is not sent to the tile it already stands on: from (3, 3) to (5, 3), a path of (5,
    // 3), (4, 3), (3, 3) becomes (5, 3), (4, 3). The test for an empty path comes first because
    // back() needs an element.
    if (!path.empty() && path.back().x == from.x && path.back().y == from.y) {
        path.pop_back();
    }
    character->set_path(path);
}

void game_session::combat_hit(const to_client::combat_hit& message) {
    game_object* attacker{ world.objects.get_object(message.attacker_id) };
    game_object* target{ world.objects.get_object(message.target_id) };
    character_object* attacking{ world.objects.find_character(message.attacker_id) };
    character_object* defending{ world.objects.find_character(message.target_id) };
    if (!attacker || !target || attacker->instance_id == -1 || target->instance_id == -1 || !attacking || !defending) {
        return;
    }
    // Zero passes: a hit that does no damage still shows its number.
    if (message.damage < 0) {
        WARNING("Refused a hit of " << message.damage << " on " << message.target_id);
        return;
    }
    // The number keeps the target's id and not a pointer, so it can go on rising after the target
    // has been removed.
    damage_numbers.push_back({ message.target_id, message.damage });
    apply_combat_hit(*attacker, *attacking, *target, *defending, message.damage);
    // Both lives are read before either object is removed, because the pointers to a removed
    // character must not be used afterwards. A life of 1 survives and 0 is down, and one hit may
    // remove both.
    const bool attacker_down{ attacking->stats[stat_index::life].current < 1 };
    const bool target_down{ defending->stats[stat_index::life].current < 1 };
    const int32_t attacker_id{ message.attacker_id };
    const int32_t target_id{ message.target_id };
    if (attacker_down) {
        world.objects.remove_object(attacker_id);
    }
    if (target_down) {
        world.objects.remove_object(target_id);
    }
}

void game_session::character_equipped(const to_client::character_equipped& message) {
    character_object* character{ world.objects.find_character(message.instance_id) };
    if (!character) {
        return;
    }
    const item_instance item{ message.item() };
    // Checked before equip(), so the character is never handed an unknown definition or an empty
    // stack from this message.
    if (!is_valid_item(item)) {
        WARNING("Refused equipping item " << item.definition_id << " x " << item.stack << " on " << message.instance_id);
        return;
    }
    character->equip(item);
}

void game_session::object_path(const to_client::object_path& message) {
    character_object* character{ world.objects.find_character(message.instance_id) };
    if (!character) {
        return;
    }
    // The length is tested first, so an overlong path is refused without looking at its tiles. One
    // bad tile refuses the whole path. An empty path passes, as all_of() is true for an empty
    // range, and replaces the character's path with nothing.
    if (message.path.size() > max_path_tiles ||
        !std::all_of(message.path.begin(), message.path.end(), [](no::vector2<int> tile) { return is_valid_tile(tile); })) {
        WARNING("Refused a path of " << message.path.size() << " tiles for " << message.instance_id);
        return;
    }
    character->set_path(message.path);
}

void game_session::trade_requested(const to_client::trade_requested& message) {
    const character_object* other{ world.objects.find_character(message.instance_id) };
    if (!other) {
        return;
    }
    // After request_trade(7), a request from 7 is the answer and opens the trade. One from 9 is
    // only announced in the chat, and 7 stays pending.
    if (pending_trade_partner == message.instance_id) {
        // The request is answered: after a Cancel, the same player asking again is a new request.
        pending_trade_partner = -1;
        trade_open_listeners.emit(message.instance_id);
    } else {
        chat_listeners.emit(chat_notice{ "", other->name + " wants to trade with you." });
    }
}

void game_session::fishing_started(const to_client::fishing_started& message) {
    character_object* character{ world.objects.find_character(message.instance_id) };
    if (!character || !is_valid_tile(message.tile)) {
        return;
    }
    // Set before the listeners run, so they can read the new tile from the character.
    character->fishing_tile = message.tile;
    character->fishing_start_listeners.emit();
}

void game_session::fishing_update(const to_client::fishing_update& message) {
    character_object* character{ world.objects.find_character(message.instance_id) };
    if (!character || !is_valid_tile(message.tile)) {
        return;
    }
    // The tile is updated even when the message also stops the fishing, and before the stop
    // listeners run.
    character->fishing_tile = message.tile;
    if (message.stop) {
        character->fishing_stop_listeners.emit();
    }
}

void game_session::fish_caught(const to_client::fish_caught& message) {
    character_object* player{ player_character() };
    if (!player) {
        return;
    }
    if (!is_valid_item(message.item)) {
        WARNING("Refused a catch of item " << message.item.definition_id << " x " << message.item.stack);
        return;
    }
    // catch_fish() works on a copy, so the listeners below receive the catch exactly as the server
    // named it.
    item_instance item{ message.item };
    player->catch_fish(item);
    catch_listeners.emit(message.item);
}

void game_session::object_rotation(const to_client::object_rotation& message) {
    // Looks up the object and not a character, so anything placed in the world can be turned.
    game_object* object{ world.objects.get_object(message.instance_id) };
    if (!object || object->instance_id == -1) {
        return;
    }
    // A rotation that is not a number would spread into everything calculated from it, so the old
    // rotation is kept.
    if (!is_finite(message.rotation)) {
        WARNING("Refused a rotation of " << message.instance_id << " that is not finite");
        return;
    }
    object->rotation = message.rotation;
}
