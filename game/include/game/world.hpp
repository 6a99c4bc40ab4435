#pragma once

// The tile world: tiles, 64 x 64-tile chunks, the 3 x 3 chunk window around the player
// (chunk_grid), and the world that owns it (world_state, game_world).
//
// Sections:
//   world_tile       one tile, the 12-byte record of the chunk files
//   world_chunk      64 x 64 tiles plus the flat water quads of one chunk file
//   corner_pattern   the terrain-corner pattern -> tile atlas cell table
//   chunk_grid       the nine loaded chunks, tile queries, loading and shifting the window
//   world_state      a named world with its grid; game_world adds the local player's object id
//
// Coordinates are world-global tiles: tile x runs along world X, tile y along world Z, and the
// tile (x, y) covers [x, x + 1) x [y, y + 1).

#include "no/event.hpp"
#include "no/vector.hpp"
#include "game/world_objects.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr int chunk_size{ 64 };
constexpr int chunk_tile_count{ chunk_size * chunk_size };
constexpr int chunks_across{ 3 };
constexpr int window_size{ chunk_size * chunks_across }; // tiles across the loaded window
constexpr int max_stepped_shift{ 64 }; // chunks a window shift walks step by step

no::vector3<float> tile_center(no::vector2<int> tile);

// ---------------------------------------------------------------------------------- world_tile

struct world_tile {
    // Flags live in the two high bits of corners 0 and 1; a byte of 64 or more sets the flag.
    static constexpr uint8_t flag_threshold{ 64 };
    static constexpr uint8_t corner_type_mask{ 0x3f };

    float height{ 5.0f };
    float water_height{ 0.0f };
    uint8_t corners[4]{};

    int corner_type(int corner) const;
    int count_corners(int type) const;
    bool same_corners(const world_tile& other) const;
    bool is_solid() const;
    bool is_water() const;
    float walk_height() const;
};

static_assert(sizeof(world_tile) == 12, "world_tile is also the on-disk tile record");

// ---------------------------------------------------------------------------------- world_chunk

// A flat water surface of a chunk file. Drawn only; the game rules use the tiles' water flag.
struct chunk_quad {
    int32_t x{ 0 };
    int32_t z{ 0 };
    int32_t scale_x{ 0 };
    int32_t scale_z{ 0 };
    float height{ 0.0f };

    friend bool operator==(const chunk_quad&, const chunk_quad&) = default;
};

struct world_chunk {
    int x{ 0 }; // first tile, always a multiple of chunk_size
    int y{ 0 };
    std::array<world_tile, chunk_tile_count> tiles{};
    std::vector<chunk_quad> quads;
    // Set whenever the content is (re)loaded or the window shifted; the renderer rebuilds and clears.
    bool dirty{ false };
};

// ------------------------------------------------------------------------------ corner_pattern

// Packs the four corner terrain types of a tile into the key of the atlas table.
uint32_t corner_pattern_key(const world_tile& tile);
uint32_t corner_pattern_key(int c0, int c1, int c2, int c3);

// 32-bit FNV-1a over the key's four bytes, lowest byte first.
struct corner_pattern_hash {
    std::size_t operator()(uint32_t key) const;
};

using atlas_cell = no::vector2<int>; // (column, row) in the tile atlas
using corner_pattern_map = std::unordered_map<uint32_t, atlas_cell, corner_pattern_hash>;

// ---------------------------------------------------------------------------------- chunk_grid

class world_state;

class chunk_grid {
public:
    using neighbour_visitor = std::function<void(no::vector2<int>, const world_tile&)>;

    // Slot = column + 3 x row; slot 0 holds the smallest x and y.
    std::array<world_chunk, chunks_across * chunks_across> chunks{};
    corner_pattern_map patterns;
    int next_atlas_row{ 0 };
    // Called after the window moved one chunk toward -x, +x, -y and +y respectively.
    no::message_event<> west_listeners;
    no::message_event<> east_listeners;
    no::message_event<> north_listeners;
    no::message_event<> south_listeners;
    world_state* world{ nullptr }; // names the chunk files; null reads files of an unnamed world

