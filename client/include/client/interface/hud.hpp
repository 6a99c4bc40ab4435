#pragma once

// The always-visible interface of play, in interface units (the window's pixels halved, the game
// state's ui camera): the hitpoints bar with its pips in the upper left, the minimap with its frame
// and compass in the upper right, the FPS and tile read-outs, and the side panel with its four tabs
// (inventory, equipment, quests, stats) in the lower right.
//
// hud owns the panel and the tabs and their mouse listeners (registered when the local player
// arrives); hud_debug owns the minimap, the read-outs and the bar. The tabs' contents come with
// their own panels: opening a tab tells tab_listeners.
//
// The panel is placed from the bottom edge, but never higher than just below the minimap's frame;
// its tabs straddle its top edge and its contents start 12 units below that edge, whatever the
// window's height.

#include "client/interface/minimap.hpp"
#include "no/camera.hpp"
#include "no/event.hpp"
#include "no/gl.hpp"
#include "no/vector.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace no {
class program_state;
}

class game_session;

constexpr int hud_tab_count{ 4 };

// Geometry of the interface for an interface area of width by height units.
struct hud_layout {
    float width{ 0.0f };
    float height{ 0.0f };

    no::vector2<float> panel() const;            // top left of the 190 x 284 side panel
    no::vector4<float> tab(int i) const;         // x, y, width, height of tab button i
    no::vector4<float> blocking() const;         // the panel's content area (clicks go to the panel)
    // The area in which a left click never walks: the content area grown by 24 to the left and 32
    // upwards, 48 wider and 64 higher in total.
    no::vector4<float> click_shield() const;
    no::vector2<float> minimap() const;          // top left of the 64 x 64 minimap
    no::vector2<float> compass_needle(float yaw_degrees) const; // top left of the 16 x 32 needle
    static no::vector2<float> pip(int i);        // top left of hitpoint pip i (from 0)
};

bool contains(const no::vector4<float>& area, no::vector2<float> point);

class hud {
public:
    no::message_event<int> tab_listeners; // a tab was opened: 0 inventory, 1 equipment, 2 quests, 3 stats
    int tab{ 0 };
    int32_t player{ -1 };

    hud(no::program_state& state, no::ortho_camera& camera);
    hud(const hud&) = delete;
    hud& operator=(const hud&) = delete;
    ~hud();

    // The local player arrived: listen to the mouse and open the current tab.
    void start(int32_t player_id);
    hud_layout layout() const;
    // Whether the point (interface units) is where the panel takes clicks.
    bool takes_click(no::vector2<float> point) const;
    void draw() const;

private:
    void stop_listening();

    no::program_state& state;
    no::ortho_camera& camera;
    int press_listener{ -1 };
    int cursor_listener{ -1 };
    no::rectangle panel;
    no::rectangle tab_frame;
    no::rectangle tab_icons[hud_tab_count];
};

class hud_debug {
public:
    hud_debug(const game_session& session, no::ortho_camera& camera);
    hud_debug(const hud_debug&) = delete;
    hud_debug& operator=(const hud_debug&) = delete;
    ~hud_debug();

    // Re-renders only when the value changed.
    void set_fps(int64_t value);
    void set_debug_text(const std::string& text);
    void update(no::vector2<int> player_tile);
    // yaw: the world camera's, in degrees; life: the player's hitpoints stat (level, current).
    void draw(float yaw, int32_t life_level, int32_t life_current) const;

    const ::minimap& map() const { return picture; }

private:
    no::ortho_camera& camera;
    ::minimap picture;
    int fps_texture{ -1 };
    int64_t fps_shown{ -1 };
    int tile_texture{ -1 };
    std::string tile_shown;
    no::rectangle bar_left;
    no::rectangle bar_middle;
    no::rectangle bar_right;
    no::rectangle pip_empty;
    no::rectangle pip_full;
    no::rectangle frame;
    no::rectangle needle;
};
