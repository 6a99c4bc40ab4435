// Draws the interface sprite sheet (sprites/ui.png, 1024 x 1024) from a table of regions, so the
// sheet is produced at build time instead of being kept as a binary file.
// Usage: ui_sprite_generator OUTPUT.png

#include "content/item_icons.hpp"
#include "no/png.hpp"
#include "no/surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int sheet_size{ 1024 };

// Packs red into the lowest byte and alpha into the highest, so opaque red is 0xFF0000FF. Each
// value must be within 0 to 255, or its bits spill into the neighbouring channels.
uint32_t rgba(int r, int g, int b, int a = 255) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) << 24);
}

// Chooses the branch in draw that paints a region. A new look needs a value here, a case there and
// a row in the regions table.
enum class style { panel, button_strip, field_strip, bar_background, bar_fill, pip_empty, pip_full, frame, needle, icon, highlight, solid, tab_icon, menu_piece, equipment, hitpoints };

// Light edges of a menu piece.
constexpr int edge_top{ 1 };
// Each side has its own bit, so a corner piece can join two: edge_top | edge_left is 5, and each
// side is tested separately.
constexpr int edge_bottom{ 2 };
constexpr int edge_left{ 4 };
constexpr int edge_right{ 8 };

// Kept a plain aggregate so that the table rows, and the single frames built in draw, can be
// written as brace lists. Without edges, a menu piece has no border and a hitpoints piece is the
// middle one.
struct region {
    int x, y, width, height;
    style look;
    int edges{ 0 }; // menu pieces: which sides carry the light border; hitpoints bar: which end
};

