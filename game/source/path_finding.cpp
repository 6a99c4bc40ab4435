#include "game/path_finding.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr int search_width{ 2 * path_search_radius + 1 };
// Tile records cover the search window and a border of one tile around it, so that every
// neighbour of a searched tile has a record and needs no bounds check of its own.
constexpr int record_width{ search_width + 2 };
constexpr int record_count{ record_width * record_width };
constexpr int start_local{ path_search_radius + 1 }; // the start's coordinates in the records

// An open or expanded node. Closed copies are not stored: all the search needs of them is the
// lowest f per tile, and their number, which counts toward the node list's limit.
struct search_node {
    uint8_t x; // in record coordinates, 1 .. search_width
    uint8_t y;
    uint16_t parent;
    float g;
};

static_assert(sizeof(search_node) == 8);

// What the search knows about one tile. A record whose generation is not the search's own is
// stale: it is filled in when the search first looks at the tile.
//
// A neighbour becomes a new open node when its f is at most the tile's limit. That one comparison
// holds all the rules: a tile that is blocked (solid, outside the loaded window or outside the
// search window) or has an open node has the limit -infinity; a tile without closed copies has
// +infinity; otherwise the limit is the lowest f of its closed copies, which is always the f of
// its latest one (a tile is opened again only at an f no higher than that of its closed copies).
struct tile_record {
    uint32_t generation;
    float limit;
    float h; // the distance to the goal (unset for blocked tiles)
};

constexpr float infinity{ std::numeric_limits<float>::infinity() };

// Buffers kept from one search to the next on each thread, so that a search neither allocates
// nor clears: bumping the generation makes every tile record stale at once. The node list and the
// open set are as long as a search can need (a node index is 16-bit); only what a search writes
// of them is ever touched.
struct search_buffers {
    std::unique_ptr<tile_record[]> tiles{ new tile_record[record_count]{} };
    std::unique_ptr<search_node[]> nodes{ std::make_unique_for_overwrite<search_node[]>(max_path_nodes) };
    std::unique_ptr<uint64_t[]> open{ std::make_unique_for_overwrite<uint64_t[]>(max_path_nodes) };
    uint32_t generation{ 0 };

    uint32_t next_generation() {
        if (generation == std::numeric_limits<uint32_t>::max()) {
            std::fill(tiles.get(), tiles.get() + record_count, tile_record{});
            generation = 0;
        }
        return ++generation;
    }
};

// An entry of the open set: f above the node index. f is never negative, so its bit pattern
// orders like the number, and the index below it makes the first of equal f in node order come
// first, as the plain search's scan of its node list picks it.
uint64_t open_key(float f, uint32_t index) {
    return uint64_t{ std::bit_cast<uint32_t>(f) } << 32 | index;
}

class path_search {
public:
    path_search(const chunk_grid& grid, search_buffers& buffers, no::vector2<int> from, no::vector2<int> goal)
        : grid{ grid }, tiles{ buffers.tiles.get() }, nodes{ buffers.nodes.get() }, open{ buffers.open.get() } {
        generation = buffers.next_generation();
        // Record (x, y) is the tile (origin_x + x, origin_y + y).
        origin_x = int64_t{ from.x } - start_local;
        origin_y = int64_t{ from.y } - start_local;
        // A tile is searched when it lies in both the search window and the loaded window.
        const int64_t x0{ grid.chunks[0].x };
        const int64_t y0{ grid.chunks[0].y };
        const int64_t last_x{ std::min<int64_t>(x0 + window_size, int64_t{ grid.chunks[8].x } + chunk_size) - 1 };
        const int64_t last_y{ std::min<int64_t>(y0 + window_size, int64_t{ grid.chunks[8].y } + chunk_size) - 1 };
        low_x = static_cast<int>(std::clamp<int64_t>(x0 - origin_x, 1, search_width + 1));
        low_y = static_cast<int>(std::clamp<int64_t>(y0 - origin_y, 1, search_width + 1));
        high_x = static_cast<int>(std::clamp<int64_t>(last_x - origin_x, 0, search_width));
        high_y = static_cast<int>(std::clamp<int64_t>(last_y - origin_y, 0, search_width));
        const int64_t goal_x{ goal.x - origin_x };
        const int64_t goal_y{ goal.y - origin_y };
        // Exact: whenever a tile is searched, it and the goal lie in the same loaded window.
        goal_local_x = static_cast<float>(goal_x);
        goal_local_y = static_cast<float>(goal_y);
        if (goal_x >= 1 && goal_x <= search_width && goal_y >= 1 && goal_y <= search_width) {
            // Free and inside the loaded window (choose_path_goal made sure of both): whenever it
            // is a neighbour, it is the goal.
            goal_cell = static_cast<uint32_t>(goal_y * record_width + goal_x);
        }
    }

