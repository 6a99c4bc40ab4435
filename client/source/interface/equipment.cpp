/*
 * Places, draws and hit-tests the items a character wears, and offers menu entries for one slot.
 * Drawing and hovering both take their rectangles from equipment_grid::slot, and both skip a slot
 * that has no place there. The panel stores no items and reads the player's character from the
 * session on each draw.
 */
#include "client/interface/equipment.hpp"
#include "client/game_session.hpp"
#include "client/interface/hud.hpp"
#include "client/interface/inventory.hpp"
#include "game/character.hpp"
#include "no/ui.hpp"
#include "panel_drawing.hpp"

std::optional<no::vector4<float>> equipment_grid::slot(no::vector2<float> origin, equipment_slot which) {
    const no::vector2<float> e{ origin.x + 8.0f, origin.y + 18.0f };
    // Cells are 32 wide and 48 apart, leaving gaps of 16. With the origin at 100, 50 the off hand,
    // column 2 and row 1, lands at 204, 116.
    const auto at = [e](float column, float row) { return no::vector4<float>{ e.x + 48.0f * column, e.y + 48.0f * row, 32.0f, 32.0f }; };
    switch (which) {
    case equipment_slot::head: return at(1.0f, 0.0f);
    case equipment_slot::main_hand: return at(0.0f, 1.0f);
    case equipment_slot::body: return at(1.0f, 1.0f);
    case equipment_slot::off_hand: return at(2.0f, 1.0f);
    case equipment_slot::legs: return at(1.0f, 2.0f);
    case equipment_slot::feet: return at(1.0f, 3.0f);
    default: return std::nullopt;
    }
}

// Empty slots never count as hovered, so a result always names a slot with an item in it.
std::optional<equipment_slot> equipment_grid::hovered(const equipment_container& equipment, no::vector2<float> origin, no::vector2<float> point) {
    for (int i{ 0 }; i < equipment_slot_count; i++) {
        const auto which = static_cast<equipment_slot>(i);
        const std::optional<no::vector4<float>> area{ slot(origin, which) };
        if (area && !equipment.get(which).is_empty() && contains(*area, point)) {
            return which;
        }
    }
    return std::nullopt;
}

void add_equipment_entries(game_session& session, equipment_slot slot, const menu_adder& add) {
    const character_object* player{ session.player_character() };
    if (!player) {
        return;
    }
    const item_instance item{ player->equipment.get(slot) };
    if (item.is_empty()) {
        return;
    }
    // Works on the slot, so it applies to whatever is worn there when the entry is clicked.
    add("Unequip " + item.definition().name, [&session, slot] { session.unequip(slot); });
    // Captures a copy of the item, so the notice gives the name and stack from when the menu was
    // built, even if the slot has changed since.
    add("Examine " + item.definition().name, [&session, item] {
        session.chat_listeners.emit(chat_notice{ "", std::to_string(item.stack) + "x " + item.definition().name });
    });
}

equipment_panel::equipment_panel(game_session& session) : session{ session } {
    panel_drawing::cut(background, 199.0f, 336.0f, 138.0f, 205.0f);
}

equipment_panel::~equipment_panel() = default;

void equipment_panel::draw(no::vector2<float> origin) const {
    no::bind_texture(no::shared_ui().sprites_texture);
    panel_drawing::quad(background, origin.x + 3.0f, origin.y + 6.0f, 138.0f, 205.0f);
    const character_object* character{ session.player_character() };
    // Without a character the empty background is still drawn.
    if (!character) {
        return;
    }
    for (int i{ 0 }; i < equipment_slot_count; i++) {
        const auto which = static_cast<equipment_slot>(i);
        const item_instance item{ character->equipment.get(which) };
        const std::optional<no::vector4<float>> area{ equipment_grid::slot(origin, which) };
        if (area && !item.is_empty()) {
            // A single quad serves all the icons and is cut anew for each item just before it is
            // drawn.
            panel_drawing::cut(icon, item_sprite(item));
            panel_drawing::quad(icon, *area);
        }
    }
}
