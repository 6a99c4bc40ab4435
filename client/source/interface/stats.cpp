/*
 * Draws a row for each stat, with an icon, an experience bar and its current and full level, then
 * the combat level and a tooltip for the hovered bar. The row functions work out positions, widths
 * and wording from their arguments alone, while the panel holds the textures and the strings last
 * rendered into them. All places derive from the icon position, so moving that moves bars, texts
 * and hit areas together.
 */
#include "client/interface/stats.hpp"
#include "client/game_session.hpp"
#include "client/interface/hud.hpp"
#include "no/ui.hpp"
#include "panel_drawing.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Where each stat's icon is cut from the sheet (32 x 32), stats 0 to 6.
constexpr no::vector2<float> stat_icons[character_stat_count]{ { 8.0f, 192.0f }, { 40.0f, 192.0f }, { 104.0f, 224.0f }, { 40.0f, 224.0f },
                                                                 { 72.0f, 224.0f }, { 136.0f, 224.0f }, { 8.0f, 224.0f } };

}

no::vector2<float> stats_rows::icon(no::vector2<float> origin, int stat) {
    // Rows are 28 apart: stat 2 sits 12 + 56 = 68 below the origin.
    return { origin.x + 4.0f, origin.y + 12.0f + 28.0f * static_cast<float>(stat) };
}

no::vector4<float> stats_rows::bar(no::vector2<float> origin, int stat) {
    const no::vector2<float> at{ icon(origin, stat) };
    return { at.x + 18.0f, at.y + 6.0f, bar_width, bar_height };
}

// Only the bar reacts to the pointer, not the icon beside it; -1 means no bar was hit.
int stats_rows::hovered(no::vector2<float> origin, no::vector2<float> point) {
    for (int i{ 0 }; i < character_stat_count; i++) {
        if (contains(bar(origin, i), point)) {
            return i;
        }
    }
    return -1;
}

float stats_rows::fill_width(const character_stat& stat) {
    // A NaN would pass through std::clamp unchanged, so a value that isn't finite gives width 0.
    // Progress of 0.25 fills a quarter of the bar, and 1.5 is drawn as full.
    const float progress{ stat.progress() };
    // Experience sent by a peer need not match the level; the bar never leaves its frame.
    return std::isfinite(progress) ? bar_width * std::clamp(progress, 0.0f, 1.0f) : 0.0f;
}

std::string stats_rows::text(const character_stat& stat) {
    return std::to_string(stat.current) + "/" + std::to_string(stat.level);
}

std::string stats_rows::tooltip(const character_stat& stat) {
    return std::to_string(stat.experience_to_next_level()) + " exp remaining to next level";
}

std::string stats_rows::combat_text(const character_object& character) {
    return "Combat level: " + std::to_string(character.combat_level());
}

// The tooltip is centred below the pointer and moved left if it would cross the right edge. With
// the pointer at x = 790, a width of 100 and an interface 800 wide, it would start at 740 and end
// at 840, so it starts at 699 instead.
no::vector2<float> stats_rows::tooltip_position(no::vector2<float> mouse, no::vector2<float> size, float interface_width) {
    no::vector2<float> at{ mouse.x - size.x / 2.0f, mouse.y + size.y + 2.0f };
    if (at.x + size.x > interface_width) {
        at.x = interface_width - size.x - 1.0f;
    }
    return at;
}

stats_panel::stats_panel(game_session& session) : session{ session } {
    for (int i{ 0 }; i < character_stat_count; i++) {
        panel_drawing::cut(icons[i], stat_icons[i].x, stat_icons[i].y, 32.0f, 32.0f);
    }
    panel_drawing::cut(bar_back, 8.0f, 167.0f, 109.0f, 9.0f);
    // A small patch of the sheet that is stretched behind the tooltip and tinted when drawn.
    panel_drawing::cut(shade, 0.0f, 0.0f, 4.0f, 4.0f);
}

stats_panel::~stats_panel() {
    for (int texture : texts) {
        no::delete_texture(texture);
    }
    no::delete_texture(tooltip_texture);
    no::delete_texture(combat_texture);
}

void stats_panel::draw(no::vector2<float> origin, no::vector2<float> mouse, float interface_width) {
    const character_object* character{ session.player_character() };
    if (!character) {
        return;
    }
    no::ui_resources& ui{ no::shared_ui() };
    const int over{ stats_rows::hovered(origin, mouse) };
    for (int i{ 0 }; i < character_stat_count; i++) {
        const character_stat& stat{ character->stats[i] };
        const no::vector2<float> at{ stats_rows::icon(origin, i) };
        const no::vector4<float> bar{ stats_rows::bar(origin, i) };
        // Drawing the previous row's text left that text's texture bound, so the sheet must be
        // bound again for each row.
        no::bind_texture(ui.sprites_texture);
        panel_drawing::quad(icons[i], at.x, at.y, 16.0f, 16.0f);
        panel_drawing::quad(bar_back, bar);
        const float fill{ stats_rows::fill_width(stat) };
        // The cut is as wide as the quad below, so a partly filled bar shows a cropped sprite and
        // not a squeezed one.
        panel_drawing::cut(bar_fill, 8.0f, 177.0f, fill, 9.0f);
        panel_drawing::quad(bar_fill, bar.x, bar.y, fill, bar.w);
        texts[i] = panel_drawing::text(texts[i], shown[i], stats_rows::text(stat));
        panel_drawing::draw_text(texts[i], at.x + 20.0f, at.y - 4.0f);
    }
    combat_texture = panel_drawing::text(combat_texture, combat_shown, stats_rows::combat_text(*character));
    // The index one past the last stat gives the row below the list.
    panel_drawing::draw_text(combat_texture, origin.x + 22.0f, stats_rows::icon(origin, character_stat_count).y);
    // The tooltip is left until the end so that it covers the rows and the combat text.
    if (over == -1) {
        return;
    }
    // The text has to be rendered before the position is worked out, because its texture supplies
    // the size.
    tooltip_texture = panel_drawing::text(tooltip_texture, tooltip_shown, stats_rows::tooltip(character->stats[over]));
    const no::vector2<float> size{ panel_drawing::text_size(tooltip_texture) };
    const no::vector2<float> at{ stats_rows::tooltip_position(mouse, size, interface_width) };
    no::bind_texture(ui.sprites_texture);
    ui.color.set(no::vector4<float>{ 0.0f, 0.0f, 0.0f, 0.7f });
    panel_drawing::quad(shade, at.x - 2.0f, at.y - 2.0f, size.x + 4.0f, size.y + 4.0f);
    // Back to opaque white, or the text would be drawn in the shade's translucent black.
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    panel_drawing::draw_text(tooltip_texture, at.x, at.y);
}
