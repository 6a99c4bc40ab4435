/*
 * Connects the interface's tabs and the session's trade events to the panels and the trading
 * window. Listeners create panels, open trades and pass on the partner's changes, while update
 * removes a window once it is no longer open and draw shows what is left. The view is built on the
 * window, so it is always destroyed first. Code that needs a running trade asks trade(), which
 * also hides a window that has closed but has not been removed yet.
 */
#include "client/interface/tab_panels.hpp"
#include "client/game_session.hpp"
#include "client/interface/equipment.hpp"
#include "client/interface/hud.hpp"
#include "client/interface/inventory.hpp"
#include "client/interface/quest.hpp"
#include "client/interface/stats.hpp"
#include "client/interface/trading.hpp"
#include "no/debug.hpp"
#include "no/input.hpp"
#include "no/loop.hpp"

tab_panels::tab_panels(no::program_state& state, no::ortho_camera& camera, game_session& session, hud& interface)
    : state{ state }, camera{ camera }, session{ session }, interface{ interface } {
    // The listeners capture this, and their ids are kept so that the destructor can remove them.
    tab_listener = interface.tab_listeners.listen([this](const int& opened) { open_tab(opened); });
    open_listener = session.trade_open_listeners.listen([this](const int32_t& partner) { open_trade(partner); });
    item_listener = session.trade_item_listeners.listen([this](const item_instance& item) {
        // Trade events can arrive when no trade is open, and window may then be null, so each of
        // these listeners checks before using it.
        if (!trade()) {
            CRITICAL("trading");
            return;
        }
        MESSAGE("The other player offered " << item.stack << " x " << item.definition().name);
        // Side 0 holds the partner's items; the player's own go to side 1.
        window->add_trade_item(0, item);
    });
    removed_listener = session.trade_removed_listeners.listen([this](const no::vector2<int>& cell) {
        if (!trade()) {
            CRITICAL("trading");
            return;
        }
        MESSAGE("The other player took back cell (" << cell.x << ", " << cell.y << ")");
        window->remove_trade_item(0, cell);
    });
    accepted_listener = session.trade_accepted_listeners.listen([this](const bool& accepted) {
        if (trade()) {
            MESSAGE((accepted ? "The other player accepted the trade" : "The other player's acceptance was withdrawn"));
            window->set_partner_accepted(accepted);
        }
    });
    closed_listener = session.trade_closed_listeners.listen([this](const int32_t& by) {
        if (trade()) {
            MESSAGE("The trade was cancelled by instance " << by);
            window->cancelled();
        }
    });
    press_listener = state.mouse().press.listen([this](const no::mouse::button& button) {
        // The quest panel exists only while its tab is open, so the pointer doubles as the test
        // for the tab.
        if (button == no::mouse::button::left && quests) {
            quests->click(interface_origin(), this->camera.mouse_position(this->state.mouse()));
        }
    });
    cursor_listener = state.mouse().cursor.listen([this] {
        // The members are reached through this because the constructor's parameters have the same
        // names and are not captured.
        const no::vector2<float> point{ this->camera.mouse_position(this->state.mouse()) };
        const character_object* player{ this->session.player_character() };
        // The order of the tests matters: the panel and the player are checked for null before the
        // player's inventory is read. An x of -1 means no item is under the pointer.
        const bool over_item{ inventory && player && inventory_grid::hovered(player->inventory, interface_origin(), point).x != -1 };
        const bool over_quest{ quests && quest_rows::hovered(interface_origin(), point) != -1 };
        if (over_item || over_quest) {
            this->state.mouse().set_cursor(no::mouse::hand_cursor);
        }
    });
}

// All the listeners must go before the object does, since the session, the interface and the mouse
// would otherwise call into a destroyed object.
tab_panels::~tab_panels() {
    view.reset();
    interface.tab_listeners.ignore(tab_listener);
    session.trade_open_listeners.ignore(open_listener);
    session.trade_item_listeners.ignore(item_listener);
    session.trade_removed_listeners.ignore(removed_listener);
    session.trade_accepted_listeners.ignore(accepted_listener);
    session.trade_closed_listeners.ignore(closed_listener);
    state.mouse().press.ignore(press_listener);
    state.mouse().cursor.ignore(cursor_listener);
}

