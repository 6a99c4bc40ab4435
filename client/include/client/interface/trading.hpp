#pragma once

// The trading window: the partner's offer on the left, the player's own on the right (4 x 4 each),
// "Accept" and "Cancel" under them and the status below the window ("Other player has accepted this
// trade" or "Waiting for other player...").
//
// trading_window is the plain data and its rules, checked without a window; trading_view draws it.
// Side 0 is the partner's offer, side 1 the player's own. Offering the same item again adds to the
// first cell of that item while the sum stays below the item's maximum stack, else it takes the
// first free cell. Any change of either offer clears both acceptances.
//
// The trade ends in one of three ways: both sides accepted (the partner's offer goes into the
// inventory); the player pressed Cancel; the server said the trade was cancelled (the partner
// cancelled, opened another trade, left, or walked away). The last two give the player's own offer
// back to its inventory. When the player accepts after the partner did, the trade completes on the
// server's confirmation (trade_partner_accepted true once more), not at once: only the server knows
// whether both inventories have room, and it refuses a trade that does not fit and says why in the
// chat. The partner's acceptance withdrawn (an offer changed, or the server refused the trade)
// clears the player's own as well.
//
// A partner's message may name cells and items that do not exist: cells beyond the side's entries
// are ignored, unknown ids show the "Invalid item" definition, stacks are held to the item's maximum.

#include "client/interface/context_menu.hpp"
#include "game/item.hpp"
#include "no/gl.hpp"
#include "no/vector.hpp"

#include <memory>
#include <utility>
#include <vector>

class game_session;

namespace no {
class button;
struct ortho_camera;
class program_state;
}

struct trade_side {
    inventory_container container;
    std::vector<item_instance> entries; // one per cell in order; a removed cell stays, empty
};

class trading_window {
public:
    static constexpr float width{ 358.0f };
    static constexpr float height{ 248.0f };

    int32_t partner{ -1 };
    bool accepted{ false };
    bool partner_accepted{ false };
    bool open{ true };
    bool completed{ false }; // closed because both sides accepted
    trade_side sides[2];
    no::vector2<float> position; // top left, interface units

    trading_window(game_session& session, int32_t partner);

    void add_trade_item(int side, item_instance item);
    void remove_trade_item(int side, no::vector2<int> cell);
    void set_partner_accepted(bool value);
    // The Accept button: sends the acceptance, then completes when the partner accepted too.
    void accept();
    // The Cancel button: tells the server, then closes as a cancelled trade.
    void cancel();
    // The server ended the trade: the own offer goes back to the inventory and the window closes.
    void cancelled();
    void complete_if_accepted();

    // Centres the window in an interface area of this size.
    void layout(no::vector2<float> interface_size);
    // Cell (x, y) of a side, where its icon is drawn and where the mouse hits it.
    no::vector4<float> cell(int side, int index) const;
    // The side and index of the occupied cell under the point; side -1 for none.
    std::pair<int, int> hovered(no::vector2<float> point) const;
    // "Remove NAME" (own side) and "Examine NAME" for the occupied cell under the point.
    void add_trade_entries(no::vector2<float> point, const menu_adder& add);
    const char* status() const; // nullptr for none

private:
    void close();

    game_session& session;
};

class trading_view {
public:
    trading_view(no::program_state& state, no::ortho_camera& camera, trading_window& window);
    trading_view(const trading_view&) = delete;
    trading_view& operator=(const trading_view&) = delete;
    ~trading_view();

    void update();
    void draw();

private:
    no::program_state& state;
    no::ortho_camera& camera;
    trading_window& window;
    std::unique_ptr<no::button> accept_button;
    std::unique_ptr<no::button> cancel_button;
    no::rectangle background;
    no::rectangle grid;
    no::rectangle icon;
    int waiting_text{ -1 };
    int accepted_text{ -1 };
    int cursor_listener{ -1 };
};
