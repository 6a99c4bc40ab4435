// Path search on the hard maps of the 101 x 101 search window: find_path next to the plain
// linear-scan search it must match tile for tile (measured in the same run), and the A* of the
// Boost Graph Library on the same grid as an outside yardstick.
//
// Usage: path_finding_bench [repetitions of find_path, default 200]

#include "game/path_finding.hpp"
#include "support/reference_path_search.hpp"
#include "game/world.hpp"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using path = std::vector<no::vector2<int>>;

constexpr no::vector2<int> start{ 96, 96 };

std::unique_ptr<world_state> empty_world() {
    auto world = std::make_unique<world_state>();
    for (int slot{ 0 }; slot < 9; slot++) {
        world->grid.chunks[slot].x = (slot % 3) * chunk_size;
        world->grid.chunks[slot].y = (slot / 3) * chunk_size;
    }
    return world;
}

void set_solid(world_state& world, int x, int y) {
    world.grid.tile_at(x, y).corners[0] = 64;
}

struct bench_map {
    std::string name;
    std::unique_ptr<world_state> world;
    no::vector2<int> goal;
};

// Open field, goal 49 tiles away.
bench_map open_field() {
    return { "open field, goal at distance 49", empty_world(), { start.x + 49, start.y + 20 } };
}

// A serpentine maze over the whole search window: walls every other column with the gap
// alternating between the top and bottom row, the goal at the far side.
bench_map maze() {
    auto world = empty_world();
    for (int column{ 0 }; column < 50; column++) {
        const int x{ start.x - 49 + column * 2 };
        const bool gap_at_top{ column % 2 == 0 };
        for (int y{ start.y - 50 }; y <= start.y + 50; y++) {
            const bool gap{ gap_at_top ? y == start.y - 50 : y == start.y + 50 };
            if (!gap) {
                set_solid(*world, x, y);
            }
        }
    }
    return { "maze, goal at the far side", std::move(world), { start.x + 49, start.y } };
}

// The goal sits in a ring of walls: the search floods the whole window and gives a partial path.
bench_map walled_off() {
    auto world = empty_world();
    const no::vector2<int> goal{ start.x + 40, start.y + 40 };
    for (int d{ -1 }; d <= 1; d++) {
        set_solid(*world, goal.x + d, goal.y - 1);
        set_solid(*world, goal.x + d, goal.y + 1);
        set_solid(*world, goal.x - 1, goal.y + d);
        set_solid(*world, goal.x + 1, goal.y + d);
    }
    return { "walled-off goal (unreachable)", std::move(world), goal };
}

double seconds_per_call(int repetitions, const std::function<void()>& call) {
    const auto begin = std::chrono::steady_clock::now();
    for (int i{ 0 }; i < repetitions; i++) {
        call();
    }
    const std::chrono::duration<double> elapsed{ std::chrono::steady_clock::now() - begin };
    return elapsed.count() / repetitions;
}

// The library's A* on the free tiles of the search window, eight directions, Euclidean estimate.
// The graph is built once per map (not timed); only the search is.
class graph_library_search {
public:
    using graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, float>>;
    using vertex = boost::graph_traits<graph>::vertex_descriptor;

    graph_library_search(const chunk_grid& grid, no::vector2<int> goal) : goal{ goal }, tiles(width * width) {
        for (int y{ 0 }; y < width; y++) {
            for (int x{ 0 }; x < width; x++) {
                const no::vector2<int> p{ min_x() + x, min_y() + y };
                grid.visit_neighbours(p.x, p.y, [&](no::vector2<int> n, const world_tile& tile) {
                    if (!tile.is_solid() && inside(n)) {
                        boost::add_edge(index(p), index(n), tile_distance(p, n), g);
                    }
                });
            }
        }
        while (boost::num_vertices(g) < tiles.size()) {
            boost::add_vertex(g);
        }
    }

    std::size_t run() {
        struct found_goal {};
        struct visitor : boost::default_astar_visitor {
            vertex goal;
            explicit visitor(vertex goal) : goal{ goal } {}
            void examine_vertex(vertex v, const graph&) const {
                if (v == goal) {
                    throw found_goal{}; // the library's only way to stop a search early
                }
            }
        };
        std::vector<vertex> predecessors(boost::num_vertices(g));
        std::vector<float> distances(boost::num_vertices(g));
        const auto heuristic = [this](vertex v) {
            return tile_distance({ min_x() + static_cast<int>(v) % width, min_y() + static_cast<int>(v) / width },
                                 goal);
        };
        struct estimate : boost::astar_heuristic<graph, float> {
            std::function<float(vertex)> function;
            explicit estimate(std::function<float(vertex)> function) : function{ std::move(function) } {}
            float operator()(vertex v) const { return function(v); }
        };
        try {
            boost::astar_search(g, index(start), estimate{ heuristic },
                                boost::predecessor_map(predecessors.data())
                                    .distance_map(distances.data())
                                    .visitor(visitor{ index(goal) }));
        } catch (const found_goal&) {
        }
        std::size_t steps{ 0 };
        for (vertex v{ index(goal) }; predecessors[v] != v && steps < tiles.size(); v = predecessors[v]) {
            steps++;
        }
        return steps;
    }

private:
    static constexpr int width{ 2 * path_search_radius + 1 };
    static int min_x() { return start.x - path_search_radius; }
    static int min_y() { return start.y - path_search_radius; }
    static bool inside(no::vector2<int> p) {
        return p.x >= min_x() && p.x < min_x() + width && p.y >= min_y() && p.y < min_y() + width;
    }
    static vertex index(no::vector2<int> p) {
        return static_cast<vertex>((p.y - min_y()) * width + (p.x - min_x()));
    }

    no::vector2<int> goal;
    std::vector<char> tiles;
    graph g;
};

}

int main(int argc, char** argv) {
    const int repetitions{ argc > 1 ? std::max(1, std::atoi(argv[1])) : 200 };
    std::printf("%-34s %12s %14s %9s %10s %12s\n", "map", "find_path", "plain search", "speed-up", "identical",
                "graph lib");
    bool all_identical{ true };
    std::vector<bench_map> maps;
    maps.push_back(open_field());
    maps.push_back(maze());
    maps.push_back(walled_off());
    for (const auto& map : maps) {
        const auto& grid = map.world->grid;
        path fast;
        path plain;
        const double fast_seconds{ seconds_per_call(repetitions, [&] { find_path(grid, fast, start, map.goal); }) };
        const int plain_repetitions{ std::max(1, repetitions / 100) };
        const double plain_seconds{ seconds_per_call(plain_repetitions,
                                                     [&] { reference::find_path(grid, plain, start, map.goal); }) };
        graph_library_search library{ grid, map.goal };
        std::size_t library_steps{ 0 };
        const double library_seconds{ seconds_per_call(repetitions, [&] { library_steps = library.run(); }) };
        const bool identical{ fast == plain };
        all_identical = all_identical && identical;
        std::printf("%-34s %9.3f ms %11.3f ms %8.0fx %10s %9.3f ms   (path %zu tiles)\n", map.name.c_str(),
                    fast_seconds * 1e3, plain_seconds * 1e3, plain_seconds / fast_seconds, identical ? "yes" : "NO",
                    library_seconds * 1e3, fast.size());
        (void)library_steps;
    }
    return all_identical ? 0 : 1;
}
