/*
 * Collects the actions possible on a tile and shows them as a framed list that runs one when its
 * row is clicked. menu_view owns the single open context_menu along with the label textures of its
 * entries: open starts an empty menu, add_entry renders a label and hands it over, and finish must
 * follow the last entry. context_menu keeps the widest label and derives the frame and row
 * rectangles from it. Drawing and hit testing both use those rectangles, so the row that lights up
 * is the row that gets clicked.
 */
#include "client/interface/context_menu.hpp"
#include "client/game_session.hpp"
#include "game/character.hpp"
#include "no/surface.hpp"
#include "no/transform.hpp"
#include "no/ui.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr float sheet_size{ 1024.0f };

// Frame pieces in the interface sheet: x, y, width, height.
constexpr no::vector4<float> top_left{ 60, 57, 12, 15 };
// The widths 16 and 24 must match the steps in frame_width and edge_pieces, which decide how many
// of these pieces are laid side by side.
constexpr no::vector4<float> top_narrow{ 80, 57, 16, 9 };
constexpr no::vector4<float> top_wide{ 104, 57, 24, 9 };
constexpr no::vector4<float> top_end{ 136, 57, 8, 9 };
constexpr no::vector4<float> top_right{ 152, 57, 8, 15 };
// The two ends keep their 10-unit width, and only the middle is stretched to fill the row.
constexpr no::vector4<float> highlight_left{ 88, 96, 10, 16 };
constexpr no::vector4<float> highlight_middle{ 104, 96, 8, 16 };
constexpr no::vector4<float> highlight_right{ 120, 96, 10, 16 };
constexpr no::vector4<float> side_fill{ 104, 80, 8, 16 };
constexpr no::vector4<float> side_left{ 60, 80, 4, 16 };
constexpr no::vector4<float> side_left_alternate{ 60, 104, 4, 16 };
constexpr no::vector4<float> side_right{ 152, 80, 8, 16 };
constexpr no::vector4<float> side_right_alternate{ 152, 104, 8, 16 };
constexpr no::vector4<float> bottom_left{ 60, 128, 12, 11 };
constexpr no::vector4<float> bottom_narrow{ 80, 128, 16, 10 };
constexpr no::vector4<float> bottom_wide{ 104, 128, 24, 10 };
constexpr no::vector4<float> bottom_end{ 136, 128, 8, 10 };
constexpr no::vector4<float> bottom_right{ 152, 128, 8, 11 };

// Measured in tiles and compared with a strict less-than, so the farthest distance accepted is
// just under 15.
constexpr int fishing_reach{ 15 };

}

context_menu::context_menu(no::vector2<int> position, float overlay_width) : position{ position }, overlay_width{ overlay_width } {}

// The menu is as wide as its widest label plus 12 units of padding, so a later long label can
// widen it and push it further left. Only x is adjusted, to keep the right edge and its margin
// within the overlay.
void context_menu::add(std::string text, std::function<void()> action, no::vector2<float> text_size, int texture) {
    entries.push_back({ std::move(text), std::move(action), text_size, texture });
    text_width = std::max(text_width, text_size.x + 12.0f);
    if (static_cast<float>(position.x) + text_width + right_margin > overlay_width) {
        position.x = static_cast<int>(overlay_width - text_width - right_margin);
    }
}

// Rounds the text width up to what the edge pieces can form: 12 for the corner, then 16 and 24 in
// turn until the text fits. A text_width of 60 goes 12, 28, 52, 68 and returns 68.
int context_menu::frame_width() const {
    int width{ 12 };
    while (text_width > static_cast<float>(width)) {
        width += 16;
        if (text_width > static_cast<float>(width)) {
            width += 24;
        }
    }
    return width;
}

// Must take the same steps as frame_width, or the edges and the rows would differ in length. For a
// text_width of 60 it returns 16, 24, 16, which together with the 12 of the corner makes 68.
std::vector<int> context_menu::edge_pieces() const {
    std::vector<int> pieces;
    int width{ 12 };
    while (text_width > static_cast<float>(width)) {
        width += 16;
        pieces.push_back(16);
        if (text_width > static_cast<float>(width)) {
            width += 24;
            pieces.push_back(24);
        }
    }
    return pieces;
}

// Rows start 4 units in, past the left side piece, and 7 units below the top of the menu. The
// returned vector holds x, y, width and height.
no::vector4<float> context_menu::row(int i) const {
    return { static_cast<float>(position.x) + 4.0f, static_cast<float>(position.y) + 7.0f + row_height * static_cast<float>(i),
             static_cast<float>(frame_width()) + 8.0f, row_height };
}

int context_menu::entry_at(no::vector2<float> point) const {
    for (int i{ 0 }; i < static_cast<int>(entries.size()); i++) {
        const no::vector4<float> area{ row(i) };
        // The far borders are excluded, so a point on the line between two rows belongs to the
        // lower one alone.
        if (point.x >= area.x && point.x < area.x + area.z && point.y >= area.y && point.y < area.y + area.w) {
            return i;
        }
    }
    return -1;
}

