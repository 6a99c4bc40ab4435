#pragma once

// The terrain atlas: the hand-drawn tile sheet (textures/tiles.png) grown into the texture the
// terrain samples. Rows 7-18 are generated from the uniform tiles of row 0 with the overlay masks of
// rows 1-6 laid over them, and every cell gets a margin that repeats its edge pixels, so that cells
// never bleed into each other at lower mipmap levels.

#include "game/world.hpp"
#include "no/surface.hpp"
#include "no/vector.hpp"

struct tile_atlas_layout {
    int cell{ 52 };   // pixels per cell side in the sheet
    int margin{ 34 }; // pixels of repeated edge on each side of a cell in the atlas
    int columns{ 10 };
    int rows{ 20 };
    int width{ 0 }; // of the padded atlas, set when it is built
    int height{ 0 };

    // The pixels from one padded cell to the next.
    int stride() const {
        return cell + 2 * margin;
    }

    // (u_min, v_min, du, dv) of a cell in the padded atlas.
    no::vector4<float> cell_coords(atlas_cell cell_position) const;
};

// The value of a mask pixel that lets the base tile through (white with alpha 0).
constexpr uint32_t transparent_mask_pixel{ 0x00FFFFFFu };

// Fills rows 7-18 of the sheet in place from row 0 and the mask rows. A sheet too small for a row
// leaves that row as it is.
void generate_mask_rows(no::surface& sheet, const tile_atlas_layout& layout);

// Gives every pixel of the sheet that is left clear (alpha 0) an opaque ground colour, once rows
// 7-18 are generated: the far mipmap levels' texels reach past a cell's margin into its neighbours,
// and with the ground drawn without blending a clear neighbour would show as a white or black speck.
// A mask row's clear pixels take the base tile of the first row generated from it (rows 1-6 then
// look like rows 7-14); any other clear pixel repeats the cell above it, or in row 0 the cell to
// its left. Cell (0, 0) is kept as drawn.
void fill_clear_pixels(no::surface& sheet, const tile_atlas_layout& layout);

// The padded atlas of a sheet whose rows 7-18 are already generated; sets layout.width and height.
no::surface pad_tile_atlas(const no::surface& sheet, tile_atlas_layout& layout);

// All three steps.
no::surface build_tile_atlas(no::surface& sheet, tile_atlas_layout& layout);
