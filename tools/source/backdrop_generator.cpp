// Paints the backdrop of the updater and login screens (sprites/backdrop.png, 1920 x 1080): a dusk
// landscape of ridges fading into haze under a sky that runs from deep blue to a warm horizon, and
// a lake in the foreground that mirrors the sky. Everything comes from code with a fixed seed, so
// every build writes the same picture and nothing binary is kept in the repository.
// Usage: backdrop_generator OUTPUT.png

#include "no/png.hpp"
#include "no/surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int width{ 1920 };
constexpr int height{ 1080 };
constexpr int horizon{ 700 };   // the lake's shore line
constexpr uint32_t seed{ 1907u };

struct colour {
    float r, g, b;
};

colour mix(colour a, colour b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

uint32_t pack(colour c) {
    const auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    return channel(c.r) | (channel(c.g) << 8) | (channel(c.b) << 16) | (255u << 24);
}

// Value noise on a one-dimensional lattice, smoothly interpolated.
float lattice(int layer, int x) {
    uint32_t h{ static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(layer) * 668265263u + seed };
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

float noise(int layer, float x) {
    const float cell{ std::floor(x) };
    const float t{ x - cell };
    const float smooth{ t * t * (3.0f - 2.0f * t) };
    const int i{ static_cast<int>(cell) };
    return lattice(layer, i) + (lattice(layer, i + 1) - lattice(layer, i)) * smooth;
}

// Fractal noise: octaves of halving weight, 0 .. 1.
float ridge_noise(int layer, float x) {
    float sum{ 0.0f };
    float weight{ 0.5f };
    float total{ 0.0f };
    for (int octave{ 0 }; octave < 6; octave++) {
        sum += noise(layer * 8 + octave, x) * weight;
        total += weight;
        x *= 2.03f;
        weight *= 0.5f;
    }
    return sum / total;
}

const colour sky_top{ 22.0f, 28.0f, 62.0f };
const colour sky_middle{ 92.0f, 70.0f, 118.0f };
const colour sky_horizon{ 236.0f, 150.0f, 92.0f };
const colour haze{ 196.0f, 136.0f, 120.0f };

colour sky(int y) {
    const float t{ static_cast<float>(y) / static_cast<float>(horizon) };
    return t < 0.6f ? mix(sky_top, sky_middle, t / 0.6f) : mix(sky_middle, sky_horizon, (t - 0.6f) / 0.4f);
}

// The ridges from far to near: each has a base line, an amplitude, a feature size and a colour
// that the haze covers the more the farther away it stands.
struct ridge {
    float base;
    float amplitude;
    float feature;
    colour rock;
    float hazed;
};

constexpr std::array<ridge, 4> ridges{ {
    { 560.0f, 190.0f, 520.0f, { 70.0f, 62.0f, 98.0f }, 0.62f },
    { 610.0f, 160.0f, 380.0f, { 52.0f, 44.0f, 76.0f }, 0.42f },
    { 660.0f, 130.0f, 260.0f, { 34.0f, 32.0f, 52.0f }, 0.22f },
    { 700.0f, 90.0f, 170.0f, { 20.0f, 22.0f, 32.0f }, 0.06f },
} };

// The ridges' top lines, one row per ridge, worked out once.
std::array<std::array<float, width>, ridges.size()> ridge_tops;

void trace_ridges() {
    for (std::size_t index{ 0 }; index < ridges.size(); index++) {
        const ridge& r{ ridges[index] };
        for (int x{ 0 }; x < width; x++) {
            ridge_tops[index][static_cast<std::size_t>(x)] = r.base - r.amplitude * ridge_noise(static_cast<int>(index) + 1, static_cast<float>(x) / r.feature);
        }
    }
}

// The landscape above the shore: sky, sun glow and the nearest ridge that covers the pixel.
colour land(int x, int y) {
    colour c{ sky(y) };
    // A low sun's glow just above the ridges, left of centre.
    const float dx{ (static_cast<float>(x) - 700.0f) / 900.0f };
    const float dy{ (static_cast<float>(y) - 540.0f) / 300.0f };
    c = mix(c, { 255.0f, 196.0f, 130.0f }, 0.55f * std::exp(-(dx * dx + dy * dy) * 3.0f));
    for (std::size_t index{ 0 }; index < ridges.size(); index++) {
        const float top{ ridge_tops[index][static_cast<std::size_t>(x)] };
        if (static_cast<float>(y) >= top) {
            const ridge& r{ ridges[index] };
            // Lit a little on the upper slope, hazier towards the ridge's foot.
            const float depth{ std::clamp((static_cast<float>(y) - top) / 160.0f, 0.0f, 1.0f) };
            const colour rock{ mix(mix(r.rock, haze, 0.12f), r.rock, depth) };
            c = mix(rock, haze, r.hazed + 0.25f * depth * r.hazed);
        }
    }
    return c;
}

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: backdrop_generator OUTPUT.png\n");
        return 2;
    }
    trace_ridges();
    no::surface image{ width, height, no::pixel_format::rgba };
    for (int y{ 0 }; y < horizon; y++) {
        for (int x{ 0 }; x < width; x++) {
            image.set(x, y, pack(land(x, y)));
        }
    }
    // The lake: the landscape mirrored at the shore, darkened with distance from it, broken into
    // ripples that grow towards the viewer.
    for (int y{ horizon }; y < height; y++) {
        const float near{ static_cast<float>(y - horizon) / static_cast<float>(height - horizon) };
        for (int x{ 0 }; x < width; x++) {
            const float ripple{ (noise(40, static_cast<float>(x) / (30.0f + 120.0f * near) + static_cast<float>(y) * 0.7f) - 0.5f) * (4.0f + 40.0f * near) };
            const int mirrored{ std::clamp(2 * horizon - y + static_cast<int>(ripple), 0, horizon - 1) };
            const int sample_x{ std::clamp(x + static_cast<int>(ripple * 0.5f), 0, width - 1) };
            colour c{ land(sample_x, mirrored) };
            c = mix(c, { 14.0f, 18.0f, 34.0f }, 0.35f + 0.45f * near);
            // Streaks of light on the water.
            const float glint{ noise(41, static_cast<float>(x) / 9.0f + static_cast<float>(y) * 1.3f) };
            if (glint > 0.86f) {
                c = mix(c, sky_horizon, (glint - 0.86f) * 2.0f * (1.0f - near));
            }
            image.set(x, y, pack(c));
        }
    }
    // A thin shore line where the water meets the land.
    for (int x{ 0 }; x < width; x++) {
        for (int y{ horizon - 2 }; y < horizon + 1; y++) {
            image.set(x, y, pack({ 16.0f, 16.0f, 24.0f }));
        }
    }
    return no::save_png(image, argv[1]) ? 0 : 1;
}