// Regions the screens cut from the sheet (x, y, width, height in pixels).
constexpr region regions[]{
    { 0, 0, 4, 4, style::solid },                // tooltip background
    { 8, 167, 109, 9, style::bar_background },    // stat bar background
    { 8, 177, 109, 9, style::bar_fill },          // stat bar fill
    { 8, 192, 160, 64, style::icon },             // stat icons, 32 x 32 each (seven of the ten cells)
    { 200, 128, 138, 205, style::panel },         // side panel backgrounds
    { 199, 336, 138, 205, style::equipment },
    { 0, 400, 192, 32, style::button_strip },     // generic button: normal, hover, pressed
    { 0, 440, 192, 32, style::field_strip },      // generic input field: normal, hover, active
    { 698, 545, 138, 20, style::highlight },      // quest row
    { 680, 288, 10, 10, style::pip_full },
    { 690, 288, 10, 10, style::pip_empty },
    { 755, 290, 29, 60, style::hitpoints, edge_left }, // hitpoints bar: left end, middle, right end
    { 792, 290, 1, 60, style::hitpoints },
    { 800, 290, 29, 60, style::hitpoints, edge_right },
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

// Replaces pixels without blending, alpha included, which lets a transparent fill cut a hole. Only
// the right and bottom sides are clipped to the sheet, so x and y must not be negative.
void fill_rectangle(no::surface& sheet, int x, int y, int width, int height, uint32_t color) {
    for (int row{ y }; row < y + height && row < sheet_size; row++) {
        for (int column{ x }; column < x + width && column < sheet_size; column++) {
            sheet.set(column, row, color);
        }
    }
}

// Paints the whole area in the border colour, then replaces all but a one-pixel rim with the fill.
// An area two pixels wide or high, or smaller, has no inside and stays all border.
void bordered(no::surface& sheet, const region& area, uint32_t fill, uint32_t border) {
    fill_rectangle(sheet, area.x, area.y, area.width, area.height, border);
    if (area.width > 2 && area.height > 2) {
        fill_rectangle(sheet, area.x + 1, area.y + 1, area.width - 2, area.height - 2, fill);
    }
}

struct point {
    float x, y;
};

// The shift is 0 for red, 8 for green, 16 for blue and 24 for alpha, matching rgba.
uint8_t channel(uint32_t color, int shift) {
    return static_cast<uint8_t>((color >> shift) & 0xFFu);
}

// The colour made lighter (factor above 1) or darker (below 1); alpha is kept.
uint32_t tone(uint32_t color, float factor) {
    // Adding 0.5 before the cast rounds to the nearest value. The clamp stops a bright channel
    // from spilling into the next one: 230 * 1.22 is about 281 and becomes 255.
    const auto scaled = [&](int shift) { return std::clamp(static_cast<int>(static_cast<float>(channel(color, shift)) * factor + 0.5f), 0, 255); };
    return rgba(scaled(0), scaled(8), scaled(16), channel(color, 24));
}

// A small picture built shape by shape in its own units (scaled to pixels), then outlined and
// pasted into the sheet. Each shape is lit from above: lighter at its top, darker at its bottom.
class picture {
public:
    // All pixels start at 0, which is fully transparent. Size is in pixels and scale is pixels per
    // unit, so a 32-pixel picture with scale 32/24 holds a drawing made in a 24-unit square.
    picture(int width, int height, float scale = 1.0f) : width{ width }, height{ height }, scale{ scale }, pixels(static_cast<size_t>(width * height), 0) {}

    // Dividing the offsets by the radii turns the ellipse into a unit circle, so one comparison
    // with 1 is enough. Both radii must be above zero.
    void ellipse(point centre, float radius_x, float radius_y, uint32_t color) {
        fill(color, centre.y - radius_y, centre.y + radius_y, [&](float x, float y) {
            const float dx{ (x - centre.x) / radius_x };
            const float dy{ (y - centre.y) / radius_y };
            return dx * dx + dy * dy <= 1.0f;
        });
    }

    void box(float x, float y, float box_width, float box_height, uint32_t color) {
        // The right and bottom sides are excluded, so boxes that touch do not overlap. At scale 1
        // a box from 4 with width 8 covers columns 4 to 11.
        fill(color, y, y + box_height, [&](float px, float py) { return px >= x && px < x + box_width && py >= y && py < y + box_height; });
    }

    // Any simple polygon (even-odd rule).
    void polygon(std::initializer_list<point> corners, uint32_t color) {
        // At least one corner is required, because list[0] is read right away.
        const std::vector<point> list{ corners };
        float top{ list[0].y }, bottom{ list[0].y };
        for (const point& corner : list) {
            top = std::min(top, corner.y);
            bottom = std::max(bottom, corner.y);
        }
        fill(color, top, bottom, [&](float x, float y) {
            bool inside{ false };
            // j trails i and starts at the last corner, so the closing side is tested without
            // repeating the first corner in the list.
            for (size_t i{ 0 }, j{ list.size() - 1 }; i < list.size(); j = i++) {
                const point& a{ list[i] };
                const point& b{ list[j] };
                // Counts the sides crossed by a ray going right from the pixel; an odd count means
                // inside. The first test skips horizontal sides, which also keeps the division
                // from having a zero divisor.
                if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
                    inside = !inside;
                }
            }
            return inside;
        });
    }

    // A thick line with round ends.
    void stroke(point a, point b, float radius, uint32_t color) {
        fill(color, std::min(a.y, b.y) - radius, std::max(a.y, b.y) + radius, [&](float x, float y) {
            const float dx{ b.x - a.x };
            const float dy{ b.y - a.y };
            // This is the squared length, which is what the projection below divides by, so no
            // square root is needed.
            const float length{ dx * dx + dy * dy };
            // t is the nearest place on the line, 0 at a and 1 at b, and clamping it makes the
            // round ends. From (0, 0) to (10, 0), the pixel (12, 1) gives 1.2, clamped to 1, so
            // its distance is measured from b. Equal end points give a disc.
            const float t{ length > 0.0f ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length, 0.0f, 1.0f) : 0.0f };
            const float ex{ x - (a.x + t * dx) };
            const float ey{ y - (a.y + t * dy) };
            return ex * ex + ey * ey <= radius * radius;
        });
    }

    // A dark border of the given width in pixels around everything drawn so far.
    void outline(int thickness, uint32_t color = rgba(24, 18, 14)) {
        // The border goes into a copy while at() keeps reading the old pixels. Written in place,
        // new border pixels would count as drawn and the border would go on growing.
        std::vector<uint32_t> result{ pixels };
        for (int y{ 0 }; y < height; y++) {
            for (int x{ 0 }; x < width; x++) {
                if (at(x, y) >> 24) {
                    continue;
                }
                for (int dy{ -thickness }; dy <= thickness; dy++) {
                    for (int dx{ -thickness }; dx <= thickness; dx++) {
                        const int nx{ x + dx }, ny{ y + dy };
                        // The extra 1 fills out the small disc: thickness 1 reaches diagonal
                        // neighbours (1 + 1 = 2), and thickness 2 reaches (2, 1) but not (2, 2).
                        // The border cannot leave the picture, so shapes need room around them.
                        if (dx * dx + dy * dy <= thickness * thickness + 1 && nx >= 0 && ny >= 0 && nx < width && ny < height && (at(nx, ny) >> 24)) {
                            result[static_cast<size_t>(y * width + x)] = color;
                        }
                    }
                }
            }
        }
        pixels = std::move(result);
    }

    // Every drawn pixel in one colour, keeping its lightness as opacity: a faint silhouette.
    void ghost(uint32_t color) {
        for (uint32_t& pixel : pixels) {
            if (pixel >> 24) {
                const int light{ (channel(pixel, 0) + channel(pixel, 8) + channel(pixel, 16)) / 3 };
                // Red, green and blue come from the given colour and only the opacity varies. With
                // alpha 90, a black pixel gets 90 * 96 / 255 = 33 and a white one 123, so dark
                // parts stay visible but faint.
                pixel = (color & 0x00FFFFFFu) | (static_cast<uint32_t>(std::clamp(channel(color, 24) * (96 + light) / 255, 0, 255)) << 24);
            }
        }
    }

    // Composited over what the sheet already holds there.
    void paste(no::surface& sheet, int x0, int y0) const {
        // Unlike fill_rectangle this does not clip, so the whole picture must fit on the sheet at
        // x0, y0.
        for (int y{ 0 }; y < height; y++) {
            for (int x{ 0 }; x < width; x++) {
                const uint32_t source{ at(x, y) };
                const int alpha{ channel(source, 24) };
                if (alpha == 0) {
                    continue;
                }
                uint32_t& target{ sheet.data()[(y0 + y) * sheet.width() + x0 + x] };
                const int target_alpha{ channel(target, 24) };
                // The new pixel covers its share and the old one shows through the rest: alpha 128
                // over an opaque pixel gives 128 + 127 = 255.
                const int out_alpha{ alpha + target_alpha * (255 - alpha) / 255 };
                const auto mix = [&](int shift) {
                    // Colours are stored without alpha multiplied in, so each is weighted by its
                    // alpha and the sum is divided by the resulting alpha. Over an empty target
                    // this returns the source colour unchanged.
                    return (channel(source, shift) * alpha + channel(target, shift) * target_alpha * (255 - alpha) / 255) / std::max(out_alpha, 1);
                };
                target = rgba(mix(0), mix(8), mix(16), out_alpha);
            }
        }
    }

