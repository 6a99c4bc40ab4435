/*
 * Keeps the state of a trade between the local player and a partner, and draws its window. Side 0
 * holds the partner's offer and side 1 the player's own, each as a list of entries mirrored cell
 * by cell in a container. A change to either offer withdraws both acceptances, and the trade
 * completes only when both are set. Completing gives the player side 0, cancelling returns side 1,
 * and both end in close, after which the offers can no longer be changed.
 */
#include "client/interface/trading.hpp"
#include "client/game_session.hpp"
#include "client/interface/hud.hpp"
#include "client/interface/inventory.hpp"
#include "game/character.hpp"
#include "no/debug.hpp"
#include "no/input.hpp"
#include "no/loop.hpp"
#include "no/transform.hpp"
#include "no/ui.hpp"
#include "panel_drawing.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int max_cells{ inventory_container::columns * inventory_container::rows };
// From one cell's corner to the next: 32 for the icon and a gap of 2.
constexpr float cell_step{ 34.0f };

// The item is taken by value so that adding it can work on a copy: a stack still left in it
// afterwards did not fit, and is only reported in the log.
void give_back(character_object* player, item_instance item) {
    if (!player || item.is_empty()) {
        return;
    }
    player->inventory.add(item);
    if (!item.is_empty()) {
        WARNING("No room for " << item.stack << " of item " << item.definition_id << " from the trade");
    }
}

}

trading_window::trading_window(game_session& session, int32_t partner) : partner{ partner }, session{ session } {}

// Puts an item on top of an entry of the same kind, else in a cell emptied earlier, else in a new
// cell at the end, and then copies that entry to its container cell.
void trading_window::add_trade_item(int side, item_instance item) {
    if (!open || side < 0 || side > 1 || item.is_empty()) {
        return;
    }
    const item_definition& definition{ item.definition() };
    // A max_stack of 0 still lets one item through: the limit becomes max(0, 1) = 1, so a stack of
    // 5 is cut to 1.
    item.stack = std::min(item.stack, std::max<int64_t>(definition.max_stack, 1));
    trade_side& offer{ sides[side] };
    accepted = false;
    partner_accepted = false;
    // Only the first entry of this kind is tried. If it cannot take the whole stack, the item gets
    // a cell of its own and is not split.
    const auto same = std::find_if(offer.entries.begin(), offer.entries.end(),
                                   [&item](const item_instance& entry) { return !entry.is_empty() && entry.definition_id == item.definition_id; });
    std::size_t index{ offer.entries.size() };
    if (same != offer.entries.end() && same->stack + item.stack < definition.max_stack) {
        same->stack += item.stack;
        index = static_cast<std::size_t>(same - offer.entries.begin());
    } else {
        const auto free = std::find_if(offer.entries.begin(), offer.entries.end(), [](const item_instance& entry) { return entry.is_empty(); });
        if (free != offer.entries.end()) {
            *free = item;
            index = static_cast<std::size_t>(free - offer.entries.begin());
        } else if (offer.entries.size() < max_cells) {
            offer.entries.push_back(item);
        } else {
            WARNING("A trade offer beyond the window's " << max_cells << " cells was ignored");
            return;
        }
    }
    const int cell{ static_cast<int>(index) };
    // Cells run row by row, so the remainder is the column and the quotient the row;
    // remove_trade_item reverses this with column + columns * row.
    offer.container.set(cell % inventory_container::columns, cell / inventory_container::columns, offer.entries[index]);
}

void trading_window::remove_trade_item(int side, no::vector2<int> cell) {
    if (!open || side < 0 || side > 1) {
        return;
    }
    trade_side& offer{ sides[side] };
    // The column needs its own check: one past the right edge would otherwise give the index of
    // the next row's first cell.
    if (cell.x < 0 || cell.y < 0 || cell.x >= inventory_container::columns || cell.y >= inventory_container::rows) {
        return;
    }
    const int index{ cell.x + inventory_container::columns * cell.y };
    if (index >= static_cast<int>(offer.entries.size())) {
        return;
    }
    // Emptied, not erased: erasing would shift the later entries away from their container cells.
    // add_trade_item can fill the hole again.
    offer.entries[index] = {};
    offer.container.set(cell.x, cell.y, {});
    accepted = false;
    partner_accepted = false;
}

void trading_window::set_partner_accepted(bool value) {
    partner_accepted = value;
    if (!value) {
        // Either an offer changed (which cleared the local acceptance already) or the server refused
        // the trade and cleared both: Accept shows again.
        accepted = false;
    }
    // After the local acceptance, the partner's is the server's word that the trade went through.
    complete_if_accepted();
}

