// Draws the interface sprite sheet (sprites/ui.png, 1024 x 1024) from a table of regions, so the
// sheet is produced at build time instead of being kept as a binary file.
// Usage: ui_sprite_generator OUTPUT.png

#include "content/item_icons.hpp"
#include "no/png.hpp"
#include "no/surface.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int sheet_size{ 1024 };

uint32_t rgba(int r, int g, int b, int a = 255) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) << 24);
}

enum class style { panel, button_strip, field_strip, bar_background, bar_fill, pip_empty, pip_full, frame, needle, icon, highlight, solid, tab_icon, menu_piece };

// Light edges of a menu piece.
constexpr int edge_top{ 1 };
constexpr int edge_bottom{ 2 };
constexpr int edge_left{ 4 };
constexpr int edge_right{ 8 };

struct region {
    int x, y, width, height;
    style look;
    int edges{ 0 }; // menu pieces: which sides carry the light border
};

// Regions the screens cut from the sheet (x, y, width, height in pixels).
constexpr region regions[]{
    { 0, 0, 4, 4, style::solid },                // tooltip background
    { 8, 167, 109, 9, style::bar_background },    // stat bar background
    { 8, 177, 109, 9, style::bar_fill },          // stat bar fill
    { 8, 192, 160, 64, style::icon },             // stat icons, 32 x 32 each
    { 200, 128, 138, 205, style::panel },         // side panel backgrounds
    { 199, 336, 138, 205, style::panel },
    { 0, 400, 192, 32, style::button_strip },     // generic button: normal, hover, pressed
    { 0, 440, 192, 32, style::field_strip },      // generic input field: normal, hover, active
    { 698, 545, 138, 20, style::highlight },      // quest row
    { 680, 288, 10, 10, style::pip_full },
    { 690, 288, 10, 10, style::pip_empty },
    { 755, 290, 29, 60, style::menu_piece, edge_top | edge_bottom | edge_left }, // hitpoints bar: left end, middle, right end
    { 792, 290, 1, 60, style::menu_piece, edge_top | edge_bottom },
    { 800, 290, 29, 60, style::menu_piece, edge_top | edge_bottom | edge_right },
    { 792, 8, 96, 96, style::frame },             // minimap frame
    { 920, 32, 16, 32, style::needle },           // compass needle
    { 34, 868, 358, 80, style::panel },           // dialogue box
    { 34, 612, 358, 248, style::panel },          // trading window
    { 442, 34, 276, 25, style::button_strip },    // trading window button: normal, hover, pressed
    { 60, 959, 306, 25, style::highlight },       // dialogue choice row
    { 672, 572, 190, 284, style::panel },         // side panel of the game screen
    { 128, 26, 24, 24, style::frame },            // tab frame
    { 160, 24, 24, 24, style::tab_icon },         // tab icons: inventory, quests, equipment, stats
    { 192, 24, 24, 24, style::tab_icon },
    { 224, 24, 24, 24, style::tab_icon },
    { 256, 24, 24, 24, style::tab_icon },
    // Context menu: top edge, rows (fill, left and right sides), highlight, bottom edge.
    { 60, 57, 12, 15, style::menu_piece, edge_top | edge_left },
    { 80, 57, 16, 9, style::menu_piece, edge_top },
    { 104, 57, 24, 9, style::menu_piece, edge_top },
    { 136, 57, 8, 9, style::menu_piece, edge_top },
    { 152, 57, 8, 15, style::menu_piece, edge_top | edge_right },
    { 104, 80, 8, 16, style::menu_piece },
    { 60, 80, 4, 16, style::menu_piece, edge_left },
    { 60, 104, 4, 16, style::menu_piece, edge_left },
    { 152, 80, 8, 16, style::menu_piece, edge_right },
    { 152, 104, 8, 16, style::menu_piece, edge_right },
    { 88, 96, 10, 16, style::highlight },
    { 104, 96, 8, 16, style::highlight },
    { 120, 96, 10, 16, style::highlight },
    { 60, 128, 12, 11, style::menu_piece, edge_bottom | edge_left },
    { 80, 128, 16, 10, style::menu_piece, edge_bottom },
    { 104, 128, 24, 10, style::menu_piece, edge_bottom },
    { 136, 128, 8, 10, style::menu_piece, edge_bottom },
    { 152, 128, 8, 11, style::menu_piece, edge_bottom | edge_right },
    // Item icons: 32 x 32 cells at (400, 608), two rows of eight, drawn by content::draw_item_icons.
};