private:
    // Rows are stored one after another. The position is not checked, so outline tests the bounds
    // before it calls this.
    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y * width + x)];
    }

    // Sets every pixel whose centre (in picture units) is inside, shaded by its height in the shape.
    template<typename Inside>
    void fill(uint32_t color, float top, float bottom, Inside inside) {
        // A span of at least one unit avoids dividing by zero for flat shapes and softens the
        // shading of very thin ones.
        const float span{ std::max(bottom - top, 1.0f) };
        for (int y{ 0 }; y < height; y++) {
            for (int x{ 0 }; x < width; x++) {
                // Testing the pixel's centre rather than its corner keeps shapes even on both
                // sides. At scale 0.55 the first centre lies at 0.5 / 0.55, about 0.91 units.
                const float ux{ (static_cast<float>(x) + 0.5f) / scale };
                const float uy{ (static_cast<float>(y) + 0.5f) / scale };
                if (inside(ux, uy)) {
                    // The factor falls from 1.22 at the top of the shape to 0.82 at its bottom.
                    // The pixel is replaced, not blended, so later shapes hide earlier ones and a
                    // colour with alpha 0 erases.
                    pixels[static_cast<size_t>(y * width + x)] = tone(color, 1.22f - 0.4f * std::clamp((uy - top) / span, 0.0f, 1.0f));
                }
            }
        }
    }

    int width, height;
    float scale;
    std::vector<uint32_t> pixels;
};