void trading_window::accept() {
    // A second press sends nothing until a changed offer or a refusal has cleared accepted.
    if (!open || accepted) {
        return;
    }
    session.answer_trade(true);
    accepted = true;
    // Nothing moves yet, even when the partner has accepted already: the server completes the trade
    // only when both inventories have room, and confirms it with trade_partner_accepted(true) (or
    // refuses it with false and a chat line, and Accept shows again).
}

void trading_window::cancel() {
    if (!open) {
        return;
    }
    session.answer_trade(false);
    cancelled();
}

// Local end of a trade that did not happen; cancel also tells the server. close clears open, so a
// second call stops at the check and cannot return the items twice.
void trading_window::cancelled() {
    if (!open) {
        return;
    }
    character_object* player{ session.player_character() };
    for (const item_instance& item : sides[1].entries) {
        give_back(player, item);
    }
    close();
}

// Side 1 is not handed back here: those items go to the partner, and close merely drops them from
// the window.
void trading_window::complete_if_accepted() {
    if (!open || !accepted || !partner_accepted) {
        return;
    }
    character_object* player{ session.player_character() };
    for (const item_instance& item : sides[0].entries) {
        give_back(player, item);
    }
    completed = true;
    close();
}

// Gives nothing back, so callers must hand out the items first; the entries are gone afterwards.
void trading_window::close() {
    open = false;
    for (trade_side& side : sides) {
        side.entries.clear();
        for (item_instance& item : side.container.items) {
            item = {};
        }
    }
}

// Rounded down to whole units: an interface 801 wide and a window 400 wide give 200 and not 200.5.
void trading_window::layout(no::vector2<float> interface_size) {
    position = { std::floor(interface_size.x / 2.0f - width / 2.0f), std::floor(interface_size.y / 2.0f - height / 2.0f) };
}

// Side 1 starts at 32 + 179 - 24 = 187 from the window's left edge, and draw places the grids at
// the same offsets, so the two must change together. The third column of side 1 begins at 187 + 1
// + 34 * 2 = 256.
no::vector4<float> trading_window::cell(int side, int index) const {
    const float grid_x{ side == 0 ? position.x + 32.0f : position.x + 32.0f + 179.0f - 24.0f };
    const float column{ static_cast<float>(index % inventory_container::columns) };
    const float row{ static_cast<float>(index / inventory_container::columns) };
    return { grid_x + 1.0f + cell_step * column, position.y + 10.0f + 1.0f + cell_step * row, 32.0f, 32.0f };
}

// Empty cells are passed over, so a hole left by a removal offers no menu. A result of -1, -1
// means no item is under the point.
std::pair<int, int> trading_window::hovered(no::vector2<float> point) const {
    for (int side{ 0 }; side < 2; side++) {
        for (int i{ 0 }; i < static_cast<int>(sides[side].entries.size()); i++) {
            if (!sides[side].entries[i].is_empty() && contains(cell(side, i), point)) {
                return { side, i };
            }
        }
    }
    return { -1, -1 };
}

void trading_window::add_trade_entries(no::vector2<float> point, const menu_adder& add) {
    const auto [side, index] = hovered(point);
    if (side == -1) {
        return;
    }
    // A copy, because the menu's callbacks run later, when the entry may have changed or gone.
    const item_instance item{ sides[side].entries[index] };
    const no::vector2<int> at{ index % inventory_container::columns, index / inventory_container::columns };
    if (side == 1) {
        add("Remove " + item.definition().name, [this, at, item] {
            // The offer can change while the menu is open. Without this comparison the player
            // could be given an item that the cell no longer holds.
            if (!open || at.x + inventory_container::columns * at.y >= static_cast<int>(sides[1].entries.size()) ||
                sides[1].entries[at.x + inventory_container::columns * at.y] != item) {
                return;
            }
            give_back(session.player_character(), item);
            session.take_back_trade_item(at);
            remove_trade_item(1, at);
        });
    }
    add("Examine " + item.definition().name, [this, item] {
        session.chat_listeners.emit(chat_notice{ "", std::to_string(item.stack) + "x " + item.definition().name });
    });
}

// The partner's acceptance outranks the player's own, as in the choice of text in draw. nullptr
// means there is nothing to say.
const char* trading_window::status() const {
    if (partner_accepted) {
        return "Other player has accepted this trade";
    }
    if (accepted) {
        return "Waiting for other player...";
    }
    return nullptr;
}