void fill_rectangle(no::surface& sheet, int x, int y, int width, int height, uint32_t color) {
    for (int row{ y }; row < y + height && row < sheet_size; row++) {
        for (int column{ x }; column < x + width && column < sheet_size; column++) {
            sheet.set(column, row, color);
        }
    }
}

void bordered(no::surface& sheet, const region& area, uint32_t fill, uint32_t border) {
    fill_rectangle(sheet, area.x, area.y, area.width, area.height, border);
    if (area.width > 2 && area.height > 2) {
        fill_rectangle(sheet, area.x + 1, area.y + 1, area.width - 2, area.height - 2, fill);
    }
}

void draw(no::surface& sheet, const region& area) {
    switch (area.look) {
    case style::panel: bordered(sheet, area, rgba(62, 53, 41, 235), rgba(140, 120, 90)); break;
    case style::button_strip:
    case style::field_strip: {
        const bool button{ area.look == style::button_strip };
        const uint32_t fills[3]{ button ? rgba(96, 84, 66) : rgba(153, 153, 153), button ? rgba(136, 118, 88) : rgba(102, 102, 102),
                                 button ? rgba(64, 54, 42) : rgba(85, 85, 85) };
        const int frame_width{ area.width / 3 };
        for (int frame{ 0 }; frame < 3; frame++) {
            bordered(sheet, { area.x + frame * frame_width, area.y, frame_width, area.height, area.look }, fills[frame], rgba(30, 26, 20));
        }
        break;
    }
    case style::bar_background: bordered(sheet, area, rgba(40, 20, 20), rgba(10, 10, 10)); break;
    case style::bar_fill: fill_rectangle(sheet, area.x, area.y, area.width, area.height, rgba(200, 170, 40)); break;
    case style::pip_empty: bordered(sheet, area, rgba(50, 20, 20), rgba(10, 10, 10)); break;
    case style::pip_full: bordered(sheet, area, rgba(210, 30, 30), rgba(10, 10, 10)); break;
    case style::frame: bordered(sheet, area, rgba(0, 0, 0, 0), rgba(150, 130, 95)); break;
    case style::needle:
        fill_rectangle(sheet, area.x + area.width / 2 - 1, area.y, 2, area.height / 2, rgba(220, 40, 40));
        fill_rectangle(sheet, area.x + area.width / 2 - 1, area.y + area.height / 2, 2, area.height / 2, rgba(230, 230, 230));
        break;
    case style::icon:
        for (int icon{ 0 }; icon * 32 < area.width * (area.height / 32); icon++) {
            const int column{ icon % (area.width / 32) };
            const int row{ icon / (area.width / 32) };
            bordered(sheet, { area.x + column * 32 + 4, area.y + row * 32 + 4, 24, 24, style::icon },
                     rgba(90 + 20 * column, 110, 160 - 20 * column), rgba(20, 20, 20));
        }
        break;
    case style::highlight: bordered(sheet, area, rgba(180, 160, 110, 90), rgba(200, 180, 120, 160)); break;
    case style::solid: fill_rectangle(sheet, area.x, area.y, area.width, area.height, rgba(255, 255, 255)); break;
    case style::tab_icon: {
        // A coloured square per tab, told apart by hue.
        const int tint{ (area.x - 160) / 32 };
        bordered(sheet, { area.x + 5, area.y + 5, area.width - 10, area.height - 10, area.look }, rgba(200 - 40 * tint, 120 + 30 * tint, 60 + 40 * tint),
                 rgba(20, 20, 20));
        break;
    }
    case style::menu_piece: {
        fill_rectangle(sheet, area.x, area.y, area.width, area.height, rgba(34, 28, 22, 230));
        const uint32_t edge{ rgba(150, 130, 95) };
        if (area.edges & edge_top) {
            fill_rectangle(sheet, area.x, area.y, area.width, 2, edge);
        }
        if (area.edges & edge_bottom) {
            fill_rectangle(sheet, area.x, area.y + area.height - 2, area.width, 2, edge);
        }
        if (area.edges & edge_left) {
            fill_rectangle(sheet, area.x, area.y, 2, area.height, edge);
        }
        if (area.edges & edge_right) {
            fill_rectangle(sheet, area.x + area.width - 2, area.y, 2, area.height, edge);
        }
        break;
    }
    }
}

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output{ argv[1] };
    std::filesystem::create_directories(output.parent_path());
    no::surface sheet{ sheet_size, sheet_size, no::pixel_format::rgba, 0 };
    for (const region& area : regions) {
        draw(sheet, area);
    }
    content::draw_item_icons(sheet);
    return no::save_png(sheet, output.string()) ? 0 : 1;
}
