#pragma once

// The terrain sheet (textures/tiles.png) and the sky (textures/skybox.png), painted from code.

#include "no/surface.hpp"

namespace content {

constexpr int tile_cell{ 52 };
constexpr int tile_sheet_columns{ 10 };
constexpr int tile_sheet_rows{ 20 };
constexpr uint32_t transparent_mask_pixel{ 0x00FFFFFF };

// 10 x 20 cells of 52 x 52: row 0 the uniform tile of each terrain type (column = type), rows 1-2
// the grass masks, 3-4 the stone masks, 5-6 the snow masks in the sixteen corner patterns (the
// corners of the painted type opaque, the rest 0x00FFFFFF). The rows below are the client's.
no::surface make_tile_sheet();

// Which corners (bit i = corner i) a mask pattern (1 to 16) paints.
int mask_pattern_corners(int pattern);

// The 4 x 3 cross: the four sides in the middle row (x = 0, z = 0, x = 1, z = 1), the top above
// and the bottom below the z = 0 side.
constexpr int skybox_face{ 256 };
no::surface make_skybox();

}
