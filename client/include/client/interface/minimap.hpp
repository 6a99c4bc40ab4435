#pragma once

// The minimap: 64 x 64 pixels of the terrain around the player, one pixel per tile, with a dot for
// every object near by (static objects grey-blue, characters white, markers red). The picture is
// built on the processor from the loaded tiles and objects; it is rebuilt at once when the
// player's tile changed and otherwise at most five times a second.
//
// minimap_picture is the picture alone (no texture), so the rule and the colours can be checked
// without a window; minimap adds the texture and draws it where the HUD placed it.

#include "no/surface.hpp"
#include "no/platform.hpp"
#include "no/transform.hpp"
#include "no/vector.hpp"

#include <cstdint>

class world_state;
struct world_tile;

constexpr int minimap_size{ 64 };
constexpr int64_t minimap_rebuild_milliseconds{ 200 };

// Pixel bytes red, green, blue, alpha.
constexpr uint32_t minimap_color(int red, int green, int blue, int alpha = 255) {
    return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(blue) << 16) |
           (static_cast<uint32_t>(alpha) << 24);
}

class minimap_picture {
public:
    no::surface pixels{ minimap_size, minimap_size, no::pixel_format::rgba, 0 };
    int last_x{ 0 };
    int last_y{ 0 };

    // Rebuilds unless the player stands on the tile of the last rebuild and that was at most 200 ms
    // ago. True when it rebuilt.
    bool update(const world_state& world, int x, int y, int64_t milliseconds_since_rebuild);
    void rebuild(const world_state& world, int x, int y);
};

// The colour of a tile by its corner types, before neighbours and slopes: red, green, blue in 0-1.
no::vector3<float> minimap_tile_color(const world_tile& tile);

class minimap {
public:
    no::transform2 transform; // where the HUD draws it, in interface units

    explicit minimap(const world_state& world);
    minimap(const minimap&) = delete;
    minimap& operator=(const minimap&) = delete;
    ~minimap();

    void update(int x, int y);
    // With the interface's sprite shader bound.
    void draw() const;

    const minimap_picture& picture() const { return built; }

private:
    const world_state& world;
    minimap_picture built;
    no::timer since_rebuild;
    int texture{ -1 };
};