// Colours shared by the pictures.
const uint32_t steel{ rgba(170, 178, 190) };
const uint32_t dark_steel{ rgba(96, 102, 114) };
const uint32_t wood{ rgba(140, 92, 48) };
const uint32_t leather{ rgba(150, 96, 52) };
const uint32_t gold{ rgba(226, 182, 60) };
const uint32_t ink{ rgba(60, 40, 24) };

// Pictures in a 24-unit square.
void backpack(picture& p) {
    p.ellipse({ 12.0f, 5.5f }, 3.5f, 3.0f, leather);
    // Alpha 0 erases the middle of the ellipse above and leaves a ring as the handle. The bag and
    // its flap come afterwards and cover the ring's lower part.
    p.ellipse({ 12.0f, 5.5f }, 1.8f, 1.4f, rgba(0, 0, 0, 0));
    p.box(5.0f, 7.0f, 14.0f, 14.0f, leather);
    p.ellipse({ 12.0f, 8.5f }, 7.0f, 3.0f, rgba(120, 74, 38));
    p.box(7.5f, 13.0f, 9.0f, 6.5f, rgba(172, 116, 64));
    p.box(11.0f, 10.0f, 2.0f, 5.0f, ink);
    p.box(10.5f, 14.0f, 3.0f, 2.5f, gold);
}

// Drawn in a 24-unit square even where it is used in a 32-pixel slot, so the caller has to set the
// picture's scale.
void helmet(picture& p) {
    p.ellipse({ 12.0f, 4.5f }, 2.5f, 2.5f, rgba(200, 40, 40));
    p.ellipse({ 12.0f, 12.0f }, 8.0f, 8.0f, steel);
    p.box(4.0f, 13.0f, 16.0f, 8.0f, steel);
    p.box(5.5f, 11.0f, 13.0f, 2.0f, rgba(30, 30, 36));
    // Comes after the dark slit so that the nose guard crosses it.
    p.box(11.0f, 11.0f, 2.0f, 8.0f, dark_steel);
    p.box(4.0f, 9.0f, 16.0f, 1.5f, dark_steel);
}

void scroll(picture& p) {
    const uint32_t parchment{ rgba(236, 214, 160) };
    const uint32_t roll{ rgba(206, 178, 118) };
    p.box(6.0f, 5.0f, 12.0f, 14.0f, parchment);
    p.stroke({ 5.0f, 5.0f }, { 19.0f, 5.0f }, 2.2f, roll);
    p.stroke({ 5.0f, 19.0f }, { 19.0f, 19.0f }, 2.2f, roll);
    for (int line{ 0 }; line < 4; line++) {
        // The lines start at 8.5, 10.8, 13.1 and 15.4. The last one is shorter and ends at x 13,
        // just before the seal, whose left side is at 13.2.
        p.box(8.0f, 8.5f + 2.3f * static_cast<float>(line), line == 3 ? 5.0f : 8.0f, 1.0f, ink);
    }
    p.ellipse({ 15.5f, 16.0f }, 2.3f, 2.3f, rgba(190, 40, 40));
}

// All three bars end at y 21 (14 + 7, 9 + 12, 3.5 + 17.5), so a change to a bar's top needs the
// matching change to its height.
void rising_bars(picture& p) {
    p.box(3.0f, 14.0f, 5.0f, 7.0f, rgba(200, 80, 60));
    p.box(9.5f, 9.0f, 5.0f, 12.0f, rgba(226, 182, 60));
    p.box(16.0f, 3.5f, 5.0f, 17.5f, rgba(90, 190, 90));
}

// Pictures in a 32-unit square.
void heart(picture& p) {
    const uint32_t red{ rgba(214, 38, 44) };
    p.ellipse({ 10.5f, 11.5f }, 6.5f, 6.5f, red);
    p.ellipse({ 21.5f, 11.5f }, 6.5f, 6.5f, red);
    // The upper corners lie where the two circles are about as wide as the triangle, near x 4.2
    // and 27.8, so the sides run on without a step.
    p.polygon({ { 4.2f, 13.5f }, { 27.8f, 13.5f }, { 16.0f, 28.0f } }, red);
    p.ellipse({ 9.5f, 9.5f }, 2.0f, 2.0f, rgba(255, 190, 190));
}

