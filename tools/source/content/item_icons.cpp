/*
 * Draws the item icons in code and writes them into cells of a shared sheet. For each icon
 * draw_item_icons makes an empty canvas, a drawing function layers shapes on it from back to
 * front, and paint averages the samples down to pixels, adds an outline and stores them at the
 * cell given by item_icon. Definitions ask item_icon for the same positions, so the cell mapping
 * must stay common to both. Shape coordinates are in icon pixels, with y growing downwards.
 */
#include "content/item_icons.hpp"

#include "content/definitions.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace content {

namespace {

// Channels run from 0 to 1. On the canvas a negative r means that no shape has touched the sample.
struct color {
    float r, g, b;
};

// Clamps only at the top, so factors must not be negative: a negative r would make a painted
// sample count as empty.
color scaled(color c, float f) {
    return { std::min(1.0f, c.r * f), std::min(1.0f, c.g * f), std::min(1.0f, c.b * f) };
}

// A small vector painter: shapes are tested at 4 x 4 samples per pixel, later shapes cover earlier
// ones, and every shape is lit from the top left so that it reads as a solid thing.
class icon_canvas {
public:
    // Starts with each sample marked empty. There is no way to clear a canvas later, hence one
    // canvas per icon.
    icon_canvas() : pixels(item_icon_size * item_icon_size * samples * samples, { -1.0f, 0, 0 }) {}

    using inside_test = std::function<bool(float, float)>;

    // Runs the test on all samples of the canvas and overwrites those inside, so the order of
    // calls decides what stays visible.
    void shape(const inside_test& inside, color base, float light = 0.35f) {
        const int size{ item_icon_size * samples };
        for (int sy{ 0 }; sy < size; sy++) {
            for (int sx{ 0 }; sx < size; sx++) {
                // Tests the middle of each sample: with 4 samples per pixel the first lies at
                // 0.125, the next at 0.375.
                const float x{ (sx + 0.5f) / samples };
                const float y{ (sy + 0.5f) / samples };
                if (inside(x, y)) {
                    // Brightness depends on the place in the icon, not within the shape, so all
                    // shapes share one light. With light 0.35 it falls from about 1.175 at the top
                    // left to 0.825 at the bottom right. Light must stay below 2, or the factor
                    // could turn negative near the last corner.
                    const float shade{ 1.0f + light * (0.5f - (x + y) / (2.0f * item_icon_size)) };
                    pixels[sy * size + sx] = scaled(base, shade);
                }
            }
        }
    }

    void circle(float cx, float cy, float radius, color c, float light = 0.35f) {
        shape([=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; }, c, light);
    }

    void ellipse(float cx, float cy, float rx, float ry, color c, float light = 0.35f) {
        shape([=](float x, float y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1.0f; }, c, light);
    }

    void rectangle(float x0, float y0, float x1, float y1, color c, float light = 0.35f) {
        shape([=](float x, float y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }, c, light);
    }

    // A stroke of the given width between two points, with round ends.
    void line(float x0, float y0, float x1, float y1, float width, color c, float light = 0.2f) {
        shape(
            [=](float x, float y) {
                const float dx{ x1 - x0 };
                const float dy{ y1 - y0 };
                // Projects the sample onto the stroke: t is 0 at the first point and 1 at the
                // second. The points must differ, since equal ones give 0 / 0 and the stroke then
                // covers nothing.
                float t{ ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy) };
                // Clamping makes samples beyond an end measure their distance to that end point,
                // which gives the round caps.
                t = std::clamp(t, 0.0f, 1.0f);
                const float px{ x0 + dx * t - x };
                const float py{ y0 + dy * t - y };
                // Compares squares to avoid a root: width 3 means a radius of 1.5, so the limit is
                // 9 * 0.25 = 2.25.
                return px * px + py * py <= width * width * 0.25f;
            },
            c, light);
    }

