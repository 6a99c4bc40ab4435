/*
 * Places a container's slots on the panel, draws the items in them and builds the menu entries for
 * the one under the pointer. Drawing and hit testing both go through the same slot rectangle, so
 * an icon and its clickable area coincide. The cell found by the hit test is what the menu builder
 * receives, and its actions run later, when the player may have changed, so they look the player
 * up again.
 */
#include "client/interface/inventory.hpp"
#include "client/game_session.hpp"
#include "client/interface/hud.hpp"
#include "client/interface/trading.hpp"
#include "game/character.hpp"
#include "no/ui.hpp"
#include "panel_drawing.hpp"

// Slots are 32 wide and 34 apart, which leaves a gap of 2 between them. With the origin at (0, 0),
// slot (1, 2) starts at (38, 74).
no::vector4<float> inventory_grid::slot(no::vector2<float> origin, int x, int y) {
    return { origin.x + 4.0f + 34.0f * static_cast<float>(x), origin.y + 6.0f + 34.0f * static_cast<float>(y), 32.0f, 32.0f };
}

// Empty slots never count as hovered. They give { -1, -1 }, as does a point in a gap or off the
// grid, so callers have to check for a negative cell.
no::vector2<int> inventory_grid::hovered(const inventory_container& inventory, no::vector2<float> origin, no::vector2<float> point) {
    for (int y{ 0 }; y < inventory_container::rows; y++) {
        for (int x{ 0 }; x < inventory_container::columns; x++) {
            if (!inventory.get(x, y).is_empty() && contains(slot(origin, x, y), point)) {
                return { x, y };
            }
        }
    }
    return { -1, -1 };
}

no::vector4<float> item_sprite(const item_instance& item) {
    const no::vector2<float> at{ item.definition().stack_icon(item.stack) };
    return { at.x, at.y, 32.0f, 32.0f };
}

void add_item_entries(game_session& session, trading_window* trade, no::vector2<int> slot, const menu_adder& add) {
    character_object* player{ session.player_character() };
    // A miss from the hit test arrives here as { -1, -1 }, so the range is checked before the
    // container is read.
    if (!player || slot.x < 0 || slot.y < 0 || slot.x >= inventory_container::columns || slot.y >= inventory_container::rows) {
        return;
    }
    const item_instance item{ player->inventory.get(slot.x, slot.y) };
    if (item.is_empty()) {
        return;
    }
    const item_definition& definition{ item.definition() };
    // An open trade replaces the usual entries: offering is then the only action for the slot.
    if (trade) {
        add("Offer " + definition.name, [&session, trade, slot, item] {
            character_object* offerer{ session.player_character() };
            // The slot may have changed since the menu opened; offer what it holds now only if it is the same.
            if (!offerer || offerer->inventory.get(slot.x, slot.y) != item || !trade->open) {
                return;
            }
            // The item goes to the session and to side 1 of the window, the player's own, and then
            // leaves the slot, so it isn't both offered and carried.
            session.offer_trade_item(item);
            trade->add_trade_item(1, item);
            offerer->inventory.set(slot.x, slot.y, {});
        });
        return;
    }
    if (definition.type == 1) {
        add("Equip " + definition.name, [&session, slot] { session.equip(slot.x, slot.y); });
    } else if (definition.type == 2) {
        add("Eat " + definition.name, [&session, slot] { session.eat(slot.x, slot.y); });
    }
    add("Drop " + definition.name, [&session, item] {
        if (character_object* dropper{ session.player_character() }) {
            item_instance into{ item.definition_id, 0 };
            dropper->inventory.remove(item.stack, into);
        }
    });
    // The text uses the stack captured when the menu was built, so a stack of 3 reads "3x" and the
    // name.
    add("Examine " + definition.name, [&session, item] {
        session.chat_listeners.emit(chat_notice{ "", std::to_string(item.stack) + "x " + item.definition().name });
    });
}

inventory_panel::inventory_panel(game_session& session) : session{ session } {
    panel_drawing::cut(background, 200.0f, 128.0f, 138.0f, 205.0f);
}

inventory_panel::~inventory_panel() = default;

void inventory_panel::draw(no::vector2<float> origin) const {
    no::bind_texture(no::shared_ui().sprites_texture);
    panel_drawing::quad(background, origin.x + 3.0f, origin.y + 5.0f, 138.0f, 205.0f);
    const character_object* character{ session.player_character() };
    // The background is already drawn by now, so without a character the panel shows as an empty
    // grid.
    if (!character) {
        return;
    }
    for (int y{ 0 }; y < inventory_container::rows; y++) {
        for (int x{ 0 }; x < inventory_container::columns; x++) {
            const item_instance item{ character->inventory.get(x, y) };
            if (!item.is_empty()) {
                // One rectangle serves all the icons, so it must be cut for this item before it is
                // drawn.
                panel_drawing::cut(icon, item_sprite(item));
                panel_drawing::quad(icon, inventory_grid::slot(origin, x, y));
            }
        }
    }
}
