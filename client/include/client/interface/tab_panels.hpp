#pragma once

// The contents of the side panel's open tab and the trading window, for the game state: opens the
// tab's panel when the HUD switches tabs, follows the session's trade events (a trade opened, the
// partner's offers and acceptance, a trade ended by the server), adds the entries of the item under
// the mouse to the context menu before the world's, and draws the open tab and the window.

#include "client/interface/context_menu.hpp"
#include "no/camera.hpp"
#include "no/event.hpp"
#include "no/vector.hpp"

#include <memory>

namespace no {
class program_state;
}

class game_session;
class hud;
class inventory_panel;
class equipment_panel;
class quest_panel;
class stats_panel;
class trading_window;
class trading_view;

class tab_panels {
public:
    no::message_event<> trade_completed_listeners; // at the update after both sides accepted

    tab_panels(no::program_state& state, no::ortho_camera& camera, game_session& session, hud& interface);
    tab_panels(const tab_panels&) = delete;
    tab_panels& operator=(const tab_panels&) = delete;
    ~tab_panels();

    void update();
    // With the ui camera and the interface's sprite shader bound; the window over the panel.
    void draw();
    // The item entries under the point (interface units): the trading window's cells, then the open
    // tab's slot.
    void add_entries(no::vector2<float> point, const menu_adder& add);
    // Whether the point is on the trading window (clicks there never walk).
    bool takes_click(no::vector2<float> point) const;
    trading_window* trade() const;

private:
    void open_tab(int tab);
    void open_trade(int32_t partner);
    no::vector2<float> interface_origin() const;

    no::program_state& state;
    no::ortho_camera& camera;
    game_session& session;
    hud& interface;
    int tab{ -1 };
    std::unique_ptr<inventory_panel> inventory;
    std::unique_ptr<equipment_panel> equipment;
    std::unique_ptr<quest_panel> quests;
    std::unique_ptr<stats_panel> stats;
    std::unique_ptr<trading_window> window;
    std::unique_ptr<trading_view> view;
    int tab_listener{ -1 };
    int open_listener{ -1 };
    int item_listener{ -1 };
    int removed_listener{ -1 };
    int accepted_listener{ -1 };
    int closed_listener{ -1 };
    int press_listener{ -1 };
    int cursor_listener{ -1 };
};