    // Takes the corners in order, in either direction, and closes the outline itself. Concave
    // outlines work, as the body armour and the legs need.
    void polygon(std::vector<std::pair<float, float>> points, color c, float light = 0.35f) {
        shape(
            [points](float x, float y) {
                bool in{ false };
                // Even-odd test: counts the edges crossed by a ray going right from the sample,
                // and an odd count means inside. j trails i by one and starts at the last corner,
                // which supplies the closing edge.
                for (std::size_t i{ 0 }, j{ points.size() - 1 }; i < points.size(); j = i++) {
                    const auto [xi, yi] = points[i];
                    const auto [xj, yj] = points[j];
                    // The first condition also skips horizontal edges, so yj - yi is not zero when
                    // the division is reached.
                    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
                        in = !in;
                    }
                }
                return in;
            },
            c, light);
    }

    // Resolves the samples into the sheet at (left, top), with a dark outline around the shapes.
    void paint(no::surface& sheet, int left, int top) const {
        // Coverage is collected for the whole icon before any pixel is written, because the
        // outline step looks at neighbours on all sides.
        std::vector<float> alpha(item_icon_size * item_icon_size, 0.0f);
        std::vector<color> rgb(item_icon_size * item_icon_size, { 0, 0, 0 });
        const int size{ item_icon_size * samples };
        for (int y{ 0 }; y < item_icon_size; y++) {
            for (int x{ 0 }; x < item_icon_size; x++) {
                color sum{ 0, 0, 0 };
                int covered{ 0 };
                for (int sy{ 0 }; sy < samples; sy++) {
                    for (int sx{ 0 }; sx < samples; sx++) {
                        const color& c{ pixels[(y * samples + sy) * size + x * samples + sx] };
                        if (c.r >= 0.0f) {
                            sum.r += c.r;
                            sum.g += c.g;
                            sum.b += c.b;
                            covered++;
                        }
                    }
                }
                if (covered > 0) {
                    // Colour is averaged over the covered samples only, so empty ones do not
                    // darken an edge; they lower alpha instead. With 4 of 16 samples covered,
                    // alpha is 0.25 and the colour is still the full shape colour.
                    alpha[y * item_icon_size + x] = static_cast<float>(covered) / (samples * samples);
                    rgb[y * item_icon_size + x] = { sum.r / covered, sum.g / covered, sum.b / covered };
                }
            }
        }
        for (int y{ 0 }; y < item_icon_size; y++) {
            for (int x{ 0 }; x < item_icon_size; x++) {
                float a{ alpha[y * item_icon_size + x] };
                color c{ rgb[y * item_icon_size + x] };
                // Pixels less than half covered may become outline. The result goes to local
                // copies and not back into alpha, so an outline pixel cannot trigger another and
                // the line stays one pixel wide.
                if (a < 0.5f) {
                    float near{ 0.0f };
                    for (int dy{ -1 }; dy <= 1; dy++) {
                        for (int dx{ -1 }; dx <= 1; dx++) {
                            const int nx{ x + dx };
                            const int ny{ y + dy };
                            // Neighbours outside the icon are skipped, so a shape touching the
                            // border has no outline on that side and nothing spills into the next
                            // cell.
                            if (nx >= 0 && ny >= 0 && nx < item_icon_size && ny < item_icon_size) {
                                near = std::max(near, alpha[ny * item_icon_size + nx]);
                            }
                        }
                    }
                    if (near >= 0.5f) {
                        // The outline: dark, under whatever edge coverage the pixel has.
                        c = { c.r * a + 0.08f * (1.0f - a), c.g * a + 0.06f * (1.0f - a), c.b * a + 0.05f * (1.0f - a) };
                        // An edge pixel with coverage 0.25 keeps a quarter of its colour, takes
                        // three quarters of the dark tone and is raised to alpha 0.85.
                        a = std::max(a, 0.85f);
                    }
                }
                const auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
                // Packs red in the lowest byte and alpha in the highest, without multiplying
                // colour by alpha. Adding 0.5 rounds to nearest: 0.85 becomes 217.
                const uint32_t pixel{ a <= 0.0f ? 0u : byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(a) << 24 };
                // Empty pixels are written too, as 0, so whatever the cell held before is
                // replaced.
                sheet.set(left + x, top + y, pixel);
            }
        }
    }