no::vector4<float> context_menu::bounds() const {
    // 7 units above the first row and 11 below the last, the height of the bottom corners.
    const float height{ 7.0f + row_height * static_cast<float>(entries.size()) + 11.0f };
    // The extra 20 units are the left side piece (4), the 8 that a row adds to the frame width,
    // and the right side piece (8).
    return { static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(frame_width()) + 20.0f, height };
}

bool context_menu::contains(no::vector2<float> point) const {
    const no::vector4<float> area{ bounds() };
    return point.x >= area.x && point.x < area.x + area.z && point.y >= area.y && point.y < area.y + area.w;
}

// Offers casting first, then the entries of each object on the tile. The actions hold the session
// by reference, so it must outlive the menu, but they hold objects by id and scripts by number.
void add_world_entries(game_session& session, no::vector2<int> hovered_tile, const menu_adder& add) {
    game_world& world{ session.world };
    // An x of -1 means no tile is hovered. The bounds check has to come before tile_at reads the
    // grid.
    if (hovered_tile.x == -1 || world.grid.is_out_of_bounds(hovered_tile.x, hovered_tile.y)) {
        return;
    }
    if (world.grid.tile_at(hovered_tile.x, hovered_tile.y).is_water()) {
        const no::vector2<int> player{ session.player_tile() };
        const double dx{ static_cast<double>(hovered_tile.x - player.x) };
        const double dy{ static_cast<double>(hovered_tile.y - player.y) };
        // The distance is cut to a whole number before comparing: 10 by 11 tiles gives 14.87,
        // becomes 14 and is allowed, while 9 by 12 gives exactly 15 and is refused.
        if (player.x != -1 && static_cast<int64_t>(std::sqrt(dx * dx + dy * dy)) < fishing_reach) {
            add("Cast fishing rod", [&session, hovered_tile] { session.cast_fishing_rod(hovered_tile); });
        }
    }
    // Copies: an entry's action may run long after this walk, when the slots have moved.
    std::vector<game_object> here;
    // Matches are gathered first and turned into entries afterwards, so add is not called in the
    // middle of the walk.
    world.objects.for_each_object_copy([&](const game_object* object) {
        // The player's own character stands on the tiles it walks; it offers nothing to itself.
        if (object->instance_id != -1 && object->instance_id != world.player_object_id && object->tile() == hovered_tile) {
            here.push_back(*object);
        }
    });
    for (const game_object& object : here) {
        const object_definition& definition{ object.definition() };
        const int32_t id{ object.instance_id };
        std::string name{ definition.name };
        const bool is_character{ definition.type == character_object_type };
        if (is_character) {
            // When no character is found for the id, the object keeps its definition name and gets
            // no attack or trade entry.
            if (const character_object* character{ world.objects.find_character(id) }) {
                if (!character->name.empty()) {
                    name = character->name;
                }
                if (character->stats[stat_index::life].level >= 1) {
                    // The level becomes part of the name, so the trade, talk and examine entries
                    // below show it too.
                    name += " (Lv. " + std::to_string(character->combat_level()) + ")";
                    add("Attack " + name, [&session, id] { session.attack(id); });
                }
                if (object.definition_id == 1) {
                    add("Trade with " + name, [&session, id] { session.request_trade(id); });
                }
            }
        }
        if (definition.script_id != -1) {
            // Copied to a local so that the action captures the number by value; the object copies
            // are gone once this function returns.
            const int32_t script{ definition.script_id };
            add((is_character ? "Talk to " : "Use ") + name, [&session, script] { session.start_script(script); });
        }
        if (!definition.examine_text.empty()) {
            add("Examine " + name, [&session, id] { session.examine(id); });
        }
    }
}

// ---- view ----

menu_view::menu_view() = default;

menu_view::~menu_view() {
    close();
}

void menu_view::open(no::vector2<float> position, float overlay_width) {
    close();
    current = std::make_unique<context_menu>(
        no::vector2<int>{ static_cast<int>(std::floor(position.x)), static_cast<int>(std::floor(position.y)) }, overlay_width);
}

void menu_view::close() {
    if (current) {
        // The texture ids are kept only in the entries, so they have to be deleted before the menu
        // is reset.
        for (const menu_entry& entry : current->entries) {
            no::delete_texture(entry.texture);
        }
        current.reset();
    }
}

bool menu_view::is_open() const {
    return current != nullptr;
}

// The label's size is taken from the rendered surface, so the width the menu measures is the width
// of the texture it draws. Without an open menu the call does nothing.
void menu_view::add_entry(const std::string& text, std::function<void()> action) {
    if (!current) {
        return;
    }
    const no::surface rendered{ no::shared_ui().font_10.render(text, 0xFFFFFF) };
    const int texture{ no::create_texture(rendered) };
    current->add(text, std::move(action), { static_cast<float>(rendered.width()), static_cast<float>(rendered.height()) }, texture);
}

void menu_view::finish() {
    if (!current) {
        return;
    }
    if (current->entries.empty()) {
        close();
    } else {
        // Cancel needs no action of its own, because click closes the menu before running
        // anything.
        add_entry("Cancel", [] {});
    }
}

