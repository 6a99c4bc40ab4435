#pragma once

// Path search over the loaded chunk window: an A* over tiles, eight directions, limited to the
// square of 101 x 101 tiles around the start. A path is a list of tiles, goal first and start last.
//
// The result is fixed tile for tile, not just "a shortest path": the game has always walked the
// paths of one particular search (neighbour order, first lowest f on ties, open nodes never
// improved, closed copies, a partial path to the last expanded node when the goal is not reached),
// and characters on other clients and on the server must walk the same tiles. The search keeps
// to that node list's rules without scanning it: a record per tile of the search window says
// whether the tile is blocked, has an open node, or the f of its latest closed copy; the best
// open node comes from a heap ordered by (f, node index), the list's own order on ties. The
// records, nodes and heap stay allocated per thread between searches; a generation stamp makes
// the old records stale, so a search neither allocates nor clears.

#include "no/vector.hpp"

#include <cstdint>
#include <vector>

class chunk_grid;

constexpr int path_search_radius{ 50 };          // the search window reaches this far from the start
constexpr uint16_t no_path_node{ 0xffff };       // parent of the start node
constexpr std::size_t max_path_nodes{ 0xffff };  // node indices are 16-bit; 0xffff means none

// Euclidean distance between two tile positions, in float: the step and estimate cost.
float tile_distance(no::vector2<int> a, no::vector2<int> b);

// The give-up rules and the goal's move off solid tiles. Returns false when there is nothing to
// search: the goal is 50 or more tiles away on both axes, equals the start (also after it was
// moved off solid tiles), lies outside the loaded window, or no free tile is found toward the start.
bool choose_path_goal(const chunk_grid& grid, no::vector2<int> from, no::vector2<int>& goal);

// Fills out (cleared first) with the path, or leaves it empty. A search whose node list would pass
// max_path_nodes stops and gives the path to the node it was expanding.
void find_path(const chunk_grid& grid, std::vector<no::vector2<int>>& out, no::vector2<int> from,
               no::vector2<int> to);
