/*
 * Paints a picture of the tiles and objects around a position and shows it as a texture. Each
 * update asks the picture whether it is still current; only when it has been rebuilt are the
 * pixels loaded into the texture again and the timer restarted. A rebuild colours tiles by their
 * corners, blends and shades them by their neighbours, then puts object dots on top. Drawing just
 * uses the texture as it stands.
 */
#include "client/interface/minimap.hpp"
#include "game/world.hpp"
#include "no/gl.hpp"
#include "no/ui.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

// One channel, limited to 1, as a byte.
int channel_byte(float value) {
    // The clamp matters because blending neighbours can push a channel above 1. The fraction is
    // cut off, so 0.5 becomes 127.
    return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// Types without a dot give 0, which the caller takes as nothing to draw.
uint32_t object_dot(int type) {
    switch (type) {
    case 1: return minimap_color(170, 204, 204);
    case 2: return minimap_color(238, 238, 238);
    case 3: return minimap_color(255, 34, 34);
    default: return 0;
    }
}

}

// The checks run in order and the last one that holds decides the colour. Corner counts of 1, 3, 0
// and 0 first give green, then brown because 1 < 3, and the remaining comparisons fail, so brown
// stays. Water overrides them all, but only where its surface is above the ground.
no::vector3<float> minimap_tile_color(const world_tile& tile) {
    const int a{ tile.count_corners(0) };
    const int b{ tile.count_corners(1) };
    const int c{ tile.count_corners(2) };
    const int d{ tile.count_corners(3) };
    no::vector3<float> color{ 1.0f, 1.0f, 1.0f };
    if (a > 0) {
        color = { 0.0f, 0.9f, 0.0f };
    }
    if (a < b) {
        color = { 0.8f, 0.6f, 0.1f };
    }
    if (b < c) {
        color = { 0.5f, 0.5f, 0.5f };
    }
    if (c < d) {
        color = { 0.9f, 0.9f, 0.9f };
    }
    if (tile.is_water() && tile.water_height > tile.height) {
        color = { 0.0f, 0.1f, 0.9f };
    }
    return color;
}

bool minimap_picture::update(const world_state& world, int x, int y, int64_t milliseconds_since_rebuild) {
    // The picture is kept only while the position is unchanged and its age is within the limit.
    // The age check lets moving objects and changed tiles appear while the player stands still.
    if (x == last_x && y == last_y && milliseconds_since_rebuild <= minimap_rebuild_milliseconds) {
        return false;
    }
    rebuild(world, x, y);
    return true;
}

void minimap_picture::rebuild(const world_state& world, int x, int y) {
    const chunk_grid& grid{ world.grid };
    // The window covers 32 tiles before the position and 32 from it on, so x = 100 gives 68 up to
    // but not including 132. Near the low edge it starts at 0 instead of going negative: x = 10
    // gives 0 to 42.
    const int x0{ x < 33 ? 0 : x - 32 };
    const int y0{ y < 33 ? 0 : y - 32 };
    const int x1{ x + 32 };
    const int y1{ y + 32 };
    const int neighbours[4][2]{ { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
    for (int ty{ y0 }; ty < y1; ty++) {
        for (int tx{ x0 }; tx < x1; tx++) {
            // Tiles near both an x edge and a y edge are skipped, which cuts the corners off the
            // square. For x = 100 the near columns are 68 to 77 and 123 to 131.
            const bool near_x_edge{ tx < x0 + 10 || tx > x1 - 10 };
            const bool near_y_edge{ ty < y0 + 10 || ty > y1 - 10 };
            if ((near_x_edge && near_y_edge) || grid.is_out_of_bounds(tx, ty)) {
                continue;
            }
            const world_tile& tile{ grid.tile_at(tx, ty) };
            no::vector3<float> color{ minimap_tile_color(tile) };
            for (const auto& offset : neighbours) {
                const int nx{ tx + offset[0] };
                const int ny{ ty + offset[1] };
                if (grid.is_out_of_bounds(nx, ny)) {
                    continue;
                }
                const world_tile& neighbour{ grid.tile_at(nx, ny) };
                // Only neighbours with different corners bleed in, each adding a tenth of its
                // colour, which softens the borders between kinds of ground.
                if (!tile.same_corners(neighbour)) {
                    const no::vector3<float> other{ minimap_tile_color(neighbour) };
                    color = { color.x + 0.1f * other.x, color.y + 0.1f * other.y, color.z + 0.1f * other.z };
                }
            }
            // Shading takes a second pass so that it darkens the finished blend; in a single pass,
            // colour added by later neighbours would escape earlier shades.
            for (const auto& offset : neighbours) {
                const int nx{ tx + offset[0] };
                const int ny{ ty + offset[1] };
                if (grid.is_out_of_bounds(nx, ny)) {
                    continue;
                }
                const world_tile& neighbour{ grid.tile_at(nx, ny) };
                if (neighbour.height > tile.height) {
                    // A neighbour 3.5 higher halves the colour, and the shades of several higher
                    // neighbours multiply.
                    const float shade{ 1.0f - (neighbour.height - tile.height) / 7.0f };
                    color = { color.x * shade, color.y * shade, color.z * shade };
                }
            }
            pixels.set(tx - x0, ty - y0, minimap_color(channel_byte(color.x), channel_byte(color.y), channel_byte(color.z)));
        }
    }
    // Objects come after the tiles, since their dots overwrite the ground pixels.
    world.objects.for_each_object_copy([&](const game_object* object) {
        if (object->instance_id == -1) {
            return;
        }
        const uint32_t dot{ object_dot(object->definition().type) };
        const no::vector2<int> tile{ object->tile() };
        // The subtraction is widened to 64 bits so that distant coordinates can't overflow an int.
        if (dot == 0 || std::abs(static_cast<int64_t>(tile.x) - x) >= 32 || std::abs(static_cast<int64_t>(tile.y) - y) >= 32) {
            return;
        }
        const int px{ tile.x - x0 };
        const int py{ tile.y - y0 };
        if (px >= 0 && py >= 0 && px < minimap_size && py < minimap_size) {
            pixels.set(px, py, dot);
        }
    });
    // Remembered for the comparison in update, which would otherwise rebuild on each call.
    last_x = x;
    last_y = y;
}

minimap::minimap(const world_state& world) : world{ world } {
    // The texture is created from the picture before its first rebuild, so that update can keep
    // loading into the same texture.
    texture = no::create_texture(built.pixels, no::scale_option::nearest_neighbour, false);
    since_rebuild.start();
}

minimap::~minimap() {
    no::delete_texture(texture);
}

void minimap::update(int x, int y) {
    if (built.update(world, x, y, since_rebuild.milliseconds())) {
        no::load_texture(texture, built.pixels, no::scale_option::nearest_neighbour, false);
        since_rebuild.start();
    }
}

void minimap::draw() const {
    no::bind_texture(texture);
    no::set_shader_model(transform);
    no::ui_resources& ui{ no::shared_ui() };
    // The rectangle is shared with other drawing code that sets its own coordinates, so the full
    // range is set again before use.
    ui.rectangle.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    ui.rectangle.bind();
    ui.rectangle.draw();
}
