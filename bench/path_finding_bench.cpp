// Path search: find_path next to the plain linear-scan search it must match tile for tile and the
// A* of the Boost Graph Library as an outside yardstick, all three measured in this run, on
//   - clicks that look like play on the world "main" (village, lake shore, forest, goblin camp),
//     searched in the chunk window the client holds around the player, and
//   - the hard maps of the 101 x 101 search window: an open field, a maze and a walled-off goal.
// Every path of find_path is checked against the plain search; the exit code says whether all
// were identical. Times are the thread's processor time per search.
//
// Usage: path_finding_bench [play queries, default 10000] [repetitions of find_path, default 20]
// Run it from bin/ (it reads the world from assets/).

#include "game/path_finding.hpp"
#include "game/world.hpp"
#include "no/platform.hpp"
#include "support/play_path_queries.hpp"
#include "support/reference_path_search.hpp"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

using path = std::vector<no::vector2<int>>;

// The thread's own processor time: on a machine shared with other work it leaves out the time
// the thread waited for a core.
double thread_microseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Microseconds per call of call(), over repetitions calls.
template<typename Call>
double microseconds_per_call(int repetitions, Call&& call) {
    const double begin{ thread_microseconds() };
    for (int i{ 0 }; i < repetitions; i++) {
        call();
    }
    return (thread_microseconds() - begin) / repetitions;
}

// The library's A* on the free tiles of the search window around the start, eight directions,
// the same step costs and Euclidean estimate. The graph is built before timing; a run is the
// search alone, stopped at the goal (by an exception, the library's way to end a search early).
class graph_library_search {
public:
    using graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, float>>;
    using vertex = boost::graph_traits<graph>::vertex_descriptor;

    graph_library_search(const chunk_grid& grid, no::vector2<int> start, no::vector2<int> goal)
        : start{ start }, goal{ goal }, g(width * width), predecessors(width * width), distances(width * width) {
        for (int y{ 0 }; y < width; y++) {
            for (int x{ 0 }; x < width; x++) {
                const no::vector2<int> p{ min_x() + x, min_y() + y };
                if (grid.is_out_of_bounds(p.x, p.y)) {
                    continue;
                }
                grid.visit_neighbours(p.x, p.y, [&](no::vector2<int> n, const world_tile& tile) {
                    if (!tile.is_solid() && inside(n)) {
                        boost::add_edge(index(p), index(n), tile_distance(p, n), g);
                    }
                });
            }
        }
    }

    // Tiles on the path found, goal included (0 when the goal was not reached).
    std::size_t run() {
        struct found_goal {};
        struct visitor : boost::default_astar_visitor {
            vertex goal;
            explicit visitor(vertex goal) : goal{ goal } {}
            void examine_vertex(vertex v, const graph&) const {
                if (v == goal) {
                    throw found_goal{};
                }
            }
        };
        struct estimate : boost::astar_heuristic<graph, float> {
            int min_x;
            int min_y;
            no::vector2<int> goal;
            float operator()(vertex v) const {
                return tile_distance({ min_x + static_cast<int>(v) % width, min_y + static_cast<int>(v) / width }, goal);
            }
        };
        try {
            boost::astar_search(g, index(start), estimate{ {}, min_x(), min_y(), goal },
                                boost::predecessor_map(predecessors.data())
                                    .distance_map(distances.data())
                                    .visitor(visitor{ index(goal) }));
        } catch (const found_goal&) {
        }
        std::size_t steps{ 0 };
        for (vertex v{ index(goal) }; predecessors[v] != v && steps < predecessors.size(); v = predecessors[v]) {
            steps++;
        }
        return steps;
    }

private:
    static constexpr int width{ 2 * path_search_radius + 1 };
    int min_x() const { return start.x - path_search_radius; }
    int min_y() const { return start.y - path_search_radius; }
    bool inside(no::vector2<int> p) const {
        return p.x >= min_x() && p.x < min_x() + width && p.y >= min_y() && p.y < min_y() + width;
    }
    vertex index(no::vector2<int> p) const {
        return static_cast<vertex>((p.y - min_y()) * width + (p.x - min_x()));
    }

    no::vector2<int> start;
    no::vector2<int> goal;
    graph g;
    std::vector<vertex> predecessors;
    std::vector<float> distances;
};

struct figures {
    double mean{ 0.0 };
    double p50{ 0.0 };
    double p99{ 0.0 };
    double max{ 0.0 };
};

figures summarise(std::vector<double> samples) {
    if (samples.empty()) {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
        return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
    };
    double sum{ 0.0 };
    for (double sample : samples) {
        sum += sample;
    }
    return { sum / static_cast<double>(samples.size()), at(0.5), at(0.99), samples.back() };
}

// The samples of one class of queries, in microseconds per call.
struct query_class {
    std::string name;
    std::vector<double> fast;
    std::vector<double> plain;
    std::vector<double> library;
    int identical{ 0 };
    int queries{ 0 };
};

// One query: find_path timed over repetitions calls, the plain search once, the library's search
// (when there is a goal to search for) over a few calls.
void measure(query_class& into, const chunk_grid& grid, no::vector2<int> from, no::vector2<int> to, int repetitions) {
    path fast;
    path plain;
    into.fast.push_back(microseconds_per_call(repetitions, [&] { find_path(grid, fast, from, to); }));
    into.plain.push_back(microseconds_per_call(1, [&] { reference::find_path(grid, plain, from, to); }));
    no::vector2<int> goal{ to };
    if (choose_path_goal(grid, from, goal)) {
        graph_library_search library{ grid, from, goal };
        into.library.push_back(microseconds_per_call(std::max(1, repetitions / 5), [&] { library.run(); }));
    } else {
        into.library.push_back(0.0); // nothing to search, as for find_path
    }
    into.identical += fast == plain ? 1 : 0;
    into.queries++;
}