void fist(picture& p) {
    const uint32_t skin{ rgba(232, 176, 130) };
    p.box(7.0f, 17.0f, 15.0f, 10.0f, skin);
    for (int finger{ 0 }; finger < 4; finger++) {
        p.ellipse({ 9.0f + 4.3f * static_cast<float>(finger), 12.5f }, 2.6f, 5.0f, skin);
    }
    // Starts at 1 because four fingers have three gaps between them; each dark line begins near
    // the midpoint of two finger centres, for example 11.1 between 9 and 13.3.
    for (int gap{ 1 }; gap < 4; gap++) {
        p.box(6.8f + 4.3f * static_cast<float>(gap), 8.5f, 1.0f, 8.0f, rgba(150, 96, 70));
    }
    p.ellipse({ 20.5f, 20.0f }, 6.5f, 3.0f, skin);
    p.box(6.0f, 26.0f, 16.0f, 4.0f, rgba(120, 80, 50));
}

// The scale parameter is applied on top of the picture's own scale. It also gives the function a
// different type from the other pictures, so tables of void (*)(picture&) must wrap it in a
// lambda.
void sword(picture& p, float scale = 1.0f) {
    // Scales positions only; radii and box sizes have to be multiplied by scale where they are
    // used.
    const auto s = [scale](float x, float y) { return point{ x * scale, y * scale }; };
    p.polygon({ s(26.0f, 4.0f), s(24.0f, 9.5f), s(13.5f, 20.0f), s(10.0f, 16.5f), s(20.5f, 6.0f) }, steel);
    p.stroke(s(23.0f, 7.0f), s(12.5f, 17.5f), 0.5f * scale, rgba(230, 236, 244));
    p.stroke(s(7.0f, 16.0f), s(14.0f, 23.0f), 1.8f * scale, gold);
    p.stroke(s(10.5f, 19.5f), s(5.5f, 24.5f), 1.6f * scale, rgba(110, 64, 34));
    p.ellipse(s(4.5f, 25.5f), 2.2f * scale, 2.2f * scale, gold);
}

void shield(picture& p, float scale = 1.0f) {
    const auto s = [scale](float x, float y) { return point{ x * scale, y * scale }; };
    p.polygon({ s(5.0f, 5.0f), s(27.0f, 5.0f), s(27.0f, 15.0f), s(16.0f, 29.0f), s(5.0f, 15.0f) }, wood);
    // The strip ends at y 28, one unit above the shield's tip at 29, so it does not stick out
    // below.
    p.box(15.2f * scale, 5.0f * scale, 1.6f * scale, 23.0f * scale, rgba(96, 60, 30));
    p.box(5.0f * scale, 5.0f * scale, 22.0f * scale, 2.0f * scale, dark_steel);
    p.ellipse(s(16.0f, 15.0f), 4.0f * scale, 4.0f * scale, steel);
}

void axe(picture& p) {
    // The handle comes first so that the blade covers its upper part.
    p.stroke({ 9.0f, 29.0f }, { 18.0f, 5.0f }, 1.7f, wood);
    p.polygon({ { 16.0f, 6.0f }, { 26.0f, 2.5f }, { 29.0f, 10.0f }, { 27.0f, 17.5f }, { 17.0f, 12.5f } }, steel);
    p.stroke({ 27.5f, 3.5f }, { 27.5f, 16.5f }, 0.8f, rgba(228, 234, 242));
}

void spear(picture& p) {
    p.stroke({ 3.5f, 28.5f }, { 20.0f, 12.0f }, 1.4f, wood);
    p.polygon({ { 29.0f, 3.0f }, { 27.0f, 11.0f }, { 19.0f, 13.0f }, { 21.0f, 5.0f } }, steel);
    // The binding crosses the shaft at a right angle in (18, 14), a point on the shaft's own line,
    // and hides where the head begins.
    p.stroke({ 17.0f, 13.0f }, { 19.0f, 15.0f }, 1.6f, rgba(190, 40, 40));
}

