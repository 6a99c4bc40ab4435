#pragma once

// The player's own items: eat_item, equip_item and unequip_item name an inventory slot or an
// equipment slot, and the server applies the game layer's rule on its copy, the same rule the
// client applied at once (an equip onto a different item swaps the two; an unequip the inventory
// cannot take is refused). Only food is eaten and only equipment worn. The others see the change:
// character_equipped for an item put on a free slot, and the character anew (character_added) when
// a swap or an unequip changed what they would draw otherwise.

#include "server/world/shared_world.hpp"

class players;

class items {
public:
    items(shared_world& shared, players& everyone);
    items(const items&) = delete;
    items& operator=(const items&) = delete;

private:
    void eat(client_record& client, no::vector2<int> slot);
    void equip(client_record& client, no::vector2<int> slot);
    void unequip(client_record& client, int32_t slot);
    // The player's item at the slot, or null (rejected and logged) for a slot outside the grid
    // or an empty one.
    player_record* owner_of(client_record& client, no::vector2<int> slot, const char* action);

    shared_world& shared;
    players& everyone;
};
