/*
 * Keeps a three by three window of terrain chunks in memory and answers questions about the tiles
 * in it: atlas cells for their corner types, heights and normals. The chunks lie row by row, so
 * chunks[0] holds the smallest coordinates and chunks[8] the largest; the bounds test and the tile
 * lookup both rest on that order. load_window fills the window from chunk files, and shift_to
 * moves it, reusing storage and telling the listeners of each direction. A world_state joins the
 * grid to its objects, whose update reads ground heights back from the grid.
 */
#include "game/world.hpp"
#include "game/path_finding.hpp"
#include "game/world_files.hpp"

#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

// Tile y runs along world z, and the height stays 0: tile (3, 7) gives (3.5, 0, 7.5).
no::vector3<float> tile_center(no::vector2<int> tile) {
    return { static_cast<float>(tile.x) + 0.5f, 0.0f, static_cast<float>(tile.y) + 0.5f };
}

// ---------------------------------------------------------------------------------- world_tile

int world_tile::corner_type(int corner) const {
    // A corner byte is read in two ways: masked here for its terrain type, and raw in is_solid and
    // is_water for a flag. Code that compares terrain must use the masked value.
    return corners[corner] & corner_type_mask;
}

int world_tile::count_corners(int type) const {
    int count{ 0 };
    for (int corner{ 0 }; corner < 4; corner++) {
        count += corner_type(corner) == type ? 1 : 0;
    }
    return count;
}

bool world_tile::same_corners(const world_tile& other) const {
    for (int corner{ 0 }; corner < 4; corner++) {
        if (corner_type(corner) != other.corner_type(corner)) {
            return false;
        }
    }
    return true;
}

// The flag sits in corner 0 but speaks for the whole tile; corner 1 does the same for water.
bool world_tile::is_solid() const {
    return corners[0] >= flag_threshold;
}

bool world_tile::is_water() const {
    return corners[1] >= flag_threshold;
}

float world_tile::walk_height() const {
    return is_water() ? water_height : height;
}

// ------------------------------------------------------------------------------ corner_pattern

uint32_t corner_pattern_key(int c0, int c1, int c2, int c3) {
    // One byte per corner, c0 highest: corners 0, 1, 1, 2 give 0x00010102. A value outside 0 to
    // 255 would spill into the other corners' bytes.
    return static_cast<uint32_t>(c0) << 24 | static_cast<uint32_t>(c1) << 16 | static_cast<uint32_t>(c2) << 8
           | static_cast<uint32_t>(c3);
}

uint32_t corner_pattern_key(const world_tile& tile) {
    return corner_pattern_key(tile.corner_type(0), tile.corner_type(1), tile.corner_type(2), tile.corner_type(3));
}

// FNV-1a over the key's four bytes, lowest first, so c3 is mixed in before c0. The multiplication
// relies on unsigned 32-bit wrap-around.
std::size_t corner_pattern_hash::operator()(uint32_t key) const {
    uint32_t hash{ 2166136261u };
    for (int byte{ 0 }; byte < 4; byte++) {
        hash ^= (key >> (byte * 8)) & 0xffu;
        hash *= 16777619u;
    }
    return hash;
}

// ---------------------------------------------------------------------------------- chunk_grid

chunk_grid::chunk_grid(world_state* world) : world{ world } {
    build_corner_patterns();
}

void chunk_grid::build_corner_patterns() {
    patterns.max_load_factor(1.0f);
    patterns.rehash(8);
    for (int type{ 0 }; type < 4; type++) {
        patterns[corner_pattern_key(type, type, type, type)] = { type, 0 };
    }
    // These are the six possible pairs of the four types, so the map ends with 4 + 6 * 14 = 88
    // keys. First rows are two apart because each pair fills two rows. The order of a pair
    // matters: it decides which cell shows which mix.
    add_pattern_pair(0, 1, 7);
    add_pattern_pair(2, 0, 9);
    add_pattern_pair(2, 1, 11);
    add_pattern_pair(3, 0, 13);
    add_pattern_pair(3, 1, 15);
    add_pattern_pair(3, 2, 17);
}