void fish(picture& p) {
    const uint32_t scales{ rgba(80, 150, 190) };
    // The tail and the fin come before the body, which then covers their inner ends: the body
    // reaches x 23.5 and the tail starts at 21.
    p.polygon({ { 21.0f, 16.0f }, { 29.5f, 8.0f }, { 28.0f, 16.0f }, { 29.5f, 24.0f } }, rgba(64, 120, 160));
    p.polygon({ { 12.0f, 9.0f }, { 17.0f, 5.5f }, { 19.0f, 11.0f } }, rgba(64, 120, 160));
    p.ellipse({ 13.5f, 16.0f }, 10.0f, 6.5f, scales);
    p.ellipse({ 13.0f, 18.5f }, 7.5f, 2.5f, rgba(200, 226, 236));
    p.ellipse({ 8.0f, 14.5f }, 1.5f, 1.5f, rgba(20, 20, 30));
    p.stroke({ 11.0f, 12.0f }, { 12.5f, 19.0f }, 0.5f, rgba(40, 90, 120));
}

// Pictures only seen as silhouettes in the equipment slots (32-unit square).
void body_armour(picture& p) {
    p.polygon({ { 9.0f, 5.0f }, { 23.0f, 5.0f }, { 29.0f, 11.0f }, { 25.0f, 16.0f }, { 23.0f, 14.0f }, { 23.0f, 28.0f }, { 9.0f, 28.0f }, { 9.0f, 14.0f },
                { 7.0f, 16.0f }, { 3.0f, 11.0f } },
              leather);
    // ghost turns darkness into low opacity, so this dark neck opening shows as a fainter patch in
    // the leather silhouette.
    p.ellipse({ 16.0f, 5.0f }, 4.0f, 2.5f, rgba(40, 30, 20));
}

void leg_armour(picture& p) {
    // The corner at (16, 12) is the notch that parts the two legs.
    p.polygon({ { 8.0f, 4.0f }, { 24.0f, 4.0f }, { 25.5f, 29.0f }, { 18.0f, 29.0f }, { 16.0f, 12.0f }, { 14.0f, 29.0f }, { 6.5f, 29.0f } }, leather);
}

void boots(picture& p) {
    p.polygon({ { 5.0f, 8.0f }, { 11.0f, 8.0f }, { 11.0f, 21.0f }, { 15.0f, 23.0f }, { 15.0f, 27.0f }, { 3.0f, 27.0f }, { 5.0f, 21.0f } }, leather);
    // The same boot moved 14 units to the right, so a change to one shape belongs in both.
    p.polygon({ { 19.0f, 8.0f }, { 25.0f, 8.0f }, { 25.0f, 21.0f }, { 29.0f, 23.0f }, { 29.0f, 27.0f }, { 17.0f, 27.0f }, { 19.0f, 21.0f } }, leather);
}

void draw_tab_icon(no::surface& sheet, const region& area) {
    picture icon{ area.width, area.height };
    // The cell's place on the sheet selects the picture: x 160, 192, 224 and 256 give 0, 1, 2 and
    // 3. Moving a tab icon in the regions table therefore changes what is drawn, unless this
    // formula is changed with it.
    switch ((area.x - 160) / 32) {
    case 0: backpack(icon); break;
    case 1: scroll(icon); break;
    case 2: helmet(icon); break;
    default: rising_bars(icon); break;
    }
    icon.outline(1);
    icon.paste(sheet, area.x, area.y);
}

// The stat icons' cells (column, row of 32 x 32 in the icon region) for stats 0 to 6.
constexpr int stat_cells[7][2]{ { 0, 0 }, { 1, 0 }, { 3, 1 }, { 1, 1 }, { 2, 1 }, { 4, 1 }, { 0, 1 } };

void draw_stat_icons(no::surface& sheet, const region& area) {
    // The index is the stat number and must keep the order of stat_cells, which says where each
    // picture goes.
    void (*const pictures[7])(picture&){ heart, fist, [](picture& p) { sword(p); }, [](picture& p) { shield(p); }, axe, spear, fish };
    for (int stat{ 0 }; stat < 7; stat++) {
        picture icon{ 32, 32 };
        pictures[stat](icon);
        icon.outline(2);
        // Stat 2, the sword, has cell (3, 1) and lands at 8 + 96 = 104 and 192 + 32 = 224 on the
        // sheet.
        icon.paste(sheet, area.x + stat_cells[stat][0] * 32, area.y + stat_cells[stat][1] * 32);
    }
}