    // Index of the node the path ends at, or no_path_node.
    uint32_t run() {
        nodes[0] = { start_local, start_local, no_path_node, 0.0f };
        node_total = 1;
        node_count = 1;
        uint32_t current{ 0 };
        float current_f{ estimate(start_local, start_local) };
        while (true) {
            if (!expand(current) || node_total >= max_path_nodes) {
                return current;
            }
            // The closed copy of the node just expanded.
            node_total++;
            const search_node& expanded{ nodes[current] };
            // An open node taken from the open set is that tile's latest opening (its limit is
            // -infinity only for that reason); the start tile keeps a blocked limit.
            tile_record& closed{ touch(cell(expanded.x, expanded.y), expanded.x, expanded.y) };
            closed.limit = current == 0 ? std::min(closed.limit, current_f) : current_f;
            if (open_size == 0) {
                return current; // the last expanded node
            }
            const uint64_t best{ pop_open() };
            current = static_cast<uint32_t>(best);
            current_f = std::bit_cast<float>(static_cast<uint32_t>(best >> 32));
        }
    }

    no::vector2<int> position(uint32_t node) const {
        return { static_cast<int>(origin_x + nodes[node].x), static_cast<int>(origin_y + nodes[node].y) };
    }

    uint32_t parent(uint32_t node) const {
        return nodes[node].parent;
    }

private:
    static uint32_t cell(int x, int y) {
        return static_cast<uint32_t>(y * record_width + x);
    }

    // The record of a tile, filled in for this search if it was stale.
    tile_record& touch(uint32_t at, int x, int y) {
        tile_record& tile{ tiles[at] };
        if (tile.generation != generation) {
            const bool blocked{ x < low_x || x > high_x || y < low_y || y > high_y || is_solid(x, y) };
            tile = { generation, blocked ? -infinity : infinity, blocked ? 0.0f : estimate(x, y) };
        }
        return tile;
    }

    // Euclidean distance to the goal, computed as tile_distance does: from the integer differences.
    float estimate(int x, int y) const {
        const float dx{ static_cast<float>(x) - goal_local_x };
        const float dy{ static_cast<float>(y) - goal_local_y };
        return std::sqrt(dx * dx + dy * dy);
    }

    // Only for tiles inside the loaded window.
    bool is_solid(int x, int y) const {
        const auto world_x = static_cast<int>(origin_x + x);
        const auto world_y = static_cast<int>(origin_y + y);
        const auto column = static_cast<unsigned>(world_x - grid.chunks[0].x) / chunk_size;
        const auto row = static_cast<unsigned>(world_y - grid.chunks[0].y) / chunk_size;
        const auto& chunk = grid.chunks[column + chunks_across * row];
        return chunk.tiles[(world_y - chunk.y) * chunk_size + (world_x - chunk.x)].is_solid();
    }

    void push_open(uint64_t key) {
        uint32_t at{ open_size++ };
        while (at > 0) {
            const uint32_t parent{ (at - 1) / 2 };
            if (open[parent] <= key) {
                break;
            }
            open[at] = open[parent];
            at = parent;
        }
        open[at] = key;
    }

    // Takes the smallest key. The hole at the top sinks along the smaller children to a leaf and
    // the last key rises from there: it usually belongs near the bottom, so this compares less
    // than sinking the last key from the top.
    uint64_t pop_open() {
        const uint64_t top{ open[0] };
        const uint64_t last{ open[--open_size] };
        const uint32_t size{ open_size };
        if (size == 0) {
            return top;
        }
        uint32_t at{ 0 };
        uint32_t child{ 1 };
        while (child + 1 < size) {
            child += open[child + 1] < open[child] ? 1 : 0;
            open[at] = open[child];
            at = child;
            child = 2 * at + 1;
        }
        if (child < size) {
            open[at] = open[child];
            at = child;
        }
        while (at > 0) {
            const uint32_t parent{ (at - 1) / 2 };
            if (open[parent] <= last) {
                break;
            }
            open[at] = open[parent];
            at = parent;
        }
        open[at] = last;
        return top;
    }