// Sixteen patterns per pair of terrain types. The 11th and 12th repeat the keys of the 4th and
// 3rd and take their place, so a pair holds 14 patterns and the cells (2, R) and (3, R) stay unused.
void chunk_grid::add_pattern_pair(int a, int b, int first_row) {
    struct pattern {
        int c0, c1, c2, c3;
    };
    const pattern table[16]{
        { a, a, a, b }, { a, a, b, a }, { a, b, b, a }, { b, a, a, b }, // row R
        { b, b, b, a }, { b, b, a, a }, { b, b, a, b }, { b, a, b, a },
        { a, b, a, a }, { b, a, a, a }, { b, a, a, b }, { a, b, b, a }, // row R + 1
        { b, a, b, b }, { a, a, b, b }, { a, b, b, b }, { a, b, a, b },
    };
    next_atlas_row = first_row;
    for (int i{ 0 }; i < 16; i++) {
        const auto& p = table[i];
        // Cells are column, then row. For the pair (0, 1, 7), corners 0, 0, 0, 1 (i = 0) get (0,
        // 7) and corners 0, 1, 0, 0 (i = 8) get (0, 8).
        patterns[corner_pattern_key(p.c0, p.c1, p.c2, p.c3)] = { i % 8, next_atlas_row };
        if (i % 8 == 7) {
            next_atlas_row++;
        }
    }
}

// A key without a pattern, such as one mixing three types, falls back to (0, 0), which is also the
// cell of a tile with type 0 at all corners.
atlas_cell chunk_grid::corner_pattern(uint32_t key) const {
    const auto found = patterns.find(key);
    return found != patterns.end() ? found->second : atlas_cell{ 0, 0 };
}

bool chunk_grid::is_out_of_bounds(int x, int y) const {
    return x < chunks[0].x || y < chunks[0].y || x >= chunks[8].x + chunk_size || y >= chunks[8].y + chunk_size;
}

world_tile& chunk_grid::tile_at(int x, int y) {
    return const_cast<world_tile&>(std::as_const(*this).tile_at(x, y));
}

// The tile must lie inside the window: nothing is checked here, so callers ask is_out_of_bounds
// first. The distance from chunks[0] picks the chunk, then the chunk's own origin gives the
// row-major index within it.
const world_tile& chunk_grid::tile_at(int x, int y) const {
    const int x0{ chunks[0].x };
    const int y0{ chunks[0].y };
    const auto& chunk = chunks[(x - x0) / chunk_size + chunks_across * ((y - y0) / chunk_size)];
    return chunk.tiles[(y - chunk.y) * chunk_size + (x - chunk.x)];
}

float chunk_grid::tile_height(int x, int y) const {
    return is_out_of_bounds(x, y) ? 0.0f : tile_at(x, y).height;
}

float chunk_grid::walk_height(int x, int y) const {
    return is_out_of_bounds(x, y) ? 0.0f : tile_at(x, y).walk_height();
}

// Averages the heights stored at the tile's four corners, so 1, 1, 2, 2 gives 1.5. The far corners
// belong to the next tiles, which is why the window's last row and column give 0 like everything
// outside.
float chunk_grid::ground_height(int x, int y) const {
    if (is_out_of_bounds(x, y) || is_out_of_bounds(x + 1, y + 1)) {
        return 0.0f;
    }
    const float sum{ tile_at(x, y).height + tile_at(x + 1, y).height + tile_at(x, y + 1).height
                     + tile_at(x + 1, y + 1).height };
    return sum / 4.0f;
}

