#pragma once

// next_window: the terrain and pick meshes of the chunk window the player is walking toward.
//
// Crossing a window border moves every chunk to another slot, and all nine meshes of the window
// then need new vertices (new neighbours at the edges, new window-local pick colours, three new
// chunks). Built in the frame of the crossing that is a stall; so once the camera's focus comes
// within `lookahead` tiles of a border, the world renderer prepares the window beyond it here, one
// slot per frame, in meshes of its own. When the crossing happens and the grid holds exactly the
// chunks the preparation used, the renderer swaps the prepared meshes in; otherwise it builds as
// before. The prepared vertices are those a rebuild after the crossing would make.

#include "client/render/chunk_mesh.hpp"
#include "client/render/tile_atlas.hpp"
#include "game/world.hpp"
#include "no/vector.hpp"

#include <array>
#include <optional>
#include <string>

class next_window {
public:
    // Tiles before a border at which its window starts being prepared: ten frames of work must
    // fit in the time a runner needs for them.
    static constexpr int lookahead{ 16 };

    next_window() = default;
    next_window(const next_window&) = delete;
    next_window& operator=(const next_window&) = delete;

    // The origin (tile of slot 0) of the window a focus on tile (x, z) is about to need: the one
    // shift_to would place for the focus when that is not the grid's window; otherwise the window
    // beyond the nearest border within `lookahead` tiles, keeping the prepared one while its border
    // is still that near (walking along a corner does not make it start over); nothing when no
    // border is near.
    std::optional<no::vector2<int>> target(const chunk_grid& grid, int x, int z) const;

    // Makes the GL meshes (a context is needed from here on).
    void create();
    // One frame's share of the work toward the window at `origin`: the first step takes its nine
    // chunks (copies of those the grid holds, the others read from the world's files), each later
    // one builds and uploads the two meshes of one slot. A new origin starts over; a complete
    // window is left alone.
    void step(const chunk_grid& grid, const std::string& world_name, no::vector2<int> origin, const tile_atlas_layout& atlas);

    bool complete() const;
    // Complete, and made from the chunks the grid holds now: the same chunk in every slot, with the
    // same tiles.
    bool matches(const chunk_grid& grid) const;
    // Swaps slot `slot`'s prepared meshes with the given ones. After the nine slots are handed
    // over nothing is prepared any more (the meshes now hold the old window).
    void hand_over(int slot, chunk_mesh<no::static_object_vertex>& terrain, chunk_mesh<no::pick_vertex>& pick);
    void forget();

    std::optional<no::vector2<int>> origin() const;
    // Slots built so far for origin() (0 to 9; -1 before its chunks are taken).
    int slots_built() const;

private:
    chunk_grid chunks; // the prepared window's tiles, for the vertex builders
    std::array<chunk_mesh<no::static_object_vertex>, 9> terrain;
    std::array<chunk_mesh<no::pick_vertex>, 9> pick;
    std::optional<no::vector2<int>> prepared_origin;
    int built{ -1 };
    int handed_over{ 0 };
};