private:
    static constexpr int samples{ 4 };
    std::vector<color> pixels; // r < 0: empty
};

constexpr color gold{ 0.93f, 0.76f, 0.22f };
constexpr color dark_gold{ 0.72f, 0.55f, 0.12f };
constexpr color bronze{ 0.80f, 0.52f, 0.25f };
constexpr color iron{ 0.70f, 0.72f, 0.76f };
constexpr color wood{ 0.55f, 0.35f, 0.18f };
constexpr color dark_wood{ 0.38f, 0.23f, 0.11f };
constexpr color leather{ 0.58f, 0.38f, 0.22f };
constexpr color dark_leather{ 0.42f, 0.26f, 0.14f };

// The gold face sits one pixel above the dark ellipse, which leaves a dark rim showing below it as
// the coin's thickness.
void coin(icon_canvas& canvas, float x, float y, float r = 4.5f) {
    canvas.ellipse(x, y, r, r * 0.55f, dark_gold, 0.2f);
    canvas.ellipse(x, y - 1.0f, r, r * 0.55f, gold, 0.5f);
}

void draw_coins(icon_canvas& canvas, int stack) {
    switch (stack) {
    case 0: // a few coins
        coin(canvas, 12, 21);
        coin(canvas, 20, 19);
        coin(canvas, 16, 15);
        break;
    case 1: // a pile
        for (int i{ 0 }; i < 5; i++) {
            // Three coins climb to the right at x 10, 16 and 22, then two more start again from
            // the left, higher up: i = 3 lands at (10, 15.5) and i = 4 at (16, 13).
            coin(canvas, 10.0f + 6.0f * (i % 3), 24.0f - 2.5f * i - (i >= 3 ? 1.0f : 0.0f));
        }
        coin(canvas, 16, 12);
        break;
    case 2: // a heap
        canvas.polygon({ { 3, 27 }, { 29, 27 }, { 22, 12 }, { 10, 12 } }, dark_gold, 0.4f);
        for (int i{ 0 }; i < 9; i++) {
            // The remainder scatters the coins without repeating an x: offsets 0, 7, 14, 2, 9, 16,
            // 4, 11, 18. Heights fall into two tiers, the first five from y 26 up to 18 and the
            // last four from 20 up to 14.
            coin(canvas, 7.0f + (i * 7) % 19, 26.0f - 2.0f * (i % 5) - (i / 5) * 6.0f, 3.5f);
        }
        coin(canvas, 16, 9, 3.5f);
        break;
    // Also catches any level outside 0 to 2, not just 3.
    default: // a chest
        canvas.rectangle(4, 13, 28, 28, wood, 0.4f);
        canvas.polygon({ { 4, 13 }, { 28, 13 }, { 26, 7 }, { 6, 7 } }, dark_wood, 0.4f);
        // Drawn after the box and the lid so that the band hides the seam between them at y 13.
        canvas.rectangle(4, 12, 28, 14, iron, 0.2f);
        canvas.rectangle(14, 15, 18, 20, gold, 0.2f);
        coin(canvas, 10, 9, 3.0f);
        coin(canvas, 20, 8, 3.0f);
        break;
    }
}

