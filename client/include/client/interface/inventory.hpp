#pragma once

// The inventory tab: the local player's 4 x 4 inventory in the side panel, the entries a right click
// on an item adds to the context menu, and what each entry does.
//
// Positions are interface units relative to the panel's content origin (the top left of the HUD's
// blocking area). Slot (x, y) is 32 x 32 at origin + (4 + 34 x, 6 + 34 y); empty slots are never hit.
//
// Entries for the item under the mouse: "Offer NAME" alone while a trade is open; otherwise "Equip
// NAME" for equipment or "Eat NAME" for food, then "Drop NAME" and "Examine NAME". Eat and equip are
// applied at once and sent; drop only empties the slot here; offer sends the item, puts it into the
// own side of the trading window and empties the slot.

#include "client/interface/context_menu.hpp"
#include "game/item.hpp"
#include "no/gl.hpp"
#include "no/vector.hpp"

class game_session;
class trading_window;

namespace inventory_grid {
no::vector4<float> slot(no::vector2<float> origin, int x, int y);
// The occupied slot under the point, or (-1, -1).
no::vector2<int> hovered(const inventory_container& inventory, no::vector2<float> origin, no::vector2<float> point);
}

// The sheet's cut for an item's picture at a stack size (unknown ids get the "Invalid item" definition's).
no::vector4<float> item_sprite(const item_instance& item);

// trade: the open trading window, or null.
void add_item_entries(game_session& session, trading_window* trade, no::vector2<int> slot, const menu_adder& add);

// The tab itself: the background and the icon of every occupied slot, cut for its stack each frame
// from the character as it is (so a character sent anew by the server shows at once).
class inventory_panel {
public:
    explicit inventory_panel(game_session& session);
    inventory_panel(const inventory_panel&) = delete;
    inventory_panel& operator=(const inventory_panel&) = delete;
    ~inventory_panel();

    // With the ui camera and the interface's sprite shader bound.
    void draw(no::vector2<float> origin) const;

private:
    game_session& session;
    no::rectangle background;
    mutable no::rectangle icon;
};
