/*
 * Completes a sheet of square tile cells and turns it into a padded texture atlas. Missing rows
 * are composed by laying mask rows over plain tiles from row 0, clear pixels are then filled from
 * other tiles, and finally each cell is copied with its edges repeated around it, so that
 * filtering at an edge does not pick up the next cell. The first two steps write into the sheet
 * itself, and the composing has to come first because the filling alters the mask rows. The
 * padding stores the atlas size in the layout, which the texture coordinates depend on.
 */
#include "client/render/tile_atlas.hpp"

#include <algorithm>
#include <iterator>

namespace {

// Generated row, the uniform tile its cells start from (column of row 0), the mask row laid over.
struct generated_row {
    int row;
    int base;
    int mask;
};

// The first entry makes row 7 from mask row 1 over the tile in column 1 of row 0. Order matters:
// fill_clear_pixels takes the first entry for a mask, so mask 3 gets base 0 from row 9 and not
// base 1 from row 11.
constexpr generated_row generated_rows[]{
    { 7, 1, 1 },  { 8, 1, 2 },  { 9, 0, 3 },  { 10, 0, 4 }, { 11, 1, 3 }, { 12, 1, 4 },
    { 13, 0, 5 }, { 14, 0, 6 }, { 15, 1, 5 }, { 16, 1, 6 }, { 17, 2, 5 }, { 18, 2, 6 },
};

}

no::vector4<float> tile_atlas_layout::cell_coords(atlas_cell cell_position) const {
    // pad_tile_atlas sets the size; a size of zero or less gives all zeros instead of a division
    // by zero.
    if (width <= 0 || height <= 0) {
        return {};
    }
    const float w{ static_cast<float>(width) };
    const float h{ static_cast<float>(height) };
    // Gives left, top, width and height as fractions of the atlas, margins left out. With cells of
    // 32, margin 4, stride 40 and width 400, column 2 starts at (80 + 4) / 400 = 0.21 and is 0.08
    // wide.
    return { static_cast<float>(cell_position.x * stride()) / w + static_cast<float>(margin) / w,
             static_cast<float>(cell_position.y * stride()) / h + static_cast<float>(margin) / h,
             static_cast<float>(cell) / w, static_cast<float>(cell) / h };
}

void generate_mask_rows(no::surface& sheet, const tile_atlas_layout& layout) {
    const int size{ layout.cell };
    const int columns{ std::min(layout.columns, sheet.width() / size) };
    uint32_t* pixels{ sheet.data() };
    const int width{ sheet.width() };
    for (const auto& generated : generated_rows) {
        // Rows or base tiles that would reach past the sheet are skipped. With cells of 32 and a
        // height of 256, row 7 ends exactly at 256 and is made, row 8 is not. The mask rows lie
        // above row 7, so they fit whenever the target does.
        if ((generated.row + 1) * size > sheet.height() || (generated.base + 1) * size > width) {
            continue;
        }
        for (int column{ 0 }; column < columns; column++) {
            for (int y{ 0 }; y < size; y++) {
                const uint32_t* base{ pixels + y * width + generated.base * size };
                const uint32_t* mask{ pixels + (generated.mask * size + y) * width + column * size };
                uint32_t* target{ pixels + (generated.row * size + y) * width + column * size };
                for (int x{ 0 }; x < size; x++) {
                    target[x] = mask[x] != transparent_mask_pixel ? mask[x] : base[x];
                }
            }
        }
    }
}

