#pragma once

// The equipment tab: the worn items around a figure in the side panel, and "Unequip NAME" /
// "Examine NAME" for the one under the mouse. Unequip is applied at once (and refused by the
// character when the inventory cannot take the item), then sent.
//
// Slot rectangles are 32 x 32 relative to E = origin + (8, 18) in steps of 48: head above the body,
// main hand left of it, off hand right, legs below, feet below the legs. Slots 0, 7, 8 and 9 are not
// shown.

#include "client/interface/context_menu.hpp"
#include "game/item.hpp"
#include "no/gl.hpp"
#include "no/vector.hpp"

#include <optional>

class game_session;

namespace equipment_grid {
// Null for the slots the tab does not show.
std::optional<no::vector4<float>> slot(no::vector2<float> origin, equipment_slot which);
// The occupied, shown slot under the point.
std::optional<equipment_slot> hovered(const equipment_container& equipment, no::vector2<float> origin, no::vector2<float> point);
}

void add_equipment_entries(game_session& session, equipment_slot slot, const menu_adder& add);

class equipment_panel {
public:
    explicit equipment_panel(game_session& session);
    equipment_panel(const equipment_panel&) = delete;
    equipment_panel& operator=(const equipment_panel&) = delete;
    ~equipment_panel();

    void draw(no::vector2<float> origin) const;

private:
    game_session& session;
    no::rectangle background;
    mutable no::rectangle icon;
};