// Corners 0 to 3 are the vertices (x, y), (x + 1, y), (x + 1, y + 1) and (x, y + 1). px is set one
// left of the vertex, so the vertex itself is (px + 1, py) and the differences below span its
// neighbours on both sides. Neighbours outside the window count as height 0.
no::vector3<float> chunk_grid::normal_at(int x, int y, int corner) const {
    int px{ 0 };
    int py{ 0 };
    switch (corner) {
    case 0: px = x - 1; py = y; break;
    case 1: px = x; py = y; break;
    case 2: px = x; py = y + 1; break;
    case 3: px = x - 1; py = y + 1; break;
    default: return {};
    }
    const float gx{ tile_height(px, py) - tile_height(px + 2, py) };
    const float gz{ tile_height(px + 1, py + 1) - tile_height(px + 1, py - 1) };
    // 2.25 is the square of the fixed 1.5 used for y, so the result has length 1. With gx = 2 and
    // gz = 0 the length is 2.5 and the normal (0.8, 0.6, 0).
    const float length{ std::sqrt(gx * gx + 2.25f + gz * gz) };
    if (length == 0.0f) {
        return {};
    }
    return { gx / length, 1.5f / length, gz / length };
}

void chunk_grid::for_each_neighbour(int x, int y, const neighbour_visitor& visitor) const {
    visit_neighbours(x, y, [&](no::vector2<int> position, const world_tile& tile) { visitor(position, tile); });
}

void read_chunk_file(const std::string& world_name, int cx, int cy, world_chunk& chunk) {
    no::io_stream stream;
    no::read_file(no::asset_path(chunk_file_name(world_name, cx, cy)), stream);
    // The position comes from the arguments, not the file, and is set before the early return so
    // that a chunk without data still holds its place in the window.
    chunk.x = cx * chunk_size;
    chunk.y = cy * chunk_size;
    chunk.dirty = true;
    // read_chunk only appends, and shift_to passes in the storage of a chunk that left the window,
    // whose quads would otherwise stay.
    chunk.quads.clear();
    if (stream.size() == 0) {
        chunk.tiles.fill(world_tile{});
        return;
    }
    read_chunk(stream, chunk);
}

void chunk_grid::load_chunk(int cx, int cy, int slot) {
    read_chunk_file(world ? world->name : std::string{}, cx, cy, chunks[slot]);
}

// (cx, cy) is meant as the middle chunk: cx = 5 loads columns 4 to 6, while 0 and 1 both load 0 to
// 2.
void chunk_grid::load_window(int cx, int cy) {
    // The window never starts left of or above chunk 0.
    const int first_column{ cx < 2 ? 0 : cx - 1 };
    const int first_row{ cy < 2 ? 0 : cy - 1 };
    for (int row{ 0 }; row < chunks_across; row++) {
        for (int column{ 0 }; column < chunks_across; column++) {
            load_chunk(first_column + column, first_row + row, column + chunks_across * row);
        }
    }
}

// Loading marks only the chunk it reads. shift_to also needs the chunks that merely changed slots
// marked, before its listeners run.
void chunk_grid::mark_all_dirty() {
    for (auto& chunk : chunks) {
        chunk.dirty = true;
    }
}

// The first chunk of the window is the one holding the player's tile minus 96 (truncating toward
// zero, as the window has always been placed).
no::vector2<int> chunk_grid::window_start_for(int x, int y) {
    constexpr int half_window{ window_size / 2 };
    // Chunk indices stay where the window's far edge in tiles still fits an int, whatever position
    // a damaged file or a hostile peer names.
    static constexpr int64_t chunk_limit{ std::numeric_limits<int>::max() / chunk_size - chunks_across };
    // The subtraction is done in 64 bits because a position near the smallest int would overflow
    // once half_window is taken off.
    const auto window_start = [](int position) {
        return static_cast<int>(std::clamp((static_cast<int64_t>(position) - half_window) / chunk_size, -chunk_limit, chunk_limit));
    };
    return { window_start(x), window_start(y) };
}