void fill_clear_pixels(no::surface& sheet, const tile_atlas_layout& layout) {
    const int size{ layout.cell };
    const int width{ sheet.width() };
    const int columns{ std::min(layout.columns, width / size) };
    const int rows{ std::min(layout.rows, sheet.height() / size) };
    uint32_t* pixels{ sheet.data() };
    // The top byte is read as alpha: a pixel with alpha 0 is clear whatever its colour.
    const auto is_clear = [](uint32_t pixel) { return (pixel & 0xFF000000u) == 0; };
    // The mask rows read as the first generated row that uses them.
    for (int mask{ 1 }; mask <= 6 && mask < rows; mask++) {
        const auto* use = std::find_if(std::begin(generated_rows), std::end(generated_rows),
                                       [mask](const generated_row& row) { return row.mask == mask; });
        if (use == std::end(generated_rows) || use->base >= columns) {
            continue;
        }
        for (int y{ 0 }; y < size; y++) {
            const uint32_t* base{ pixels + y * width + use->base * size };
            uint32_t* target{ pixels + (mask * size + y) * width };
            for (int x{ 0 }; x < columns * size; x++) {
                if (is_clear(target[x])) {
                    // The modulo repeats the one base tile under every column: with cells of 32, x
                    // = 70 reads pixel 6 of the tile.
                    target[x] = base[x % size];
                }
            }
        }
    }
    // Whatever is still clear repeats the cell above it (row 0: the cell to its left), so an empty
    // cell takes after its neighbours, top to bottom.
    for (int row{ 0 }; row < rows; row++) {
        for (int column{ 0 }; column < columns; column++) {
            // The first cell has no neighbour to copy from, so its clear pixels stay.
            if (row == 0 && column == 0) {
                continue;
            }
            // Distance in pixels to the same spot one cell left or one cell up. The source cell
            // has been visited already, so a run of empty cells passes the same content along.
            const int offset{ row == 0 ? -size : -size * width };
            for (int y{ 0 }; y < size; y++) {
                uint32_t* target{ pixels + (row * size + y) * width + column * size };
                for (int x{ 0 }; x < size; x++) {
                    if (is_clear(target[x])) {
                        target[x] = target[x + offset];
                    }
                }
            }
        }
    }
}

no::surface pad_tile_atlas(const no::surface& sheet, tile_atlas_layout& layout) {
    const int size{ layout.cell };
    const int margin{ layout.margin };
    const int stride{ layout.stride() };
    const int columns{ sheet.width() / size };
    const int rows{ sheet.height() / size };
    // Each whole cell gains a margin on both sides: a sheet 320 wide with cells of 32 and margin 4
    // has 10 columns and becomes 400, which is 10 strides of 40.
    layout.width = sheet.width() + columns * 2 * margin;
    layout.height = sheet.height() + rows * 2 * margin;
    no::surface atlas{ layout.width, layout.height, sheet.format() };
    const uint32_t* source{ sheet.data() };
    uint32_t* target{ atlas.data() };
    const int source_width{ sheet.width() };
    const int target_width{ layout.width };
    for (int row{ 0 }; row < rows; row++) {
        for (int column{ 0 }; column < columns; column++) {
            const int left{ column * stride };
            const int top{ row * stride };
            // Each padded row copies the nearest row of the cell, clamped: the margins repeat edges
            // and the corner squares take the corner pixels.
            for (int y{ 0 }; y < stride; y++) {
                // With cells of 32 and margin 4, y from 0 to 4 reads row 0, y = 20 reads row 16
                // and y from 35 to 39 reads row 31.
                const int cell_y{ std::clamp(y - margin, 0, size - 1) };
                const uint32_t* cell_row{ source + (row * size + cell_y) * source_width + column * size };
                uint32_t* out{ target + (top + y) * target_width + left };
                std::fill(out, out + margin, cell_row[0]);
                std::copy(cell_row, cell_row + size, out + margin);
                std::fill(out + margin + size, out + stride, cell_row[size - 1]);
            }
        }
    }
    return atlas;
}

// Padding comes last so that the margins repeat the finished edges. The caller's sheet is changed
// and layout receives the atlas size.
no::surface build_tile_atlas(no::surface& sheet, tile_atlas_layout& layout) {
    generate_mask_rows(sheet, layout);
    fill_clear_pixels(sheet, layout);
    return pad_tile_atlas(sheet, layout);
}
