/*
 * Draws the fixed overlay: the side panel with its tabs, the minimap with its compass, the life
 * bar and two lines of debug text. hud_layout works out positions from the overlay size alone, and
 * hud uses the same tab rectangles for clicks, cursor and drawing. hud reacts to the mouse only
 * after start, which also announces the current tab. hud_debug keeps its rendered text between
 * frames, and its update places the minimap that draw then shows.
 */
#include "client/interface/hud.hpp"
#include "client/game_session.hpp"
#include "no/input.hpp"
#include "no/loop.hpp"
#include "no/surface.hpp"
#include "no/transform.hpp"
#include "no/ui.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float sheet_size{ 1024.0f };
constexpr no::vector2<float> panel_size{ 190.0f, 284.0f };
constexpr float tab_size{ 24.0f };

void cut(no::rectangle& quad, float x, float y, float width, float height) {
    quad.set_tex_coords(x / sheet_size, y / sheet_size, width / sheet_size, height / sheet_size);
}

// Draws with whatever texture is bound, so callers bind theirs first.
void draw_quad(const no::rectangle& quad, float x, float y, float width, float height) {
    no::set_shader_model(no::transform2{ x, y, width, height });
    quad.bind();
    quad.draw();
}

// Leaves its own texture bound, so the sprite sheet has to be bound again before more sprites are
// drawn. A texture of -1 means nothing has been rendered yet.
void draw_text(int texture, float x, float y) {
    if (texture == -1) {
        return;
    }
    const no::vector2<int> size{ no::texture_size(texture) };
    no::ui_resources& ui{ no::shared_ui() };
    no::bind_texture(texture);
    // The rectangle is shared through the ui resources, so it is set to cover the whole texture
    // before use.
    ui.rectangle.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    draw_quad(ui.rectangle, x, y, static_cast<float>(size.x), static_cast<float>(size.y));
}

// Creates a texture the first time and afterwards loads into the same one. The caller must store
// the returned id, or the next call would create another texture.
int render_text(int texture, const std::string& text) {
    const no::surface rendered{ no::shared_ui().font_10.render(text, 0xFFFFFF) };
    if (texture == -1) {
        return no::create_texture(rendered);
    }
    no::load_texture(texture, rendered);
    return texture;
}

}

// ---- layout ----

no::vector2<float> hud_layout::panel() const {
    // On short windows the panel stays below the minimap's frame and its bottom runs off the screen;
    // its contents (the blocking area) still fit from 360 units up.
    return { width - 192.0f, std::max(height - 286.0f, 128.0f) };
}

// Tabs are 24 wide with gaps of 2 and start 16 above the panel. In an 800 by 600 overlay the
// panel's top is at 314, so tab 1 sits at 678, 298.
no::vector4<float> hud_layout::tab(int i) const {
    return { width + 42.0f - 190.0f + 26.0f * static_cast<float>(i), panel().y - 16.0f, tab_size, tab_size };
}

no::vector4<float> hud_layout::blocking() const {
    return { width - 169.0f, panel().y + 12.0f, 138.0f, 205.0f };
}

// The blocking area grown by 24 on the left and right and by 32 above and below. At 800 by 600,
// 631, 326 with size 138 by 205 becomes 607, 294 with size 186 by 269.
no::vector4<float> hud_layout::click_shield() const {
    const no::vector4<float> area{ blocking() };
    return { area.x - 24.0f, area.y - 32.0f, area.z + 48.0f, area.w + 64.0f };
}

no::vector2<float> hud_layout::minimap() const {
    return { width - 96.0f, 32.0f };
}

no::vector2<float> hud_layout::compass_needle(float yaw_degrees) const {
    // The centre of the 96-unit minimap frame, which begins 16 units left of and above the minimap
    // itself.
    const no::vector2<float> centre{ width - 96.0f - 16.0f + 48.0f, 16.0f + 48.0f };
    const float a{ (225.0f - yaw_degrees) * std::numbers::pi_v<float> / 180.0f };
    // Turns the offset 32, 32 around the centre, then subtracts half of the 16 by 32 needle to
    // centre the sprite on that point. The needle moves on a circle of radius 45.25 and is not
    // rotated itself. Yaw 0 gives an angle of 225 degrees and puts it straight above the centre;
    // yaw 225 puts it to the lower right.
    return { centre.x + 32.0f * std::cos(a) - 32.0f * std::sin(a) - 8.0f, centre.y + 32.0f * std::sin(a) + 32.0f * std::cos(a) - 16.0f };
}