// Every one-chunk step swaps the chunks that stay into their new slots, reuses the one that leaves
// as storage for the one that enters, and tells that direction's listeners, so a jump of several
// chunks notifies once per step (up to max_stepped_shift chunks; beyond that the window is loaded
// at once).
void chunk_grid::shift_to(int x, int y) {
    // Storage is reused without writing anything back, so changed tiles must be saved before their
    // chunk leaves the window.
    const auto target = window_start_for(x, y);
    const int target_column{ target.x };
    const int target_row{ target.y };
    int column{ chunks[0].x / chunk_size };
    int row{ chunks[0].y / chunk_size };
    if (std::abs(target_column - column) > max_stepped_shift || std::abs(target_row - row) > max_stepped_shift) {
        // Stepping there would load three chunks per step, millions of steps for a far position:
        // the window is loaded where it lands, and each direction's listeners hear of it once.
        for (int r{ 0 }; r < chunks_across; r++) {
            for (int c{ 0 }; c < chunks_across; c++) {
                load_chunk(target_column + c, target_row + r, r * chunks_across + c);
            }
        }
        mark_all_dirty();
        if (target_column != column) {
            (target_column < column ? west_listeners : east_listeners).emit();
        }
        if (target_row != row) {
            (target_row < row ? north_listeners : south_listeners).emit();
        }
        return;
    }
    if (column > target_column) {
        while (column > target_column) {
            for (int r{ 0 }; r < chunks_across; r++) {
                // A row A, B, C becomes A, C, B and then C, A, B. The leaving C now sits in slot
                // 0, where the load overwrites it; swapping in the other order would put the wrong
                // chunk there.
                std::swap(chunks[r * 3 + 2], chunks[r * 3 + 1]);
                std::swap(chunks[r * 3 + 1], chunks[r * 3 + 0]);
                load_chunk(column - 1, row + r, r * 3);
            }
            column--;
            mark_all_dirty();
            // Listeners see a fully loaded window, though more steps may follow before it reaches
            // its target.
            west_listeners.emit();
        }
    } else {
        while (column < target_column) {
            for (int r{ 0 }; r < chunks_across; r++) {
                // The mirror case: A, B, C becomes B, A, C and then B, C, A, and the load replaces
                // A in the last slot.
                std::swap(chunks[r * 3 + 0], chunks[r * 3 + 1]);
                std::swap(chunks[r * 3 + 1], chunks[r * 3 + 2]);
                load_chunk(column + 3, row + r, r * 3 + 2);
            }
            column++;
            mark_all_dirty();
            east_listeners.emit();
        }
    }
    // column has reached its target by now, so entering rows are read at their final columns. A
    // move of one chunk on both axes thus loads six chunks, not nine.
    if (row > target_row) {
        while (row > target_row) {
            for (int c{ 0 }; c < chunks_across; c++) {
                std::swap(chunks[6 + c], chunks[3 + c]);
                std::swap(chunks[3 + c], chunks[0 + c]);
                load_chunk(column + c, row - 1, c);
            }
            row--;
            mark_all_dirty();
            north_listeners.emit();
        }
    } else {
        while (row < target_row) {
            for (int c{ 0 }; c < chunks_across; c++) {
                std::swap(chunks[0 + c], chunks[3 + c]);
                std::swap(chunks[3 + c], chunks[6 + c]);
                load_chunk(column + c, row + 3, 6 + c);
            }
            row++;
            mark_all_dirty();
            south_listeners.emit();
        }
    }
}

// --------------------------------------------------------------------------------- world_state

world_state::world_state() : grid{ this }, objects{ this } {}

world_state::~world_state() = default;

void world_state::update() {
    objects.update();
}

// The leading :: picks the free function; the plain name would find this member.
void world_state::find_path(std::vector<no::vector2<int>>& out, int from_x, int from_y, int to_x, int to_y) const {
    ::find_path(grid, out, { from_x, from_y }, { to_x, to_y });
}

game_world::~game_world() = default;

// The halves are looked up separately and either can be null. A freed slot still gives a non-null
// object, with instance_id -1.
std::pair<character_object*, game_object*> game_world::player() {
    return { objects.find_character(player_object_id), objects.get_object(player_object_id) };
}
