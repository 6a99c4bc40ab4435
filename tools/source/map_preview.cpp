// Draws the world "main" from the asset folder as two pictures: a top-down map (terrain coloured by
// type and shaded by slope, water, objects as symbols, characters as dots, the spawn marked) and
// the minimap's colours over the whole world, as the client's minimap shows them.
// With a fourth file it also draws a patch of textured ground between the village and the lake.
// Usage: map_preview ASSET_FOLDER MAP.png MINIMAP.png [GROUND.png]

#include "content/definitions.hpp"
#include "content/world.hpp"
#include "game/definitions.hpp"
#include "game/object.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int world_tiles{ content::world_tiles };
constexpr int scale{ 4 }; // map pixels per tile

// Channels as floats, nominally 0 to 1. Steps in between may leave that range; pack() brings them
// back.
struct color {
    float r, g, b;
};

uint32_t pack(color c) {
    const auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | 0xFF000000u;
}

color unpack(uint32_t pixel) {
    return { (pixel & 0xFF) / 255.0f, (pixel >> 8 & 0xFF) / 255.0f, (pixel >> 16 & 0xFF) / 255.0f };
}

// t is not clamped: 0 gives a, 1 gives b, and a negative t moves a away from b, which terrain()
// uses to darken low ground.
color mix(color a, color b, float t) {
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// The whole world's tiles, read chunk by chunk as the client reads them.
class world_map {
public:
    // Copies each chunk's tiles to their place in one row-major array: in the chunk with cx = 2,
    // tile x = 3 lands in column 2 * chunk_size + 3. world_chunks * chunk_size must not exceed
    // world_tiles, since at() checks nothing.
    explicit world_map(const std::string& world_name) : tiles(world_tiles * world_tiles) {
        for (int cy{ 0 }; cy < content::world_chunks; cy++) {
            for (int cx{ 0 }; cx < content::world_chunks; cx++) {
                auto chunk = std::make_unique<world_chunk>();
                const std::string bytes{ no::read_file(no::asset_path(chunk_file_name(world_name, cx, cy))) };
                // An empty read leaves the new chunk as constructed, so its area of the map is
                // filled with default tiles.
                if (!bytes.empty()) {
                    no::io_stream stream;
                    stream.write_raw(bytes.data(), bytes.size());
                    read_chunk(stream, *chunk);
                }
                for (int y{ 0 }; y < chunk_size; y++) {
                    for (int x{ 0 }; x < chunk_size; x++) {
                        at(cx * chunk_size + x, cy * chunk_size + y) = chunk->tiles[y * chunk_size + x];
                    }
                }
            }
        }
    }

    static bool inside(int x, int y) { return x >= 0 && y >= 0 && x < world_tiles && y < world_tiles; }
    // No bounds check: test with inside() first, or use get(), for coordinates that may lie
    // outside.
    world_tile& at(int x, int y) { return tiles[y * world_tiles + x]; }
    const world_tile& at(int x, int y) const { return tiles[y * world_tiles + x]; }
    // Tiles beyond the world are default tiles.
    world_tile get(int x, int y) const { return inside(x, y) ? at(x, y) : world_tile{}; }

private:
    std::vector<world_tile> tiles;
};

// ------------------------------------------------------------------------------------ the map

const color terrain_colors[4]{ { 0.33f, 0.55f, 0.22f }, { 0.66f, 0.53f, 0.34f }, { 0.52f, 0.52f, 0.52f }, { 0.94f, 0.95f, 0.98f } };

// Paints in layers on one image, later ones covering earlier ones. It keeps a reference to the
// world, which has to outlive it, and paint() hands out a reference to its own image, valid as
// long as the painter.
class map_painter {
public:
    explicit map_painter(const world_map& world) : world{ world }, image{ world_tiles * scale, world_tiles * scale, no::pixel_format::rgba, 0 } {}

    no::surface& paint(const std::vector<game_object>& objects) {
        terrain();
        for (const auto& object : objects) {
            // Characters wait for a second pass, so no tree or tent drawn here covers them.
            // Entries with instance_id -1 are dropped before definition() is asked.
            if (object.instance_id != -1 && object.definition().type != character_object_type) {
                symbol(object);
            }
        }
        for (const auto& object : objects) {
            if (object.instance_id != -1 && object.definition().type == character_object_type) {
                character(object);
            }
        }
        spawn();
        return image;
    }

private:
    const world_map& world;
    no::surface image;

    // Clips to the image, so discs, boxes and the spawn mark may run over its edge.
    void set(int x, int y, color c) {
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) {
            image.set(x, y, pack(c));
        }
    }

    color get(int x, int y) const { return unpack(image.data()[y * image.width() + x]); }

    // Terrain: the corner types blended across each tile, lit from the north-west by the slope.
    void terrain() {
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                const world_tile t{ world.get(x, y) };
                const float h00{ t.height };
                // The tile's own height is its top-left corner; the other three come from its
                // neighbours, so adjacent tiles meet without a step. Past the last row or column
                // get() supplies a default tile.
                const float h10{ world.get(x + 1, y).height };
                const float h11{ world.get(x + 1, y + 1).height };
                const float h01{ world.get(x, y + 1).height };
                for (int py{ 0 }; py < scale; py++) {
                    for (int px{ 0 }; px < scale; px++) {
                        const float u{ (px + 0.5f) / scale };
                        const float v{ (py + 0.5f) / scale };
                        // Bilinear weights in corner order: top-left, top-right, bottom-right,
                        // bottom-left. They add up to 1; in a tile's first pixel, where u = v =
                        // 0.125, they are about 0.766, 0.109, 0.016 and 0.109.
                        const float weights[4]{ (1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v };
                        color c{ 0, 0, 0 };
                        for (int corner{ 0 }; corner < 4; corner++) {
                            // Types above 3 take the last colour, as the table has four.
                            const color& k{ terrain_colors[std::min(t.corner_type(corner), 3)] };
                            c = { c.r + k.r * weights[corner], c.g + k.g * weights[corner], c.b + k.b * weights[corner] };
                        }
                        // Slope of the surface at this point, lit from the north-west.
                        const float dx{ lerp(h10 - h00, h11 - h01, v) };
                        const float dz{ lerp(h01 - h00, h11 - h10, u) };
                        const float length{ std::sqrt(dx * dx + dz * dz + 1.0f) };
                        // Level ground gets 0.85, and the clamp keeps steep ground readable: no
                        // slope falls below 0.45 or goes beyond 1.25.
                        const float light{ std::clamp(0.85f + 0.9f * (-dx - dz) / (1.41f * length), 0.45f, 1.25f) };
                        const float height{ lerp(lerp(h00, h10, u), lerp(h01, h11, u), v) };
                        c = { c.r * light, c.g * light, c.b * light };
                        // Height tints the ground around level 6. From 16 up it is mixed 15
                        // percent towards white; at 0 the factor is -0.09, which takes a channel
                        // of 0.22 down to about 0.15.
                        c = mix(c, { 1, 1, 1 }, std::clamp((height - 6.0f) * 0.015f, -0.1f, 0.15f));
                        // Tested per pixel, so the shoreline follows the ground inside a tile.
                        // Water replaces the shaded ground and is darkest from a depth of 2.5;
                        // 1.25 is halfway between the two blues.
                        if (t.is_water() && t.water_height > height) {
                            const float depth{ std::clamp((t.water_height - height) / 2.5f, 0.0f, 1.0f) };
                            c = mix({ 0.28f, 0.55f, 0.70f }, { 0.10f, 0.26f, 0.52f }, depth);
                        }
                        set(x * scale + px, y * scale + py, c);
                    }
                }
            }
        }
    }

    static float lerp(float a, float b, float t) { return a + (b - a) * t; }

    // Distances are measured from pixel centres. The casts cut fractions off, so the loop goes a
    // pixel further on each side and leaves the decision to the radius test.
    void disc(float cx, float cy, float radius, color c) {
        for (int y{ static_cast<int>(cy - radius) - 1 }; y <= static_cast<int>(cy + radius) + 1; y++) {
            for (int x{ static_cast<int>(cx - radius) - 1 }; x <= static_cast<int>(cx + radius) + 1; x++) {
                if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= radius * radius) {
                    set(x, y, c);
                }
            }
        }
    }

    // x1 and y1 are exclusive, and the outermost pixels take the edge colour. With x0 = 40 and x1
    // = 52 the columns 40 to 51 are drawn, 40 and 51 as edge.
    void box(float x0, float y0, float x1, float y1, color fill, color edge) {
        for (int y{ static_cast<int>(y0) }; y < static_cast<int>(y1); y++) {
            for (int x{ static_cast<int>(x0) }; x < static_cast<int>(x1); x++) {
                const bool border{ x == static_cast<int>(x0) || y == static_cast<int>(y0) || x == static_cast<int>(x1) - 1 || y == static_cast<int>(y1) - 1 };
                set(x, y, border ? edge : fill);
            }
        }
    }

    // A shadow to the south-east makes the symbols stand on the ground.
    void shadow(float cx, float cy, float radius) {
        for (int y{ static_cast<int>(cy - radius) }; y <= static_cast<int>(cy + radius) + 2; y++) {
            for (int x{ static_cast<int>(cx - radius) }; x <= static_cast<int>(cx + radius) + 2; x++) {
                // The circle is shifted by 1.2 pixels both ways, which is why the loop runs 2
                // further right and down.
                const float dx{ x + 0.5f - cx - 1.2f };
                const float dy{ y + 0.5f - cy - 1.2f };
                if (dx * dx + dy * dy <= radius * radius && x >= 0 && y >= 0 && x < image.width() && y < image.height()) {
                    // Darkens what is already there, so a shadow falls on ground and earlier
                    // symbols alike, and overlapping ones add up. It has to be drawn before the
                    // object's own disc, or it would dim that too.
                    const color c{ get(x, y) };
                    set(x, y, { c.r * 0.7f, c.g * 0.7f, c.b * 0.7f });
                }
            }
        }
    }

    void symbol(const game_object& object) {
        const float cx{ object.position.x * scale };
        const float cy{ object.position.z * scale };
        content::placement placed{ object.definition_id, object.position, object.rotation.y };
        const auto tiles = content::covered_tiles(placed);
        // The footprint runs from the first covered tile to the last, so the list has to be
        // non-empty and ordered that way. The + 1 further down takes in the last tile: columns 10
        // to 12 give pixels 40 up to 52.
        const float x0{ static_cast<float>(tiles.front().x * scale) };
        const float y0{ static_cast<float>(tiles.front().y * scale) };
        const float x1{ static_cast<float>((tiles.back().x + 1) * scale) };
        const float y1{ static_cast<float>((tiles.back().y + 1) * scale) };
        using namespace content::object_id;
        switch (object.definition_id) {
        case oak_tree:
            shadow(cx, cy, 3.5f);
            disc(cx, cy, 3.5f, { 0.16f, 0.38f, 0.12f });
            disc(cx - 0.8f, cy - 0.8f, 2.0f, { 0.24f, 0.50f, 0.17f });
            break;
        case pine_tree:
            shadow(cx, cy, 3.0f);
            disc(cx, cy, 3.0f, { 0.08f, 0.28f, 0.16f });
            disc(cx - 0.5f, cy - 0.5f, 1.4f, { 0.14f, 0.38f, 0.22f });
            break;
        case bush: disc(cx, cy, 1.8f, { 0.22f, 0.45f, 0.15f }); break;
        case rock:
            shadow(cx, cy, 2.2f);
            disc(cx, cy, 2.2f, { 0.45f, 0.45f, 0.47f });
            disc(cx - 0.6f, cy - 0.6f, 1.0f, { 0.68f, 0.68f, 0.70f });
            break;
        case house:
            box(x0 + 2, y0 + 2, x1 + 2, y1 + 2, { 0.2f, 0.2f, 0.2f }, { 0.2f, 0.2f, 0.2f });
            box(x0, y0, x1, y1, { 0.62f, 0.28f, 0.20f }, { 0.35f, 0.16f, 0.10f });
            box(x0 + 1, (y0 + y1) / 2 - 1, x1 - 1, (y0 + y1) / 2 + 1, { 0.45f, 0.20f, 0.14f }, { 0.45f, 0.20f, 0.14f });
            break;
        case market_stall: box(x0, y0, x1, y1, { 0.85f, 0.72f, 0.35f }, { 0.55f, 0.35f, 0.15f }); break;
        case tent:
            box(x0 + 1, y0 + 1, x1 + 1, y1 + 1, { 0.2f, 0.2f, 0.2f }, { 0.2f, 0.2f, 0.2f });
            box(x0, y0, x1, y1, { 0.55f, 0.50f, 0.32f }, { 0.30f, 0.26f, 0.14f });
            break;
        case fence: {
            // Rounds to quarter turns: 0 and 180 degrees give 0 and 2, which are even and lie
            // along x, while 90 and -90 give 1 and -1 and lie across it.
            const bool along_x{ std::lround(object.rotation.y / 90.0f) % 2 == 0 };
            const color post{ 0.30f, 0.18f, 0.08f };
            if (along_x) {
                box(x0, cy - 1.0f, x1, cy + 1.0f, post, post);
            } else {
                box(cx - 1.0f, y0, cx + 1.0f, y1, post, post);
            }
            break;
        }
        case well:
            disc(cx, cy, 2.4f, { 0.50f, 0.50f, 0.52f });
            disc(cx, cy, 1.3f, { 0.15f, 0.35f, 0.75f });
            break;
        case signpost:
            box(cx - 0.5f, cy - 2, cx + 0.5f, cy + 2, { 0.40f, 0.25f, 0.10f }, { 0.40f, 0.25f, 0.10f });
            box(cx - 2, cy - 2, cx + 2, cy - 1, { 0.75f, 0.60f, 0.35f }, { 0.75f, 0.60f, 0.35f });
            break;
        case campfire:
            disc(cx, cy, 2.2f, { 0.95f, 0.45f, 0.10f });
            disc(cx, cy, 1.0f, { 1.0f, 0.85f, 0.30f });
            break;
        case fishing_spot:
            disc(cx, cy, 1.8f, { 0.95f, 0.95f, 0.95f });
            disc(cx, cy, 1.0f, { 0.95f, 0.15f, 0.15f });
            break;
        // A definition without a symbol of its own shows as a magenta dot, so it stands out
        // instead of being missing from the map.
        default: disc(cx, cy, 1.0f, { 1, 0, 1 }); break;
        }
    }

    void character(const game_object& object) {
        using namespace content::object_id;
        color c{ 1, 1, 1 };
        switch (object.definition_id) {
        case goblin: c = { 0.85f, 0.15f, 0.10f }; break;
        case fisherman_oswin: c = { 0.10f, 0.85f, 0.95f }; break;
        case guard: c = { 0.20f, 0.35f, 1.0f }; break;
        default: break;
        }
        // The larger dark disc goes first and leaves a rim of 0.7 pixels around the colour.
        // Definitions not listed above stay white.
        disc(object.position.x * scale, object.position.z * scale, 2.4f, { 0.05f, 0.05f, 0.05f });
        disc(object.position.x * scale, object.position.z * scale, 1.7f, c);
    }

    void spawn() {
        const float cx{ (content::spawn_tile.x + 0.5f) * scale };
        const float cy{ (content::spawn_tile.y + 0.5f) * scale };
        // Two diagonals of 13 steps, each 3 pixels high, cross on the centre of the spawn tile.
        for (int i{ -6 }; i <= 6; i++) {
            for (int w{ -1 }; w <= 1; w++) {
                set(static_cast<int>(cx) + i, static_cast<int>(cy) + i + w, { 1.0f, 0.9f, 0.1f });
                set(static_cast<int>(cx) + i, static_cast<int>(cy) - i + w, { 1.0f, 0.9f, 0.1f });
            }
        }
    }
};

