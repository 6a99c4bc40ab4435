#pragma once

// The item pictures in the interface sprite sheet: 32 x 32 icons in two rows of eight in a free
// area of the sheet. The coins have four (a few coins, a pile, a heap, a chest); every other item
// has one, which its definition repeats for every stack size.

#include "no/surface.hpp"
#include "no/vector.hpp"

namespace content {

constexpr int item_icon_size{ 32 };
constexpr int item_icon_origin_x{ 400 };
constexpr int item_icon_origin_y{ 608 };
constexpr int item_icon_columns{ 8 };
constexpr int item_icon_count{ 16 }; // four coin stacks, then items 1 to 12

// Top-left pixel of icon cell n in the sheet.
no::vector2<float> item_icon_cell(int n);
// The cell of an item's picture: coin_stack (0 to 3) only matters for the coins.
no::vector2<float> item_icon(int item_id, int coin_stack = 0);

// Draws every item icon into its cell of the sheet (the cells are overwritten, the rest is left).
void draw_item_icons(no::surface& sheet);

}
