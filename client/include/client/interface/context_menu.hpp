#pragma once

// The right-click menu: what the player can do with the objects on the hovered tile (and fishing on
// water near by). At most one is open; it lives from the right click until an entry runs, a left
// click elsewhere or the next right click.
//
// The menu sits in window pixels (the overlay camera). Its entries, their order and its geometry
// are plain data (context_menu, add_world_entries), so they can be checked without a window; the
// textures of the entry texts and the frame drawn from the interface sheet are the view's
// (menu_view).
//
// Entries for one object, in this order: "Attack NAME (Lv. N)" for a character with life, "Trade
// with NAME" for another player, "Talk to NAME" (characters) or "Use NAME" for a definition with a
// script, "Examine NAME" for one with an examine text. "Cast fishing rod" comes first when the tile
// is water closer than 15 tiles; "Cancel" closes every menu that has entries, and a menu without
// entries does not open.

#include "no/gl.hpp"
#include "no/vector.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class game_session;

struct menu_entry {
    std::string text;
    std::function<void()> action;
    no::vector2<float> text_size; // rendered size in window pixels
    int texture{ -1 };            // the view's; -1 without a window
};

class context_menu {
public:
    static constexpr float row_height{ 16.0f };
    static constexpr float right_margin{ 40.0f }; // a menu ends at least this far from the right edge

    no::vector2<int> position; // top left, window pixels
    float text_width{ 0.0f };  // widest entry text plus 12
    float overlay_width{ 0.0f };
    std::vector<menu_entry> entries;

    context_menu(no::vector2<int> position, float overlay_width);

    // Appends an entry and moves the menu left when it would now reach into the right margin.
    void add(std::string text, std::function<void()> action, no::vector2<float> text_size, int texture = -1);

    // The frame's inner width before its 8 pixels of border: 12, grown in steps of 16 and 24 in
    // turn until the text fits.
    int frame_width() const;
    // The widths of the top and bottom edge pieces after the 12-pixel corner, in order (16, 24, ...).
    std::vector<int> edge_pieces() const;
    // Entry i's row: x, y, width, height in window pixels.
    no::vector4<float> row(int i) const;
    // The first row under the point, or -1.
    int entry_at(no::vector2<float> point) const;
    // The whole frame's rectangle, for "is the mouse over the menu".
    no::vector4<float> bounds() const;
    bool contains(no::vector2<float> point) const;
};

using menu_adder = std::function<void(std::string text, std::function<void()> action)>;

// Adds what the hovered tile offers (fishing, then the objects on it in slot order) through add.
void add_world_entries(game_session& session, no::vector2<int> hovered_tile, const menu_adder& add);

// The open menu with its textures and the frame's sprite pieces. Needs the shared interface
// resources and a GL context.
class menu_view {
public:
    menu_view();
    menu_view(const menu_view&) = delete;
    menu_view& operator=(const menu_view&) = delete;
    ~menu_view();

    // Replaces any open menu with an empty one at the position (window pixels, rounded down).
    void open(no::vector2<float> position, float overlay_width);
    void close();
    bool is_open() const;
    // Renders the text and appends the entry to the open menu.
    void add_entry(const std::string& text, std::function<void()> action);
    // Closes an empty menu, else appends "Cancel".
    void finish();
    // Runs the entry under the point and closes the menu; true when one ran.
    bool click(no::vector2<float> point);
    const context_menu* menu() const;

    // With the overlay camera set and the interface's sprite shader bound.
    void draw(no::vector2<float> mouse) const;

private:
    void draw_piece(const no::vector4<float>& sprite, float x, float y, float width, float height) const;

    std::unique_ptr<context_menu> current;
    mutable no::rectangle piece;
};