void print(const query_class& measured) {
    const figures fast{ summarise(measured.fast) };
    const figures plain{ summarise(measured.plain) };
    const figures library{ summarise(measured.library) };
    const auto row = [](const char* search, const figures& f) {
        std::printf("  %-12s %10.2f %10.2f %10.2f %10.2f\n", search, f.mean, f.p50, f.p99, f.max);
    };
    std::printf("%s: %d queries, %d identical to the plain search; mean %.0fx the plain search, %.1fx the library\n",
                measured.name.c_str(), measured.queries, measured.identical, plain.mean / fast.mean,
                library.mean / fast.mean);
    std::printf("  %-12s %10s %10s %10s %10s   (microseconds per search)\n", "", "mean", "p50", "p99", "max");
    row("find_path", fast);
    row("plain", plain);
    row("graph lib", library);
}

// ------------------------------------------------------------------------------------ hard maps

constexpr no::vector2<int> hard_start{ 96, 96 };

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

struct hard_map {
    std::string name;
    std::unique_ptr<world_state> world;
    no::vector2<int> goal;
};

std::vector<hard_map> hard_maps() {
    std::vector<hard_map> maps;
    // Open field, goal 49 tiles away.
    maps.push_back({ "open field, goal at distance 49", empty_world(), { hard_start.x + 49, hard_start.y + 20 } });
    // A serpentine maze over the whole search window: walls every other column with the gap
    // alternating between the top and bottom row, the goal at the far side.
    auto maze = empty_world();
    for (int column{ 0 }; column < 50; column++) {
        const int x{ hard_start.x - 49 + column * 2 };
        const bool gap_at_top{ column % 2 == 0 };
        for (int y{ hard_start.y - 50 }; y <= hard_start.y + 50; y++) {
            if (gap_at_top ? y != hard_start.y - 50 : y != hard_start.y + 50) {
                set_solid(*maze, x, y);
            }
        }
    }
    maps.push_back({ "maze, goal at the far side", std::move(maze), { hard_start.x + 49, hard_start.y } });
    // The goal sits in a ring of walls: the search floods the whole window and gives a partial path.
    auto walled = empty_world();
    const no::vector2<int> goal{ hard_start.x + 40, hard_start.y + 40 };
    for (int d{ -1 }; d <= 1; d++) {
        set_solid(*walled, goal.x + d, goal.y - 1);
        set_solid(*walled, goal.x + d, goal.y + 1);
        set_solid(*walled, goal.x - 1, goal.y + d);
        set_solid(*walled, goal.x + 1, goal.y + d);
    }
    maps.push_back({ "walled-off goal (unreachable)", std::move(walled), goal });
    return maps;
}

}

int main(int argc, char** argv) {
    const int query_count{ argc > 1 ? std::max(0, std::atoi(argv[1])) : 10000 };
    const int repetitions{ argc > 2 ? std::max(1, std::atoi(argv[2])) : 20 };
    no::set_asset_path("assets");
    bool all_identical{ true };

    play_paths::world_windows windows;
    if (query_count > 0 && !windows.available()) {
        std::printf("The world \"main\" is not in assets/worlds: run from bin/ after building the assets.\n");
        return 2;
    }
    const auto queries = play_paths::make_queries(windows, query_count, 20261215);
    std::vector<query_class> areas(play_paths::area_count);
    for (int i{ 0 }; i < play_paths::area_count; i++) {
        areas[i].name = std::string{ "play, " } + play_paths::area_name(static_cast<play_paths::area>(i));
    }
    query_class all_play{ "play, all areas" };
    for (const auto& query : queries) {
        query_class& into = areas[static_cast<int>(query.where)];
        measure(into, windows.around(query.from).grid, query.from, query.to, repetitions);
        all_play.fast.push_back(into.fast.back());
        all_play.plain.push_back(into.plain.back());
        all_play.library.push_back(into.library.back());
    }
    for (const auto& area : areas) {
        all_play.identical += area.identical;
        all_play.queries += area.queries;
        all_identical = all_identical && area.identical == area.queries;
        if (area.queries > 0) {
            print(area);
        }
    }
    if (all_play.queries > 0) {
        print(all_play);
    }

    // Each hard map is searched repetitions times by find_path and the library, a few times by
    // the plain search (it takes seconds on the walled-off goal).
    for (auto& map : hard_maps()) {
        query_class measured{ map.name };
        const auto& grid = map.world->grid;
        path fast;
        path plain;
        graph_library_search library{ grid, hard_start, map.goal };
        for (int i{ 0 }; i < repetitions; i++) {
            measured.fast.push_back(microseconds_per_call(1, [&] { find_path(grid, fast, hard_start, map.goal); }));
            measured.library.push_back(microseconds_per_call(1, [&] { library.run(); }));
            if (i < 3) {
                measured.plain.push_back(
                    microseconds_per_call(1, [&] { reference::find_path(grid, plain, hard_start, map.goal); }));
            }
        }
        measured.queries = 1;
        measured.identical = fast == plain ? 1 : 0;
        all_identical = all_identical && fast == plain;
        print(measured);
    }
    std::printf("%s\n", all_identical ? "All paths identical to the plain search." : "PATHS DIFFER from the plain search.");
    return all_identical ? 0 : 1;
}