// ---- view ----

trading_view::trading_view(no::program_state& state, no::ortho_camera& camera, trading_window& shown)
    : state{ state }, camera{ camera }, window{ shown } {
    no::ui_resources& ui{ no::shared_ui() };
    panel_drawing::cut(background, 34.0f, 612.0f, 358.0f, 248.0f);
    panel_drawing::cut(grid, 200.0f, 128.0f, 138.0f, 205.0f);
    accept_button = std::make_unique<no::button>(state, camera);
    cancel_button = std::make_unique<no::button>(state, camera);
    for (no::button* button : { accept_button.get(), cancel_button.get() }) {
        button->color_uniform = ui.color;
        button->set_tex_coords(442.0f / panel_drawing::sheet_size, 34.0f / panel_drawing::sheet_size, 276.0f / panel_drawing::sheet_size,
                               25.0f / panel_drawing::sheet_size);
    }
    accept_button->label.set_text(ui.font_10, "Accept");
    cancel_button->label.set_text(ui.font_10, "Cancel");
    accept_button->click.listen([this] {
        if (!this->window.accepted) {
            this->window.accept();
        }
    });
    cancel_button->click.listen([this] { this->window.cancel(); });
    // The mouse belongs to the state and not to the view, and the listener captures this, so its
    // id is kept for the destructor to remove it.
    cursor_listener = state.mouse().cursor.listen([this] {
        if ((!this->window.accepted && accept_button->is_hovered()) || cancel_button->is_hovered()) {
            this->state.mouse().set_cursor(no::mouse::hand_cursor);
        }
    });
    // Both texts become textures once, here, and are freed in the destructor; draw only chooses
    // between them.
    std::string unused;
    waiting_text = panel_drawing::text(-1, unused, "Waiting for other player...");
    accepted_text = panel_drawing::text(-1, unused, "Other player has accepted this trade");
}

trading_view::~trading_view() {
    state.mouse().cursor.ignore(cursor_listener);
    no::delete_texture(waiting_text);
    no::delete_texture(accepted_text);
}

void trading_view::update() {
    // Must come first: the buttons below, and the cells in draw, are placed from the window's
    // position.
    window.layout(camera.size());
    const float centre{ window.position.x + trading_window::width / 2.0f };
    const float y{ window.position.y + trading_window::height - 25.0f - 8.0f };
    // Hidden once accepted: out of reach of the mouse too.
    accept_button->placement = window.accepted ? no::transform2{ -1000.0f, -1000.0f, 92.0f, 25.0f } : no::transform2{ centre - 126.0f, y, 92.0f, 25.0f };
    cancel_button->placement = { centre + 38.0f, y, 92.0f, 25.0f };
    accept_button->update();
    cancel_button->update();
}

void trading_view::draw() {
    no::ui_resources& ui{ no::shared_ui() };
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    no::bind_texture(ui.sprites_texture);
    const no::vector2<float> at{ window.position };
    panel_drawing::quad(background, at.x, at.y, trading_window::width, trading_window::height);
    panel_drawing::quad(grid, at.x + 32.0f, at.y + 10.0f, 138.0f, 205.0f);
    panel_drawing::quad(grid, at.x + 32.0f + 179.0f - 24.0f, at.y + 10.0f, 138.0f, 205.0f);
    for (int side{ 0 }; side < 2; side++) {
        for (int i{ 0 }; i < static_cast<int>(window.sides[side].entries.size()); i++) {
            const item_instance& item{ window.sides[side].entries[i] };
            if (!item.is_empty()) {
                panel_drawing::cut(icon, item_sprite(item));
                panel_drawing::quad(icon, window.cell(side, i));
            }
        }
    }
    for (no::button* button : { accept_button.get(), cancel_button.get() }) {
        if (button == accept_button.get() && window.accepted) {
            continue;
        }
        // A label drawn for the button before has a texture of its own, so the sheet is bound
        // again for each button.
        no::bind_texture(ui.sprites_texture);
        button->draw();
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        button->draw_label();
    }
    const int text{ window.partner_accepted ? accepted_text : window.accepted ? waiting_text : -1 };
    if (text != -1) {
        const no::vector2<float> size{ panel_drawing::text_size(text) };
        panel_drawing::draw_text(text, std::floor(at.x + trading_window::width / 2.0f - size.x / 2.0f), at.y + trading_window::height + 8.0f);
    }
}