// Lays out 18 pips per row: index 17 is at 223, 20 and index 18 starts the second row at 36, 32.
no::vector2<float> hud_layout::pip(int i) {
    return { 36.0f + 11.0f * static_cast<float>(i % 18), 20.0f + 12.0f * static_cast<float>(i / 18) };
}

// The right and bottom borders are outside, so areas that touch never both contain a point.
bool contains(const no::vector4<float>& area, no::vector2<float> point) {
    return point.x >= area.x && point.x < area.x + area.z && point.y >= area.y && point.y < area.y + area.w;
}

// ---- hud ----

hud::hud(no::program_state& state, no::ortho_camera& camera) : state{ state }, camera{ camera } {
    cut(panel, 672.0f, 572.0f, panel_size.x, panel_size.y);
    cut(tab_frame, 128.0f, 26.0f, tab_size, tab_size);
    // Listed in tab order, which differs from the order of the icons in the sheet.
    const float icon_x[hud_tab_count]{ 160.0f, 224.0f, 192.0f, 256.0f };
    for (int i{ 0 }; i < hud_tab_count; i++) {
        cut(tab_icons[i], icon_x[i], 24.0f, tab_size, tab_size);
    }
}

hud::~hud() {
    stop_listening();
}

// Resetting the ids to -1 makes a second call harmless, so both start and the destructor can use
// it.
void hud::stop_listening() {
    if (press_listener != -1) {
        state.mouse().press.ignore(press_listener);
        press_listener = -1;
    }
    if (cursor_listener != -1) {
        state.mouse().cursor.ignore(cursor_listener);
        cursor_listener = -1;
    }
}

void hud::start(int32_t player_id) {
    player = player_id;
    // Drops the listeners of an earlier start; otherwise each click would be handled twice.
    stop_listening();
    press_listener = state.mouse().press.listen([this](const no::mouse::button& button) {
        if (button != no::mouse::button::left) {
            return;
        }
        const no::vector2<float> point{ camera.mouse_position(state.mouse()) };
        for (int i{ 0 }; i < hud_tab_count; i++) {
            if (contains(layout().tab(i), point)) {
                tab = i;
                // Also sent when the clicked tab is already the active one.
                tab_listeners.emit(i);
                return;
            }
        }
    });
    // Only asks for the hand cursor over a tab and leaves the cursor alone everywhere else.
    cursor_listener = state.mouse().cursor.listen([this] {
        const no::vector2<float> point{ camera.mouse_position(state.mouse()) };
        for (int i{ 0 }; i < hud_tab_count; i++) {
            if (contains(layout().tab(i), point)) {
                state.mouse().set_cursor(no::mouse::hand_cursor);
                return;
            }
        }
    });
    // Tells listeners which tab is showing from the beginning, so they need to be registered
    // before start is called.
    tab_listeners.emit(tab);
}

// Read from the camera on each call, so a resized window takes effect at once.
hud_layout hud::layout() const {
    const no::vector2<float> size{ camera.size() };
    return { size.x, size.y };
}

bool hud::takes_click(no::vector2<float> point) const {
    // The shield begins 20 units above the panel and the tabs only 16, so clicks on the tab row
    // are taken too.
    return contains(layout().click_shield(), point);
}

void hud::draw() const {
    no::ui_resources& ui{ no::shared_ui() };
    const hud_layout area{ layout() };
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    no::bind_texture(ui.sprites_texture);
    draw_quad(panel, area.panel().x, area.panel().y, panel_size.x, panel_size.y);
    const no::vector2<float> mouse{ camera.mouse_position(state.mouse()) };
    for (int i{ 0 }; i < hud_tab_count; i++) {
        const no::vector4<float> button{ area.tab(i) };
        // The active tab is tested first, so it keeps its colour while the mouse is over it.
        if (i == tab) {
            ui.color.set(no::vector4<float>{ 1.0f, 0.2f, 0.2f, 1.0f });
        } else if (contains(button, mouse)) {
            ui.color.set(no::vector4<float>{ 1.0f, 0.7f, 0.3f, 1.0f });
        } else {
            ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        }
        draw_quad(tab_frame, button.x, button.y, button.z, button.w);
        // Only the frame is tinted; the icon is drawn in plain white.
        ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        draw_quad(tab_icons[i], button.x, button.y, button.z, button.w);
    }
}