// ------------------------------------------------------------------------- the textured ground

// A patch of ground as the terrain renderer textures it: the tile sheet's uniform tiles with the
// masks laid over them (the atlas rows the client generates), one cell per tile by its corners,
// lit by the slope, with the water surface over the lake.
no::surface paint_textured(const world_map& world, const no::surface& sheet, int x0, int y0, int width, int height, int pixels_per_tile) {
    constexpr int cell{ 52 };
    const auto sheet_pixel = [&](int x, int y) { return sheet.data()[y * sheet.width() + x]; };
    // Rows 7-18 of the atlas: base type and mask row, as the client builds them.
    const int generated[12][2]{ { 1, 1 }, { 1, 2 }, { 0, 3 }, { 0, 4 }, { 1, 3 }, { 1, 4 }, { 0, 5 }, { 0, 6 }, { 1, 5 }, { 1, 6 }, { 2, 5 }, { 2, 6 } };
    // Rows before 7 come straight from the sheet. For the others the mask's pixel is used unless
    // it is the transparent white 0x00FFFFFF, where the base tile from the sheet's top row shows
    // through. Row 10 is entry 3, { 0, 4 }: mask row 4 over base tile 0. Rows past 18 have no
    // entry.
    const auto atlas_pixel = [&](int column, int row, int x, int y) -> uint32_t {
        if (row < 7) {
            return sheet_pixel(column * cell + x, row * cell + y);
        }
        const uint32_t mask{ sheet_pixel(column * cell + x, generated[row - 7][1] * cell + y) };
        return mask != 0x00FFFFFFu ? mask : sheet_pixel(generated[row - 7][0] * cell + x, y);
    };
    const chunk_grid patterns;
    no::surface image{ width * pixels_per_tile, height * pixels_per_tile, no::pixel_format::rgba, 0 };
    for (int ty{ 0 }; ty < height; ty++) {
        for (int tx{ 0 }; tx < width; tx++) {
            const world_tile t{ world.get(x0 + tx, y0 + ty) };
            const auto atlas_cell = patterns.corner_pattern(corner_pattern_key(t));
            const float h00{ t.height };
            const float h10{ world.get(x0 + tx + 1, y0 + ty).height };
            const float h01{ world.get(x0 + tx, y0 + ty + 1).height };
            const float h11{ world.get(x0 + tx + 1, y0 + ty + 1).height };
            for (int py{ 0 }; py < pixels_per_tile; py++) {
                for (int px{ 0 }; px < pixels_per_tile; px++) {
                    const float u{ (px + 0.5f) / pixels_per_tile };
                    const float v{ (py + 0.5f) / pixels_per_tile };
                    // u and v stay below 1, so the sample stays inside its cell. At 26 pixels per
                    // tile about every second of the 52 sheet pixels is read.
                    color c{ unpack(atlas_pixel(atlas_cell.x, atlas_cell.y, static_cast<int>(u * cell), static_cast<int>(v * cell))) };
                    const float dx{ (h10 - h00) * (1 - v) + (h11 - h01) * v };
                    const float dz{ (h01 - h00) * (1 - u) + (h11 - h10) * u };
                    const float light{ std::clamp(0.85f + 0.6f * (-dx - dz) / std::sqrt(dx * dx + dz * dz + 1.0f), 0.5f, 1.2f) };
                    c = { c.r * light, c.g * light, c.b * light };
                    const float ground{ h00 + (h10 - h00) * u + (h01 - h00) * v + (h11 - h10 - h01 + h00) * u * v };
                    if (t.is_water() && t.water_height > ground) {
                        // The texture stays faintly visible: the share of blue starts at 0.55 at
                        // the waterline, is 0.80 at a depth of 1 and stops at 0.9, from 1.4 down.
                        c = mix(c, { 0.15f, 0.35f, 0.60f }, std::clamp(0.55f + (t.water_height - ground) * 0.25f, 0.0f, 0.9f));
                    }
                    image.set(tx * pixels_per_tile + px, ty * pixels_per_tile + py, pack(c));
                }
            }
        }
    }
    return image;
}

