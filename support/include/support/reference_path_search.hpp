#pragma once

// The path search in its plain form: one flat node list, scanned from the front for duplicates and
// for the best open node on every step. Quadratic in the nodes and kept only as the oracle that
// find_path must match tile for tile (tests and benchmark). It shares nothing with find_path but the
// grid, and stops where the game stops a search: at a full node list (the path to the node being
// expanded) and when a goal moved off solid tiles would only go round in circles or lands on the
// start (nothing to walk).

#include "game/world.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace reference {

struct node {
    int32_t x{ 0 };
    int32_t y{ 0 };
    uint16_t parent{ 0xffff };
    uint16_t state{ 3 }; // 1 open, 2 closed copy, 3 expanded
    float g{ 0.0f };
    float h{ 0.0f };
    float f{ 0.0f };
};

inline float distance(int ax, int ay, int bx, int by) {
    const auto dx = static_cast<float>(ax - bx);
    const auto dy = static_cast<float>(ay - by);
    return std::sqrt(dx * dx + dy * dy);
}

inline void find_path(const chunk_grid& grid, std::vector<no::vector2<int>>& out, no::vector2<int> from,
                      no::vector2<int> to) {
    constexpr std::size_t full{ 0xffff };
    out.clear();
    if ((std::abs(from.x - to.x) >= 50 && std::abs(from.y - to.y) >= 50) || from == to
        || grid.is_out_of_bounds(to.x, to.y)) {
        return;
    }
    no::vector2<int> goal{ to };
    std::set<std::pair<int, int>> goals_seen;
    while (grid.tile_at(goal.x, goal.y).is_solid()) {
        if (!goals_seen.insert({ goal.x, goal.y }).second) {
            return;
        }
        goal.x += from.x > goal.x ? 1 : -1;
        goal.y += from.y > goal.y ? 1 : -1;
        if (grid.is_out_of_bounds(goal.x, goal.y)) {
            return;
        }
    }
    if (goal == from) {
        return;
    }

    const int min_x{ from.x - 50 };
    const int max_x{ from.x + 50 };
    const int min_y{ from.y - 50 };
    const int max_y{ from.y + 50 };
    bool found{ false };
    bool stopped{ false };
    std::vector<node> nodes;
    const float start_h{ distance(from.x, from.y, goal.x, goal.y) };
    nodes.push_back({ from.x, from.y, 0xffff, 3, 0.0f, start_h, start_h });
    std::size_t current{ 0 };
    std::size_t last_expanded{ 0xffff };
    std::size_t end{ 0xffff };
    while (true) {
        const node parent{ nodes[current] };
        grid.for_each_neighbour(parent.x, parent.y, [&](no::vector2<int> p, const world_tile& tile) {
            if (tile.is_solid() || found || stopped || p.x < min_x || p.x > max_x || p.y < min_y || p.y > max_y) {
                return;
            }
            const float g{ parent.g + distance(p.x, p.y, parent.x, parent.y) };
            if (p == goal) {
                if (nodes.size() >= full) {
                    stopped = true;
                    return;
                }
                nodes.push_back({ p.x, p.y, static_cast<uint16_t>(current), 3, g, 0.0f, g });
                current = nodes.size() - 1;
                found = true;
                return;
            }
            const float h{ distance(p.x, p.y, goal.x, goal.y) };
            const float f{ g + h };
            for (const auto& other : nodes) {
                if (other.x == p.x && other.y == p.y) {
                    if (other.state == 1 || (other.state == 2 && other.f < f)) {
                        return;
                    }
                }
            }
            if (nodes.size() >= full) {
                stopped = true;
                return;
            }
            nodes.push_back({ p.x, p.y, static_cast<uint16_t>(current), 1, g, h, f });
        });
        if (found || stopped || nodes.size() >= full) {
            end = current;
            break;
        }
        node copy{ nodes[current] };
        copy.state = 2;
        nodes.push_back(copy);
        last_expanded = current;
        std::size_t best{ 0xffff };
        for (std::size_t i{ 0 }; i < nodes.size(); i++) {
            if (nodes[i].state == 1 && (best == 0xffff || nodes[i].f < nodes[best].f)) {
                best = i;
            }
        }
        if (best == 0xffff) {
            end = last_expanded;
            break;
        }
        current = best;
        nodes[current].state = 3;
    }
    while (end != 0xffff) {
        out.push_back({ nodes[end].x, nodes[end].y });
        end = nodes[end].parent;
    }
}

}