// ---- hud_debug ----

hud_debug::hud_debug(const game_session& session, no::ortho_camera& camera) : camera{ camera }, picture{ session.world } {
    cut(bar_left, 755.0f, 290.0f, 29.0f, 60.0f);
    // One pixel wide, because draw stretches it to the length of the bar.
    cut(bar_middle, 792.0f, 290.0f, 1.0f, 60.0f);
    cut(bar_right, 800.0f, 290.0f, 29.0f, 60.0f);
    cut(pip_empty, 690.0f, 288.0f, 10.0f, 10.0f);
    cut(pip_full, 680.0f, 288.0f, 10.0f, 10.0f);
    cut(frame, 792.0f, 8.0f, 96.0f, 96.0f);
    cut(needle, 920.0f, 32.0f, 16.0f, 32.0f);
}

hud_debug::~hud_debug() {
    no::delete_texture(fps_texture);
    no::delete_texture(tile_texture);
}

void hud_debug::set_fps(int64_t value) {
    // Rendering text and loading a texture is skipped while the number stays the same.
    if (value == fps_shown) {
        return;
    }
    fps_shown = value;
    fps_texture = render_text(fps_texture, "FPS: " + std::to_string(value));
}

void hud_debug::set_debug_text(const std::string& text) {
    // The texture check lets the first call through even when its text equals the stored one.
    if (text == tile_shown && tile_texture != -1) {
        return;
    }
    tile_shown = text;
    tile_texture = render_text(tile_texture, text);
}

void hud_debug::update(no::vector2<int> player_tile) {
    const hud_layout area{ camera.size().x, camera.size().y };
    // Set before the tile check, so the minimap follows the window size even when the player has
    // no tile.
    picture.transform = no::transform2{ area.minimap().x, area.minimap().y, static_cast<float>(minimap_size), static_cast<float>(minimap_size) };
    if (player_tile.x != -1) {
        picture.update(player_tile.x, player_tile.y);
    }
}

void hud_debug::draw(float yaw, int32_t life_level, int32_t life_current) const {
    no::ui_resources& ui{ no::shared_ui() };
    const hud_layout area{ camera.size().x, camera.size().y };
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    picture.draw();
    no::bind_texture(ui.sprites_texture);
    // The frame goes on after the picture so that it covers the picture's edges.
    draw_quad(frame, area.minimap().x - 16.0f, 16.0f, 96.0f, 96.0f);
    const no::vector2<float> needle_at{ area.compass_needle(yaw) };
    draw_quad(needle, needle_at.x, needle_at.y, 16.0f, 32.0f);
    draw_text(fps_texture, 300.0f, 4.0f);
    draw_text(tile_texture, 300.0f, 24.0f);
    // Drawing the two texts may have bound their own textures, so the sheet is bound again for the
    // bar and pips.
    no::bind_texture(ui.sprites_texture);
    // The bar grows by 10 units per level, and a negative level counts as 0. At level 10 the
    // middle is 100 wide and the right end starts at 137.
    const float middle{ static_cast<float>(std::max(life_level, 0)) * 10.0f };
    draw_quad(bar_left, 8.0f, 8.0f, 29.0f, 60.0f);
    draw_quad(bar_middle, 37.0f, 8.0f, middle, 60.0f);
    draw_quad(bar_right, 37.0f + middle, 8.0f, 29.0f, 60.0f);
    // A level is at most in the hundreds; the pips stop where the bar does.
    const int pips{ std::min(life_level, 99) };
    // Counts from 1 so that i compares directly with the current life: level 10 with 7 left draws
    // 7 full pips and 3 empty ones. A level of 0 or less draws none.
    for (int i{ 1 }; i <= pips; i++) {
        const no::vector2<float> at{ hud_layout::pip(i - 1) };
        draw_quad(life_current >= i ? pip_full : pip_empty, at.x, at.y, 10.0f, 10.0f);
    }
}