// ---------------------------------------------------------------------------- the minimap

// The minimap's colour of a tile from its corner types and water.
color minimap_tile_color(const world_tile& t) {
    const int a{ t.count_corners(0) };
    const int b{ t.count_corners(1) };
    const int c{ t.count_corners(2) };
    const int d{ t.count_corners(3) };
    // Each test compares a type with the one before it and a later hit overrides, so this is no
    // plain majority: with three corners of type 0 and one of type 2, b < c holds (0 < 1) and the
    // tile is grey. White stays only if no corner has a type from 0 to 3.
    color result{ 1, 1, 1 };
    if (a > 0) {
        result = { 0.0f, 0.9f, 0.0f };
    }
    if (a < b) {
        result = { 0.8f, 0.6f, 0.1f };
    }
    if (b < c) {
        result = { 0.5f, 0.5f, 0.5f };
    }
    if (c < d) {
        result = { 0.9f, 0.9f, 0.9f };
    }
    // Water goes last and wins over the ground colour, judged by the tile's own height alone.
    if (t.is_water() && t.water_height > t.height) {
        result = { 0.0f, 0.1f, 0.9f };
    }
    return result;
}

// The minimap pixel of a tile: its colour, a tenth of each differing neighbour's added, darkened
// below higher neighbours; then the dots of the objects.
no::surface paint_minimap(const world_map& world, const std::vector<game_object>& objects, int zoom) {
    // One value per tile, enlarged only at the end, so an object's dot covers exactly one tile at
    // whatever zoom.
    std::vector<uint32_t> pixels(world_tiles * world_tiles);
    for (int y{ 0 }; y < world_tiles; y++) {
        for (int x{ 0 }; x < world_tiles; x++) {
            const world_tile& t{ world.at(x, y) };
            color col{ minimap_tile_color(t) };
            const int neighbours[4][2]{ { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
            for (const auto& n : neighbours) {
                if (world_map::inside(n[0], n[1]) && !world.at(n[0], n[1]).same_corners(t)) {
                    const color other{ minimap_tile_color(world.at(n[0], n[1])) };
                    col = { col.r + 0.1f * other.r, col.g + 0.1f * other.g, col.b + 0.1f * other.b };
                }
            }
            for (const auto& n : neighbours) {
                if (world_map::inside(n[0], n[1]) && world.at(n[0], n[1]).height > t.height) {
                    const float f{ 1.0f - (world.at(n[0], n[1]).height - t.height) / 7.0f };
                    col = { col.r * f, col.g * f, col.b * f };
                }
            }
            const auto byte = [](float v) { return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f); };
            pixels[y * world_tiles + x] = byte(col.r) | byte(col.g) << 8 | byte(col.b) << 16 | 0xFF000000u;
        }
    }
    // Runs after the ground is finished, so a dot replaces its tile's colour; with several objects
    // on a tile the last one in the list shows. Types other than 1 to 3 leave no dot.
    for (const auto& object : objects) {
        if (object.instance_id == -1) {
            continue;
        }
        const auto t = object.tile();
        if (!world_map::inside(t.x, t.y)) {
            continue;
        }
        switch (object.definition().type) {
        // These constants are read alpha, blue, green, red, matching pack(): 0xFF2222FF is an
        // opaque red.
        case 1: pixels[t.y * world_tiles + t.x] = 0xFFCCCCAAu; break;
        case 2: pixels[t.y * world_tiles + t.x] = 0xFFEEEEEEu; break;
        case 3: pixels[t.y * world_tiles + t.x] = 0xFF2222FFu; break;
        default: break;
        }
    }
    no::surface image{ world_tiles * zoom, world_tiles * zoom, no::pixel_format::rgba, 0 };
    for (int y{ 0 }; y < world_tiles * zoom; y++) {
        for (int x{ 0 }; x < world_tiles * zoom; x++) {
            // Integer division repeats each tile zoom times both ways: at zoom 3, pixels 6 to 8
            // read tile 2.
            image.set(x, y, pixels[(y / zoom) * world_tiles + x / zoom]);
        }
    }
    return image;
}

}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s ASSET_FOLDER MAP.png MINIMAP.png [GROUND.png]\n", argv[0]);
        return 2;
    }
    no::set_asset_path(argv[1]);
    load_game_definitions();
    world_state state;
    state.name = "main";
    state.objects.load();
    const world_map world{ state.name };
    std::vector<int> counts(object_definition_count());
    for (const auto& object : state.objects.objects) {
        // An id outside the definitions would index past counts, so such an object is left out of
        // the tally.
        if (object.instance_id != -1 && object.definition_id >= 0 && object.definition_id < object_definition_count()) {
            counts[object.definition_id]++;
        }
    }
    for (int id{ 0 }; id < object_definition_count(); id++) {
        std::printf("%s%s: %d", id ? ", " : "", get_definition(id).name.c_str(), counts[id]);
    }
    std::printf("\n");
    map_painter painter{ world };
    // A failed save does not stop the pictures after it; the results are kept and turned into the
    // exit code at the end.
    const bool map_saved{ no::save_png(painter.paint(state.objects.objects), argv[2]) };
    const bool minimap_saved{ no::save_png(paint_minimap(world, state.objects.objects, 3), argv[3]) };
    // Starts as true so that leaving out the fourth file does not count as a failure.
    bool ground_saved{ true };
    if (argc == 5) {
        // From the village square to the lake's west shore, textured as the terrain renderer does.
        const no::surface sheet{ no::load_png(no::asset_path("textures/tiles.png")) };
        // Tiles 96 to 143 across and 86 to 115 down, at 26 pixels each, make an image of 1248 x
        // 780.
        ground_saved = no::save_png(paint_textured(world, sheet, 96, 86, 48, 30, 26), argv[4]);
    }
    return map_saved && minimap_saved && ground_saved ? 0 : 1;
}
