/*
 * Requests to eat, equip and unequip are checked against the player's own inventory and equipment
 * before the character carries them out. Eating and equipping share owner_of for the checks on the
 * inventory slot, while unequipping checks its equipment slot itself. A change marks the player
 * for saving, and changes in what is worn are also passed on for others to see.
 */
#include "server/gameplay/items.hpp"
#include "server/gameplay/players.hpp"

#include "game/character.hpp"

namespace {

constexpr int32_t equipment_type{ 1 };
constexpr int32_t food_type{ 2 };

std::string slot_text(no::vector2<int> slot) {
    return "(" + std::to_string(slot.x) + ", " + std::to_string(slot.y) + ")";
}

}

items::items(shared_world& shared, players& everyone) : shared{ shared }, everyone{ everyone } {
    auto& playing = shared.messages_in(client_phase::playing);
    playing.on<to_server::eat_item>([this](client_record& client, const to_server::eat_item& message) { eat(client, message.slot); });
    playing.on<to_server::equip_item>([this](client_record& client, const to_server::equip_item& message) { equip(client, message.slot); });
    playing.on<to_server::unequip_item>([this](client_record& client, const to_server::unequip_item& message) { unequip(client, message.slot); });
}

// A null result means the request is finished: either the client has no player or the rejection
// has already been sent. Otherwise the slot is within the inventory and holds an item.
player_record* items::owner_of(client_record& client, no::vector2<int> slot, const char* action) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return nullptr;
    }
    // The slot comes from the client, so its range is checked before the inventory is read with
    // it. The last valid slot is (columns - 1, rows - 1).
    if (slot.x < 0 || slot.y < 0 || slot.x >= inventory_container::columns || slot.y >= inventory_container::rows) {
        shared.reject(client, std::string{ action } + " of a slot outside the inventory", slot_text(slot));
        return nullptr;
    }
    if (player->character->inventory.get(slot.x, slot.y).is_empty()) {
        shared.reject(client, std::string{ action } + " of an empty slot", slot_text(slot));
        return nullptr;
    }
    return player;
}

void items::eat(client_record& client, no::vector2<int> slot) {
    player_record* player{ owner_of(client, slot, "eat_item") };
    if (!player) {
        return;
    }
    if (player->character->inventory.get(slot.x, slot.y).definition().type != food_type) {
        shared.reject(client, "eat_item of something that is no food", slot_text(slot));
        return;
    }
    player->character->eat(slot.x, slot.y);
    player->dirty = true;
}

void items::equip(client_record& client, no::vector2<int> slot) {
    player_record* player{ owner_of(client, slot, "equip_item") };
    if (!player) {
        return;
    }
    character_object& character{ *player->character };
    const item_definition& definition{ character.inventory.get(slot.x, slot.y).definition() };
    const auto worn_slot = definition.equipment_slot;
    // The slot in the item's definition is used to look into the equipment below, so a number
    // outside its range is refused along with items of another type.
    if (definition.type != equipment_type || static_cast<int32_t>(worn_slot) < 0 || static_cast<int32_t>(worn_slot) >= equipment_slot_count) {
        shared.reject(client, "equip_item of something that cannot be worn", slot_text(slot));
        return;
    }
    // This has to be worked out before equipping, which changes what is worn. Putting on more of
    // the same item is no swap, and neither is filling an empty slot.
    const bool swap{ !character.equipment.get(worn_slot).is_empty() && character.equipment.get(worn_slot).definition_id != definition.id };
    character.equip_from_inventory(slot.x, slot.y);
    player->dirty = true;
    if (swap) {
        // A swap shows the whole character again; the short message in the other branch serves
        // where no different item was taken off.
        everyone.reappear(*player, false, true);
    } else {
        // Read back after the change, so the message carries the stack as it is now worn and not
        // the one that lay in the inventory.
        const item_instance worn{ character.equipment.get(worn_slot) };
        shared.tell_about(player->instance_id, to_client::character_equipped{ player->instance_id, worn.definition_id, worn.stack }, client.connection);
    }
}

void items::unequip(client_record& client, int32_t slot) {
    player_record* player{ shared.player_of(client) };
    if (!player) {
        return;
    }
    // The number is checked before the cast, since a cast to the enumeration would accept any
    // value.
    if (slot < 0 || slot >= equipment_slot_count) {
        shared.reject(client, "unequip_item of a slot outside the equipment", "(" + std::to_string(slot) + ")");
        return;
    }
    character_object& character{ *player->character };
    const auto worn_slot = static_cast<equipment_slot>(slot);
    if (character.equipment.get(worn_slot).is_empty()) {
        shared.reject(client, "unequip_item of an empty slot", "(" + std::to_string(slot) + ")");
        return;
    }
    // The call's outcome is read from the slot: an item still there means that nothing changed, so
    // there is nothing to save or show.
    character.unequip(worn_slot);
    if (!character.equipment.get(worn_slot).is_empty()) {
        return; // the inventory had no room: refused, as the client's own rule refused it
    }
    player->dirty = true;
    everyone.reappear(*player, false, true);
}
