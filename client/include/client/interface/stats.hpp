#pragma once

// The stats tab: seven rows, one per stat (shown by its icon only), each with its bar filled by the
// way to the next level and "current/level" above it; hovering a bar shows the experience still
// needed; the combat level under the rows.

#include "game/character.hpp"
#include "no/gl.hpp"
#include "no/vector.hpp"

#include <string>

namespace stats_rows {
constexpr float bar_width{ 109.0f };
constexpr float bar_height{ 9.0f };

no::vector2<float> icon(no::vector2<float> origin, int stat); // top left of the 16 x 16 icon
no::vector4<float> bar(no::vector2<float> origin, int stat);
// The stat whose bar is under the point, or -1.
int hovered(no::vector2<float> origin, no::vector2<float> point);
float fill_width(const character_stat& stat);
std::string text(const character_stat& stat);    // "7/9"
std::string tooltip(const character_stat& stat); // "373 exp remaining to next level"
std::string combat_text(const character_object& character);
// Where a tooltip of this size goes: centred on the mouse, its top one height and 2 below it, and
// kept 1 unit inside the right edge.
no::vector2<float> tooltip_position(no::vector2<float> mouse, no::vector2<float> size, float interface_width);
}

class game_session;

class stats_panel {
public:
    explicit stats_panel(game_session& session);
    stats_panel(const stats_panel&) = delete;
    stats_panel& operator=(const stats_panel&) = delete;
    ~stats_panel();

    void draw(no::vector2<float> origin, no::vector2<float> mouse, float interface_width);

private:
    game_session& session;
    no::rectangle icons[character_stat_count];
    no::rectangle bar_back;
    no::rectangle bar_fill;
    no::rectangle shade;
    int texts[character_stat_count]{ -1, -1, -1, -1, -1, -1, -1 };
    std::string shown[character_stat_count];
    int tooltip_texture{ -1 };
    std::string tooltip_shown;
    int combat_texture{ -1 };
    std::string combat_shown;
};