// The top left corner of the blocking area is the origin for both drawing and hit testing. Using
// another one for either would separate the icons from their hit areas.
no::vector2<float> tab_panels::interface_origin() const {
    const no::vector4<float> area{ interface.layout().blocking() };
    return { area.x, area.y };
}

// The old panel is destroyed before the new one is built, so at most one exists at a time. A
// number without a case leaves the side panel empty.
void tab_panels::open_tab(int opened) {
    inventory.reset();
    equipment.reset();
    quests.reset();
    stats.reset();
    tab = opened;
    switch (opened) {
    case 0: inventory = std::make_unique<inventory_panel>(session); break;
    case 1: equipment = std::make_unique<equipment_panel>(session); break;
    case 2: quests = std::make_unique<quest_panel>(session); break;
    case 3: stats = std::make_unique<stats_panel>(session); break;
    default: break;
    }
}

void tab_panels::open_trade(int32_t partner) {
    // Another trade opening ends the one in the window: what the player offered comes back.
    if (trade()) {
        window->cancelled();
    }
    // The old view refers to the old window, so it goes before the assignment below destroys that
    // window.
    view.reset();
    window = std::make_unique<trading_window>(session, partner);
    view = std::make_unique<trading_view>(state, camera, *window);
}

// Returns null both without a window and for one that has closed, so a result that isn't null can
// be used as a running trade.
trading_window* tab_panels::trade() const {
    return window && window->open ? window.get() : nullptr;
}

void tab_panels::update() {
    if (window && !window->open) {
        // Read now because the window is gone by the time the result is needed. The listeners are
        // told last, so they find no trade in place and may open a new one.
        const bool completed{ window->completed };
        MESSAGE((completed ? "Trade completed" : "Trade closed"));
        view.reset();
        window.reset();
        if (completed) {
            trade_completed_listeners.emit();
        }
    }
    if (view) {
        view->update();
    }
}

void tab_panels::draw() {
    const no::vector2<float> origin{ interface_origin() };
    const no::vector2<float> mouse{ camera.mouse_position(state.mouse()) };
    if (inventory) {
        inventory->draw(origin);
    } else if (equipment) {
        equipment->draw(origin);
    } else if (quests) {
        quests->draw(origin, mouse);
    } else if (stats) {
        stats->draw(origin, mouse, camera.size().x);
    }
    // A window can close after the last update, and it is then not drawn even though its view
    // still exists.
    if (view && trade()) {
        view->draw();
    }
}

void tab_panels::add_entries(no::vector2<float> point, const menu_adder& add) {
    // Trade entries are added first and don't depend on the side panel, as the window may lie
    // outside it. The checks below concern only the tab's own entries.
    if (trading_window* open{ trade() }) {
        open->add_trade_entries(point, add);
    }
    if (!interface.takes_click(point) || !contains(interface.layout().blocking(), point)) {
        return;
    }
    const character_object* player{ session.player_character() };
    if (!player) {
        return;
    }
    if (inventory) {
        // An open trade makes this offer the item; a null one gives the usual actions. A miss is
        // passed on as a negative slot, which adds nothing.
        add_item_entries(session, trade(), inventory_grid::hovered(player->inventory, interface_origin(), point), add);
    } else if (equipment) {
        if (const std::optional<equipment_slot> slot{ equipment_grid::hovered(player->equipment, interface_origin(), point) }) {
            add_equipment_entries(session, *slot, add);
        }
    }
}

bool tab_panels::takes_click(no::vector2<float> point) const {
    if (!trade()) {
        return false;
    }
    const no::vector2<float> at{ window->position };
    // The window and the status line under it.
    return contains(no::vector4<float>{ at.x, at.y, trading_window::width, trading_window::height + 24.0f }, point);
}
