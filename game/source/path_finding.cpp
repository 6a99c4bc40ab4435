#include "game/path_finding.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

enum node_state : uint16_t { open_node = 1, closed_copy = 2, expanded_node = 3 };

struct path_node {
    int32_t x{ 0 };
    int32_t y{ 0 };
    uint16_t parent{ no_path_node };
    uint16_t state{ expanded_node };
    float g{ 0.0f };
    float h{ 0.0f };
    float f{ 0.0f };
};

struct open_entry {
    float f;
    uint32_t index;
};

// Min-heap order on (f, node index): the best open node is the first lowest f in list order.
bool comes_later(const open_entry& a, const open_entry& b) {
    return a.f > b.f || (a.f == b.f && a.index > b.index);
}

constexpr int search_width{ 2 * path_search_radius + 1 };

class path_search {
public:
    path_search(const chunk_grid& grid, no::vector2<int> from, no::vector2<int> goal)
        : grid{ grid }, from{ from }, goal{ goal } {
        min_x = from.x - path_search_radius;
        min_y = from.y - path_search_radius;
        open_at.assign(search_width * search_width, 0);
        lowest_closed_f.assign(search_width * search_width, std::numeric_limits<float>::infinity());
        nodes.reserve(4096);
        heap.reserve(1024);
    }

    // Index of the node the path ends at, or no_path_node.
    uint32_t run() {
        const float start_h{ tile_distance(from, goal) };
        nodes.push_back({ from.x, from.y, no_path_node, expanded_node, 0.0f, start_h, start_h });
        current = 0;
        while (true) {
            expand();
            if (found || full) {
                return current;
            }
            if (nodes.size() >= max_path_nodes) {
                return current;
            }
            path_node copy{ nodes[current] };
            copy.state = closed_copy;
            nodes.push_back(copy);
            float& lowest{ lowest_closed_f[cell(copy.x, copy.y)] };
            lowest = std::min(lowest, copy.f);
            last_expanded = current;
            if (heap.empty()) {
                return last_expanded;
            }
            std::pop_heap(heap.begin(), heap.end(), comes_later);
            current = heap.back().index;
            heap.pop_back();
            nodes[current].state = expanded_node;
            open_at[cell(nodes[current].x, nodes[current].y)] = 0;
        }
    }

    std::vector<path_node> nodes;

private:
    int cell(int x, int y) const {
        return (y - min_y) * search_width + (x - min_x);
    }

    bool in_search_window(no::vector2<int> p) const {
        return p.x >= min_x && p.x < min_x + search_width && p.y >= min_y && p.y < min_y + search_width;
    }

    void expand() {
        const path_node parent{ nodes[current] };
        const no::vector2<int> parent_tile{ parent.x, parent.y };
        grid.visit_neighbours(parent.x, parent.y, [&](no::vector2<int> p, const world_tile& tile) {
            if (found || full || tile.is_solid() || !in_search_window(p)) {
                return;
            }
            const float g{ parent.g + tile_distance(p, parent_tile) };
            if (p == goal) {
                if (nodes.size() >= max_path_nodes) {
                    full = true;
                    return;
                }
                nodes.push_back({ p.x, p.y, static_cast<uint16_t>(current), expanded_node, g, 0.0f, g });
                current = static_cast<uint32_t>(nodes.size() - 1);
                found = true;
                return;
            }
            const float h{ tile_distance(p, goal) };
            const float f{ g + h };
            const int at{ cell(p.x, p.y) };
            if (open_at[at] != 0 || lowest_closed_f[at] < f) {
                return;
            }
            if (nodes.size() >= max_path_nodes) {
                full = true;
                return;
            }
            open_at[at] = 1;
            const auto index = static_cast<uint32_t>(nodes.size());
            nodes.push_back({ p.x, p.y, static_cast<uint16_t>(current), open_node, g, h, f });
            heap.push_back({ f, index });
            std::push_heap(heap.begin(), heap.end(), comes_later);
        });
    }

    const chunk_grid& grid;
    no::vector2<int> from;
    no::vector2<int> goal;
    int min_x{ 0 };
    int min_y{ 0 };
    bool found{ false };
    bool full{ false };
    uint32_t current{ no_path_node };
    uint32_t last_expanded{ no_path_node };
    std::vector<uint8_t> open_at;       // one open node per tile at most
    std::vector<float> lowest_closed_f; // lowest f of the tile's closed copies
    std::vector<open_entry> heap;
};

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
    path_search search{ grid, from, goal };
    uint32_t node{ search.run() };
    while (node != no_path_node) {
        const auto& step = search.nodes[node];
        out.push_back({ step.x, step.y });
        node = step.parent;
    }
}
