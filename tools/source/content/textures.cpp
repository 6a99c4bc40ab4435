#include "content/textures.hpp"

#include "content/world.hpp"
#include "noise.hpp"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

constexpr uint32_t texture_seed{ 0x7E57'0002u };

struct color {
    float r, g, b;
};

uint32_t pack(color c, float alpha = 1.0f) {
    const auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(alpha) << 24;
}

color mix(color a, color b, float t) {
    return { lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t) };
}

color scaled(color c, float f) {
    return { c.r * f, c.g * f, c.b * f };
}

// Noise that repeats every cell, so that neighbouring tiles of one type join without a seam.
float cell_noise(int x, int y, float lattice, uint32_t seed, int octaves) {
    const int period{ static_cast<int>(tile_cell / lattice) };
    return fractal_noise(x / lattice, y / lattice, seed, octaves, period);
}

color terrain_pixel(int type, int x, int y) {
    const float mottle{ cell_noise(x, y, 13.0f, texture_seed + type * 17, 3) };
    const float fine{ random01(x, y, texture_seed + 100 + type) };
    switch (type) {
    case terrain::grass: {
        color c{ mix({ 0.30f, 0.50f, 0.18f }, { 0.37f, 0.56f, 0.21f }, mottle) };
        // Blades: short vertical streaks of lighter and darker green.
        const float blade{ random01(x, y / 3, texture_seed + 7) };
        if (blade > 0.86f) {
            c = scaled(c, 1.18f);
        } else if (blade < 0.12f) {
            c = scaled(c, 0.80f);
        }
        if (fine > 0.995f) {
            c = { 0.85f, 0.80f, 0.35f }; // a few flowers
        }
        return scaled(c, 0.94f + 0.12f * fine);
    }
    case terrain::dirt: {
        color c{ mix({ 0.54f, 0.42f, 0.27f }, { 0.61f, 0.48f, 0.31f }, mottle) };
        if (fine > 0.97f) {
            c = { 0.66f, 0.63f, 0.58f }; // pebbles
        } else if (fine < 0.05f) {
            c = scaled(c, 0.78f);
        }
        return scaled(c, 0.95f + 0.1f * random01(x, y, texture_seed + 8));
    }
    case terrain::stone: {
        color c{ mix({ 0.46f, 0.46f, 0.47f }, { 0.56f, 0.55f, 0.53f }, mottle) };
        const float crack{ cell_noise(x, y, 6.5f, texture_seed + 9, 2) };
        if (std::abs(crack - 0.5f) < 0.025f) {
            c = scaled(c, 0.7f);
        }
        return scaled(c, 0.93f + 0.14f * fine);
    }
    default: {
        color c{ mix({ 0.84f, 0.88f, 0.95f }, { 0.97f, 0.98f, 1.0f }, mottle) };
        if (fine > 0.985f) {
            c = { 1.0f, 1.0f, 1.0f };
        }
        return scaled(c, 0.97f + 0.04f * fine);
    }
    }
}

// Mask patterns 1-16: corners of the painted type, as bits (corner i = bit i).
constexpr int pattern_corners[16]{
    0b0111, // A A A B
    0b1011, // A A B A
    0b1001, // A B B A
    0b0110, // B A A B
    0b1000, // B B B A
    0b1100, // B B A A
    0b0100, // B B A B
    0b0101, // B A B A
    0b1101, // A B A A
    0b1110, // B A A A
    0b0110, // B A A B
    0b1001, // A B B A
    0b0010, // B A B B
    0b0011, // A A B B
    0b0001, // A B B B
    0b0101, // A B A B
};

// One mask cell: the corners' weights blended across the tile, pushed about by noise that fades out
// toward the cell's edges (so that neighbouring tiles meet where their shared corners say).
void paint_mask(no::surface& sheet, int column, int row, int type, int pattern) {
    const int corners{ pattern_corners[pattern - 1] };
    const uint32_t seed{ texture_seed + 1000u + static_cast<uint32_t>(type * 64 + pattern) };
    for (int y{ 0 }; y < tile_cell; y++) {
        for (int x{ 0 }; x < tile_cell; x++) {
            const float u{ (x + 0.5f) / tile_cell };
            const float v{ (y + 0.5f) / tile_cell };
            const float weight{ (corners & 1 ? (1 - u) * (1 - v) : 0.0f) + (corners & 2 ? u * (1 - v) : 0.0f) +
                                (corners & 4 ? u * v : 0.0f) + (corners & 8 ? (1 - u) * v : 0.0f) };
            const float edge{ std::min(std::min(u, 1 - u), std::min(v, 1 - v)) };
            const float wobble{ (fractal_noise(x / 15.0f, y / 15.0f, seed, 2) - 0.5f) * 1.1f * smoothstep(0.0f, 0.25f, edge) };
            const float value{ weight + wobble };
            const int px{ column * tile_cell + x };
            const int py{ row * tile_cell + y };
            if (value > 0.5f) {
                color c{ terrain_pixel(type, x, y) };
                if (value < 0.56f) {
                    c = scaled(c, type == terrain::snow ? 0.9f : 0.8f); // a darker rim where the types meet
                }
                sheet.set(px, py, pack(c));
            } else {
                sheet.set(px, py, transparent_mask_pixel);
            }
        }
    }
}

}