    // One neighbour of the node being expanded, in the order of chunk_grid::visit_neighbours.
    // Returns false when the expansion ends: the goal was reached (current becomes the goal's
    // node) or the node list is full.
    template<int dx, int dy>
    bool visit(const search_node& parent, uint32_t parent_cell, uint32_t& current) {
        const int x{ parent.x + dx };
        const int y{ parent.y + dy };
        const uint32_t at{ parent_cell + dy * record_width + dx };
        tile_record& tile{ touch(at, x, y) };
        constexpr float step{ dx != 0 && dy != 0 ? 1.41421354f : 1.0f }; // std::sqrt(2.0f)
        const float g{ parent.g + step };
        if (at == goal_cell) {
            if (node_total >= max_path_nodes) {
                return false;
            }
            nodes[node_count] = { static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint16_t>(current), g };
            current = node_count++;
            node_total++;
            return false;
        }
        const float f{ g + tile.h };
        if (!(f <= tile.limit)) {
            return true;
        }
        if (node_total >= max_path_nodes) {
            return false;
        }
        tile.limit = -infinity;
        nodes[node_count] = { static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint16_t>(current), g };
        push_open(open_key(f, node_count));
        node_count++;
        node_total++;
        return true;
    }

    // Visits the neighbours of the current node. Returns false when the search ends with it: the
    // goal was reached (current becomes the goal's node) or the node list is full.
    bool expand(uint32_t& current) {
        const search_node parent{ nodes[current] };
        const uint32_t at{ cell(parent.x, parent.y) };
        return visit<-1, 0>(parent, at, current) && visit<-1, -1>(parent, at, current)
               && visit<-1, 1>(parent, at, current) && visit<1, 0>(parent, at, current)
               && visit<1, -1>(parent, at, current) && visit<1, 1>(parent, at, current)
               && visit<0, -1>(parent, at, current) && visit<0, 1>(parent, at, current);
    }

    const chunk_grid& grid;
    tile_record* tiles;
    search_node* nodes;
    uint64_t* open; // a binary min-heap of open_key entries
    uint32_t open_size{ 0 };
    uint32_t generation{ 0 };
    int64_t origin_x{ 0 };
    int64_t origin_y{ 0 };
    int low_x{ 0 }; // the searched tiles, in record coordinates, inclusive
    int low_y{ 0 };
    int high_x{ 0 };
    int high_y{ 0 };
    float goal_local_x{ 0.0f };
    float goal_local_y{ 0.0f };
    uint32_t goal_cell{ 0xffffffff };
    uint32_t node_count{ 0 }; // nodes stored: open and expanded
    std::size_t node_total{ 0 }; // the plain node list's length: open, expanded and closed copies
};

static_assert(std::bit_cast<uint32_t>(1.41421354f) == 0x3fb504f3); // the float nearest sqrt(2)

}

float tile_distance(no::vector2<int> a, no::vector2<int> b) {
    const auto dx = static_cast<float>(a.x - b.x);
    const auto dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

bool choose_path_goal(const chunk_grid& grid, no::vector2<int> from, no::vector2<int>& goal) {
    const int64_t distance_x{ std::llabs(int64_t{ from.x } - goal.x) };
    const int64_t distance_y{ std::llabs(int64_t{ from.y } - goal.y) };
    if ((distance_x >= path_search_radius && distance_y >= path_search_radius) || from == goal
        || grid.is_out_of_bounds(goal.x, goal.y)) {
        return false;
    }
    // Stepping toward the start, each coordinate reaches it within the larger distance and then
    // alternates between it and the tile before it; once both tiles of that pair were seen solid,
    // the goal would only go round in circles.
    int64_t moves_left{ std::max(distance_x, distance_y) + 1 };
    while (grid.tile_at(goal.x, goal.y).is_solid()) {
        if (moves_left-- == 0) {
            return false;
        }
        goal.x += from.x > goal.x ? 1 : -1;
        goal.y += from.y > goal.y ? 1 : -1;
        if (grid.is_out_of_bounds(goal.x, goal.y)) {
            return false;
        }
    }
    // A goal moved onto the start leaves nothing to walk to.
    return goal != from;
}

void find_path(const chunk_grid& grid, std::vector<no::vector2<int>>& out, no::vector2<int> from,
               no::vector2<int> to) {
    out.clear();
    no::vector2<int> goal{ to };
    if (!choose_path_goal(grid, from, goal)) {
        return;
    }
    // A free goal next to the start is found by the start's own expansion, whatever else is free.
    if (std::llabs(int64_t{ goal.x } - from.x) <= 1 && std::llabs(int64_t{ goal.y } - from.y) <= 1) {
        out.push_back(goal);
        out.push_back(from);
        return;
    }
    thread_local search_buffers buffers;
    path_search search{ grid, buffers, from, goal };
    for (uint32_t node{ search.run() }; node != no_path_node; node = search.parent(node)) {
        out.push_back(search.position(node));
    }
}