// The equipment tab: a figure outline joining six slot frames (head, main hand, body, off hand,
// legs, feet), each with a faint picture of what belongs there. Slot corners relative to the
// background, where the panel draws the slots' items.
void draw_equipment_background(no::surface& sheet, const region& area) {
    // The order matters: this fill replaces whatever is there, the figure is blended over it, and
    // the slots then cover the figure's lines so that they show only between the frames.
    bordered(sheet, area, rgba(62, 53, 41, 235), rgba(140, 120, 90));
    // Slots are 32 pixels wide and 48 apart, so column 1, row 2 starts at (53, 108). Column 2 ends
    // at 5 + 96 + 32 = 133, which leaves the same margin of 5 in the 138-pixel panel.
    const auto slot = [](int column, int row) { return point{ 5.0f + 48.0f * static_cast<float>(column), 12.0f + 48.0f * static_cast<float>(row) }; };
    picture figure{ area.width, area.height };
    const uint32_t faint{ rgba(110, 96, 74) };
    // Adding 16, half a slot, moves from a slot's corner to its centre.
    const point head{ slot(1, 0).x + 16.0f, slot(1, 0).y + 16.0f };
    const point body{ slot(1, 1).x + 16.0f, slot(1, 1).y + 16.0f };
    figure.stroke(head, body, 2.0f, faint);
    figure.stroke({ slot(0, 1).x + 16.0f, body.y - 6.0f }, { slot(2, 1).x + 16.0f, body.y - 6.0f }, 2.0f, faint);
    figure.stroke(body, { body.x, slot(1, 3).y + 16.0f }, 2.0f, faint);
    figure.paste(sheet, area.x, area.y);
    void (*const silhouettes[6])(picture&){
        [](picture& p) { helmet(p); }, [](picture& p) { sword(p); }, body_armour, [](picture& p) { shield(p); }, leg_armour, boots,
    };
    // Must stay in the same order as silhouettes, because one index reads both: entry 0 is the
    // head, entry 5 the feet.
    const point corners[6]{ slot(1, 0), slot(0, 1), slot(1, 1), slot(2, 1), slot(1, 2), slot(1, 3) };
    for (int i{ 0 }; i < 6; i++) {
        const int x{ area.x + static_cast<int>(corners[i].x) };
        const int y{ area.y + static_cast<int>(corners[i].y) };
        // A sunken frame: dark above and left, light below and right.
        fill_rectangle(sheet, x - 2, y - 2, 36, 36, rgba(26, 21, 16));
        // The dark square covers 36 pixels from x - 2, so offset 33 is its last row, and likewise
        // its last column below.
        fill_rectangle(sheet, x - 1, y + 33, 35, 1, rgba(150, 130, 95));
        fill_rectangle(sheet, x + 33, y - 1, 1, 35, rgba(150, 130, 95));
        fill_rectangle(sheet, x, y, 32, 32, rgba(44, 37, 29));
        // The helmet is drawn in 24 units and the others in 32, so only the first slot needs a
        // scale of 32 / 24 to fill its 32 pixels.
        picture ghost{ 32, 32, i == 0 ? 32.0f / 24.0f : 1.0f };
        silhouettes[i](ghost);
        ghost.ghost(rgba(200, 180, 140, 90));
        ghost.paste(sheet, x, y);
    }
}