// Expects an empty canvas and draws back to front. Each item needs its own case here, or its cell
// comes out fully transparent.
void draw_item(icon_canvas& canvas, int item) {
    switch (item) {
    case item_id::bronze_sword:
        canvas.polygon({ { 24, 4 }, { 28, 4 }, { 28, 8 }, { 12, 22 }, { 10, 20 } }, bronze, 0.6f);
        // The guard runs at a right angle to the grip below and covers the lower end of the blade.
        canvas.line(7, 17, 15, 25, 3.0f, dark_gold);
        canvas.line(5, 27, 10, 22, 3.0f, dark_wood);
        canvas.circle(4.5f, 27.5f, 2.0f, dark_gold);
        break;
    case item_id::wooden_shield:
        canvas.circle(16, 16, 13, dark_wood);
        // Two pixels smaller than the disc beneath, which leaves that disc visible as a rim.
        canvas.circle(16, 16, 11, wood, 0.5f);
        canvas.rectangle(15, 4, 17, 28, dark_wood, 0.1f);
        canvas.circle(16, 16, 4, iron, 0.6f);
        break;
    case item_id::bronze_axe:
        canvas.line(8, 28, 22, 6, 3.0f, wood);
        canvas.polygon({ { 18, 6 }, { 25, 1 }, { 31, 8 }, { 29, 16 }, { 22, 12 } }, bronze, 0.6f);
        canvas.line(25, 1.5f, 30.5f, 15, 1.2f, scaled(bronze, 1.3f), 0.0f);
        break;
    case item_id::iron_spear:
        canvas.line(4, 28, 23, 9, 2.5f, wood);
        canvas.polygon({ { 21, 8 }, { 29, 3 }, { 24, 11 } }, iron, 0.6f);
        canvas.polygon({ { 20, 9 }, { 29, 3 }, { 23, 12 }, { 22, 10 } }, iron, 0.6f);
        break;
    case item_id::fishing_rod:
        canvas.line(4, 29, 27, 4, 2.0f, wood);
        canvas.line(4, 29, 9, 23, 3.0f, dark_wood);
        canvas.line(27, 4, 27, 20, 0.8f, { 0.9f, 0.9f, 0.9f }, 0.0f);
        canvas.circle(27, 21, 1.5f, { 0.85f, 0.2f, 0.15f });
        break;
    case item_id::leather_body:
        canvas.polygon({ { 9, 5 }, { 13, 4 }, { 16, 7 }, { 19, 4 }, { 23, 5 }, { 29, 12 }, { 25, 15 }, { 23, 13 }, { 23, 28 }, { 9, 28 },
                         { 9, 13 }, { 7, 15 }, { 3, 12 } },
                       leather, 0.5f);
        canvas.rectangle(9, 19, 23, 21, dark_leather, 0.1f);
        break;
    case item_id::leather_legs:
        canvas.polygon({ { 8, 4 }, { 24, 4 }, { 26, 28 }, { 18, 28 }, { 16, 12 }, { 14, 28 }, { 6, 28 } }, leather, 0.5f);
        canvas.rectangle(8, 4, 24, 7, dark_leather, 0.1f);
        break;
    case item_id::iron_helmet:
        // A circle of radius 12 around (16, 20), cut off flat at y 22. The brim drawn next spans y
        // 20 to 24 and hides the cut.
        canvas.shape([](float x, float y) { return y <= 22.0f && (x - 16) * (x - 16) + (y - 20) * (y - 20) <= 144.0f; }, iron, 0.6f);
        canvas.rectangle(3, 20, 29, 24, scaled(iron, 0.8f), 0.2f);
        canvas.rectangle(15, 8, 17, 27, scaled(iron, 0.7f), 0.1f);
        break;
    case item_id::leather_boots:
        canvas.polygon({ { 4, 6 }, { 11, 6 }, { 11, 21 }, { 15, 23 }, { 15, 27 }, { 3, 27 } }, leather, 0.5f);
        canvas.polygon({ { 17, 6 }, { 24, 6 }, { 24, 21 }, { 29, 23 }, { 29, 27 }, { 16, 27 } }, dark_leather, 0.5f);
        break;
    case item_id::trout:
        canvas.polygon({ { 4, 9 }, { 9, 16 }, { 4, 23 } }, { 0.45f, 0.55f, 0.45f });
        canvas.ellipse(17, 16, 11, 5.5f, { 0.55f, 0.65f, 0.52f }, 0.5f);
        canvas.ellipse(18, 17.5f, 9, 2.5f, { 0.85f, 0.60f, 0.55f }, 0.2f);
        canvas.circle(24, 14.5f, 1.2f, { 0.05f, 0.05f, 0.05f }, 0.0f);
        for (int i{ 0 }; i < 4; i++) {
            // Spots at x 12, 15, 18 and 21, with y alternating between 13.5 and 14.5.
            canvas.circle(12.0f + 3.0f * i, 13.5f + (i % 2), 0.8f, { 0.25f, 0.2f, 0.2f }, 0.0f);
        }
        break;
    case item_id::bread:
        canvas.ellipse(16, 18, 13, 8, { 0.66f, 0.42f, 0.17f }, 0.4f);
        // Smaller and two pixels higher than the dark ellipse, so the crust shows mainly along the
        // bottom.
        canvas.ellipse(16, 16, 12, 7, { 0.82f, 0.58f, 0.27f }, 0.6f);
        for (int i{ 0 }; i < 3; i++) {
            canvas.line(9.0f + 6.0f * i, 13, 12.0f + 6.0f * i, 19, 1.2f, { 0.93f, 0.80f, 0.55f }, 0.0f);
        }
        break;
    case item_id::lucky_hook:
        canvas.shape(
            [](float x, float y) {
                const float d{ std::sqrt((x - 16) * (x - 16) + (y - 20) * (y - 20)) };
                // The lower part of a ring joined to an upright bar. The two overlap between y 19
                // and 20 on the right side, so no gap opens where they meet.
                return (d >= 5.0f && d <= 7.5f && y >= 19.0f) || (x >= 20.5f && x <= 23.0f && y >= 5.0f && y <= 20.0f);
            },
            gold, 0.5f);
        canvas.polygon({ { 8.5f, 20 }, { 11, 20 }, { 11, 13 } }, gold);
        canvas.circle(21.75f, 5, 2.5f, dark_gold);
        break;
    default: break;
    }
}

}