    explicit chunk_grid(world_state* world = nullptr);
    chunk_grid(const chunk_grid&) = delete;
    chunk_grid& operator=(const chunk_grid&) = delete;

    // The window covers [x0, chunks[8].x + 64) x [y0, chunks[8].y + 64), (x0, y0) = slot 0's origin.
    bool is_out_of_bounds(int x, int y) const;
    // Only for tiles inside the window.
    world_tile& tile_at(int x, int y);
    const world_tile& tile_at(int x, int y) const;
    float tile_height(int x, int y) const;
    float walk_height(int x, int y) const;
    float ground_height(int x, int y) const;
    no::vector3<float> normal_at(int x, int y, int corner) const;
    // Neighbours in a fixed order: west column (x-1: y, y-1, y+1), east column (x+1: y, y-1, y+1),
    // then (x, y-1), (x, y+1); only those inside the window.
    void for_each_neighbour(int x, int y, const neighbour_visitor& visitor) const;

    // The same visit without the std::function, for the hot loops of path finding.
    template<typename Visitor>
    void visit_neighbours(int x, int y, Visitor&& visitor) const;

    void load_chunk(int cx, int cy, int slot);
    void load_window(int cx, int cy);
    // The chunk (column, row) at which shift_to starts the window that holds tile (x, y).
    static no::vector2<int> window_start_for(int x, int y);
    // Moves the window so that tile (x, y) is inside it; see the definition for the steps.
    void shift_to(int x, int y);
    atlas_cell corner_pattern(uint32_t key) const;

private:
    void build_corner_patterns();
    void add_pattern_pair(int a, int b, int first_row);
    void mark_all_dirty();
};

template<typename Visitor>
void chunk_grid::visit_neighbours(int x, int y, Visitor&& visitor) const {
    const int x0{ chunks[0].x };
    const int y0{ chunks[0].y };
    const bool left{ x > x0 };
    const bool above{ y > y0 };
    const bool right{ x - x0 + 1 < window_size };
    const bool below{ y - y0 + 1 < window_size };
    // The existence rules above assume (x, y) inside the window; the bounds check keeps a query
    // from a tile outside it (a character beyond the window) from reading outside the chunks.
    const auto visit = [&](int nx, int ny) {
        if (!is_out_of_bounds(nx, ny)) {
            visitor(no::vector2<int>{ nx, ny }, tile_at(nx, ny));
        }
    };
    if (left) {
        visit(x - 1, y);
        if (above) {
            visit(x - 1, y - 1);
        }
        if (below) {
            visit(x - 1, y + 1);
        }
    }
    if (right) {
        visit(x + 1, y);
        if (above) {
            visit(x + 1, y - 1);
        }
        if (below) {
            visit(x + 1, y + 1);
        }
    }
    if (above) {
        visit(x, y - 1);
    }
    if (below) {
        visit(x, y + 1);
    }
}

// Reads chunk (cx, cy) of the named world into `chunk` (origin, tiles, quads; dirty set). A
// missing file gives default tiles and no quads.
void read_chunk_file(const std::string& world_name, int cx, int cy, world_chunk& chunk);

// --------------------------------------------------------------------------------- world_state

class world_state {
public:
    chunk_grid grid;
    world_objects objects;
    std::string name; // part of every world file name

    world_state();
    world_state(const world_state&) = delete;
    world_state& operator=(const world_state&) = delete;
    virtual ~world_state();

    // The per-tick update of what lives in the world (characters following their paths).
    virtual void update();

    // A walkable path, goal first and start last, or empty (see path_finding.hpp).
    void find_path(std::vector<no::vector2<int>>& out, int from_x, int from_y, int to_x, int to_y) const;
};

class game_world : public world_state {
public:
    int player_object_id{ -1 }; // named by the server

    ~game_world() override;

    // The local player's character record and object; both null until the server names the object.
    std::pair<character_object*, game_object*> player();
};