// The hitpoints bar behind the pips: a slim band that starts at a medallion with a heart and ends
// in a rounded cap. The three pieces share the band's rows so the stretched middle joins them.
void draw_hitpoints_bar(no::surface& sheet, const region& area) {
    const uint32_t band{ rgba(30, 24, 18, 170) };
    const uint32_t rim{ rgba(176, 146, 84) };
    // The band covers rows 9 to 25, with rim lines in rows 8 and 26. All three pieces must use
    // these rows, or steps appear where they meet.
    constexpr float band_top{ 9.0f };
    constexpr float band_height{ 17.0f };
    picture piece{ area.width, area.height };
    const bool left{ (area.edges & edge_left) != 0 };
    const bool right{ (area.edges & edge_right) != 0 };
    if (right) {
        // The cap is a full ellipse centred at x 10, where the band stops. The band then replaces
        // its left half, so just the right half remains as the rounded end and the translucent
        // colours do not add up.
        piece.ellipse({ 10.0f, band_top + band_height / 2.0f }, band_height / 2.0f + 0.8f, band_height / 2.0f + 0.8f, rim);
        piece.ellipse({ 10.0f, band_top + band_height / 2.0f }, band_height / 2.0f, band_height / 2.0f, band);
    }
    // The left piece's band starts at the medallion's centre, where the medallion hides its end.
    // The middle piece has neither edge and fills its whole width.
    const float from{ left ? 13.0f : 0.0f };
    const float to{ right ? 10.0f : static_cast<float>(area.width) };
    piece.box(from, band_top - 1.0f, to - from, 1.0f, rim);
    piece.box(from, band_top, to - from, band_height, band);
    piece.box(from, band_top + band_height, to - from, 1.0f, rim);
    if (left) {
        // The heart's 32 units at scale 0.55 take 17.6 pixels, which fits the 18-pixel picture.
        picture emblem{ 18, 18, 0.55f };
        heart(emblem);
        emblem.outline(1);
        piece.ellipse({ 13.0f, 17.5f }, 12.0f, 12.0f, rim);
        piece.ellipse({ 13.0f, 17.5f }, 10.5f, 10.5f, rgba(44, 34, 26));
        // The medallion goes onto the sheet before the heart, which would otherwise be covered by
        // it.
        piece.paste(sheet, area.x, area.y);
        emblem.paste(sheet, area.x + 4, area.y + 9);
        return;
    }
    piece.paste(sheet, area.x, area.y);
}

// Paints one row of the regions table; what is drawn depends on the look, and on the edges for
// menu and hitpoints pieces.
void draw(no::surface& sheet, const region& area) {
    switch (area.look) {
    case style::panel: bordered(sheet, area, rgba(62, 53, 41, 235), rgba(140, 120, 90)); break;
    case style::button_strip:
    case style::field_strip: {
        const bool button{ area.look == style::button_strip };
        const uint32_t fills[3]{ button ? rgba(96, 84, 66) : rgba(153, 153, 153), button ? rgba(136, 118, 88) : rgba(102, 102, 102),
                                 button ? rgba(64, 54, 42) : rgba(85, 85, 85) };
        // Whole-number division: 192 gives three frames of 64 and 276 gives three of 92. A width
        // that is not a multiple of 3 would leave its last columns unpainted.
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
    // The transparent fill replaces the inside of the border colour, which leaves a hollow frame.
    case style::frame: bordered(sheet, area, rgba(0, 0, 0, 0), rgba(150, 130, 95)); break;
    case style::needle:
        // The needle is two pixels wide around the middle, columns 7 and 8 of 16, with the red
        // half above the light one.
        fill_rectangle(sheet, area.x + area.width / 2 - 1, area.y, 2, area.height / 2, rgba(220, 40, 40));
        fill_rectangle(sheet, area.x + area.width / 2 - 1, area.y + area.height / 2, 2, area.height / 2, rgba(230, 230, 230));
        break;
    case style::icon: draw_stat_icons(sheet, area); break;
    case style::highlight: bordered(sheet, area, rgba(180, 160, 110, 90), rgba(200, 180, 120, 160)); break;
    case style::solid: fill_rectangle(sheet, area.x, area.y, area.width, area.height, rgba(255, 255, 255)); break;
    case style::tab_icon: draw_tab_icon(sheet, area); break;
    case style::equipment: draw_equipment_background(sheet, area); break;
    case style::hitpoints: draw_hitpoints_bar(sheet, area); break;
    case style::menu_piece: {
        // The fill comes first and the two-pixel edges are painted over it, so at a corner both
        // sides run through to the end.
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
    // Makes the output folder, with its parents, before saving; a folder that already exists is
    // not an error.
    std::filesystem::create_directories(output.parent_path());
    no::surface sheet{ sheet_size, sheet_size, no::pixel_format::rgba, 0 };
    for (const region& area : regions) {
        draw(sheet, area);
    }
    // The item icon cells have no row in the regions table, so they are drawn separately onto the
    // same sheet.
    content::draw_item_icons(sheet);
    // A failed save becomes exit status 1, which lets a build step notice it; wrong arguments give
    // 2.
    return no::save_png(sheet, output.string()) ? 0 : 1;
}