int mask_pattern_corners(int pattern) {
    return pattern >= 1 && pattern <= 16 ? pattern_corners[pattern - 1] : 0;
}

no::surface make_tile_sheet() {
    no::surface sheet{ tile_cell * tile_sheet_columns, tile_cell * tile_sheet_rows, no::pixel_format::rgba, 0 };
    for (int type{ 0 }; type < 4; type++) {
        for (int y{ 0 }; y < tile_cell; y++) {
            for (int x{ 0 }; x < tile_cell; x++) {
                sheet.set(type * tile_cell + x, y, pack(terrain_pixel(type, x, y)));
            }
        }
    }
    const int mask_types[3]{ terrain::grass, terrain::stone, terrain::snow };
    for (int kind{ 0 }; kind < 3; kind++) {
        for (int half{ 0 }; half < 2; half++) {
            const int row{ 1 + kind * 2 + half };
            for (int column{ 0 }; column < tile_sheet_columns; column++) {
                if (column < 8) {
                    paint_mask(sheet, column, row, mask_types[kind], half * 8 + column + 1);
                    continue;
                }
                for (int y{ 0 }; y < tile_cell; y++) {
                    for (int x{ 0 }; x < tile_cell; x++) {
                        sheet.set(column * tile_cell + x, row * tile_cell + y, transparent_mask_pixel);
                    }
                }
            }
        }
    }
    return sheet;
}

namespace {

struct direction {
    float x, y, z;
};

color sky_color(direction d) {
    const float length{ std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) };
    const float elevation{ std::asin(d.y / length) }; // radians, 0 at the horizon
    const color zenith{ 0.33f, 0.55f, 0.86f };
    const color horizon{ 0.80f, 0.86f, 0.91f };
    const color ground_haze{ 0.64f, 0.71f, 0.74f };
    if (elevation < 0.0f) {
        return mix(horizon, ground_haze, smoothstep(0.0f, 0.25f, -elevation));
    }
    color sky{ mix(horizon, zenith, std::pow(smoothstep(0.0f, 1.2f, elevation), 0.6f)) };
    if (elevation > 0.02f) {
        // Clouds on a flat layer overhead: the same point of the layer from every face.
        const float cx{ d.x / d.y * 1.4f };
        const float cz{ d.z / d.y * 1.4f };
        const float density{ fractal_noise(cx + 20.0f, cz + 20.0f, texture_seed + 500, 5) };
        const float cover{ smoothstep(0.56f, 0.72f, density) * smoothstep(0.02f, 0.25f, elevation) };
        const float shade{ fractal_noise(cx * 2.0f + 3.0f, cz * 2.0f + 3.0f, texture_seed + 501, 3) };
        const color cloud{ mix({ 0.78f, 0.80f, 0.85f }, { 1.0f, 1.0f, 1.0f }, smoothstep(0.3f, 0.7f, shade)) };
        sky = mix(sky, cloud, cover * 0.92f);
        // The haze lies over the clouds too, thickest at the horizon.
        sky = mix(sky, horizon, smoothstep(0.35f, 0.0f, elevation) * 0.6f);
    }
    return sky;
}

}

no::surface make_skybox() {
    constexpr int face{ skybox_face };
    no::surface sky{ face * 4, face * 3, no::pixel_format::rgba, 0 };
    for (int py{ 0 }; py < face * 3; py++) {
        for (int px{ 0 }; px < face * 4; px++) {
            const int column{ px / face };
            const int row{ py / face };
            // Position inside the cell, 0 to 1, x to the right and y downwards.
            const float s{ (px % face + 0.5f) / face };
            const float t{ (py % face + 0.5f) / face };
            direction d;
            if (row == 1) {
                const float up{ 0.5f - t };
                switch (column) {
                case 0: d = { -0.5f, up, 0.5f - s }; break;  // x = 0: z from 1 (left) to 0
                case 1: d = { s - 0.5f, up, -0.5f }; break;  // z = 0: x from 0 to 1
                case 2: d = { 0.5f, up, s - 0.5f }; break;   // x = 1: z from 0 to 1
                default: d = { 0.5f - s, up, 0.5f }; break;  // z = 1: x from 1 to 0
                }
            } else if (column == 1 && row == 0) {
                d = { s - 0.5f, 0.5f, 0.5f - t }; // top: z = 0 along its lower edge
            } else if (column == 1 && row == 2) {
                d = { s - 0.5f, -0.5f, t - 0.5f }; // bottom: z = 0 along its upper edge
            } else {
                continue;
            }
            sky.set(px, py, pack(sky_color(d)));
        }
    }
    return sky;
}

}