// Closes the menu wherever the click lands, but returns true only when it hit an entry. A click
// beside the rows therefore closes the menu and still reports false.
bool menu_view::click(no::vector2<float> point) {
    if (!current) {
        return false;
    }
    const int hit{ current->entry_at(point) };
    // The action may open another menu (or close this one): it runs on its own copy.
    std::function<void()> action;
    if (hit != -1) {
        action = current->entries[static_cast<std::size_t>(hit)].action;
    }
    // Closing must come before the action, otherwise a menu opened by the action would be closed
    // right here.
    close();
    if (action) {
        action();
    }
    return hit != -1;
}

const context_menu* menu_view::menu() const {
    return current.get();
}

// Cuts one shared quad anew for each piece, turning sheet pixels into fractions: 128 becomes 128 /
// 1024 = 0.125. The caller must have bound the sprite sheet.
void menu_view::draw_piece(const no::vector4<float>& sprite, float x, float y, float width, float height) const {
    piece.set_tex_coords(sprite.x / sheet_size, sprite.y / sheet_size, sprite.z / sheet_size, sprite.w / sheet_size);
    no::set_shader_model(no::transform2{ x, y, width, height });
    piece.bind();
    piece.draw();
}

void menu_view::draw(no::vector2<float> mouse) const {
    if (!current) {
        return;
    }
    const context_menu& menu{ *current };
    no::ui_resources& ui{ no::shared_ui() };
    ui.color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    no::bind_texture(ui.sprites_texture);
    const float x{ static_cast<float>(menu.position.x) };
    const float y{ static_cast<float>(menu.position.y) };
    const float rows_bottom{ y + 7.0f + context_menu::row_height * static_cast<float>(menu.entries.size()) };
    // Top and bottom edges: the corner, the 16- and 24-wide pieces in the rhythm of the width, the
    // end piece and the other corner.
    draw_piece(top_left, x, y, top_left.z, top_left.w);
    draw_piece(bottom_left, x, rows_bottom, bottom_left.z, bottom_left.w);
    float edge_x{ x + 12.0f };
    for (const int piece_width : menu.edge_pieces()) {
        const bool narrow{ piece_width == 16 };
        draw_piece(narrow ? top_narrow : top_wide, edge_x, y, static_cast<float>(piece_width), top_narrow.w);
        // The bottom pieces are 10 high against 11 for the corners, so they sit one unit lower to
        // end on the same line.
        draw_piece(narrow ? bottom_narrow : bottom_wide, edge_x, rows_bottom + 1.0f, static_cast<float>(piece_width), bottom_narrow.w);
        edge_x += static_cast<float>(piece_width);
    }
    draw_piece(top_end, edge_x, y, 8.0f, top_end.w);
    draw_piece(bottom_end, edge_x, rows_bottom + 1.0f, 8.0f, bottom_end.w);
    draw_piece(top_right, edge_x + 8.0f, y, top_right.z, top_right.w);
    draw_piece(bottom_right, edge_x + 8.0f, rows_bottom, bottom_right.z, bottom_right.w);
    const int hovered{ menu.entry_at(mouse) };
    // Rows are drawn after the edges because they overlap them: the top corners are 15 high, while
    // the first row starts at 7.
    for (int i{ 0 }; i < static_cast<int>(menu.entries.size()); i++) {
        const no::vector4<float> area{ menu.row(i) };
        const bool alternate{ i % 2 == 1 };
        draw_piece(alternate ? side_left_alternate : side_left, x, area.y, 4.0f, context_menu::row_height);
        draw_piece(side_fill, area.x, area.y, area.z, context_menu::row_height);
        draw_piece(alternate ? side_right_alternate : side_right, area.x + area.z, area.y, 8.0f, context_menu::row_height);
        if (i == hovered) {
            draw_piece(highlight_left, area.x, area.y, highlight_left.z, context_menu::row_height);
            // Fills what the two 10-wide ends leave free: a row 76 wide gets a middle of 56.
            draw_piece(highlight_middle, area.x + highlight_left.z, area.y, area.z - highlight_left.z - highlight_right.z, context_menu::row_height);
            draw_piece(highlight_right, area.x + area.z - highlight_right.z, area.y, highlight_right.z, context_menu::row_height);
        }
    }
    // Labels get a loop of their own because each binds its own texture, while the loop above
    // relies on the sprite sheet staying bound.
    for (int i{ 0 }; i < static_cast<int>(menu.entries.size()); i++) {
        const menu_entry& entry{ menu.entries[static_cast<std::size_t>(i)] };
        if (entry.texture == -1) {
            continue;
        }
        no::bind_texture(entry.texture);
        // Places the label 6 units in from the left of its row and 4 below its top.
        no::set_shader_model(no::transform2{ x + 10.0f, y + 11.0f + context_menu::row_height * static_cast<float>(i),
                                             entry.text_size.x, entry.text_size.y });
        ui.rectangle.bind();
        ui.rectangle.draw();
    }
}