// Cells are numbered from 0, left to right and then row by row, so n equal to item_icon_columns
// starts the second row. The result is the cell's top left corner in sheet pixels.
no::vector2<float> item_icon_cell(int n) {
    return { static_cast<float>(item_icon_origin_x + (n % item_icon_columns) * item_icon_size),
             static_cast<float>(item_icon_origin_y + (n / item_icon_columns) * item_icon_size) };
}

// Coins own cells 0 to 3, one per stack level, and levels outside that range are clamped to it.
// Item 1 follows at cell 4, so the other ids must be 1 or more to stay clear of the coin cells.
// The stack level has no effect for them.
no::vector2<float> item_icon(int item, int coin_stack) {
    if (item == item_id::coins) {
        return item_icon_cell(std::clamp(coin_stack, 0, 3));
    }
    return item_icon_cell(3 + item);
}

// The sheet must already be large enough to hold the cells for all ids below item_id::count.
void draw_item_icons(no::surface& sheet) {
    for (int stack{ 0 }; stack < 4; stack++) {
        icon_canvas canvas;
        draw_coins(canvas, stack);
        const auto cell = item_icon(item_id::coins, stack);
        canvas.paint(sheet, static_cast<int>(cell.x), static_cast<int>(cell.y));
    }
    // Starts at 1 because the coins were drawn by the loop above.
    for (int item{ 1 }; item < item_id::count; item++) {
        icon_canvas canvas;
        draw_item(canvas, item);
        const auto cell = item_icon(item);
        canvas.paint(sheet, static_cast<int>(cell.x), static_cast<int>(cell.y));
    }
}

}
