#pragma once

// Deterministic noise for the content pipeline: integer hashing only, so the same seed gives the
// same values on every build and every machine that computes floats the same way.

#include <cmath>
#include <cstdint>

namespace content {

inline uint64_t mix64(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

inline uint64_t hash_point(int x, int y, uint32_t seed) {
    return mix64((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y)) ^ mix64(seed));
}

// A value in [0, 1) for a lattice point.
inline float random01(int x, int y, uint32_t seed) {
    return static_cast<float>(hash_point(x, y, seed) >> 40) / static_cast<float>(1 << 24);
}

inline float smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

inline float smoothstep(float edge0, float edge1, float x) {
    float t{ (x - edge0) / (edge1 - edge0) };
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return smooth(t);
}

inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Value noise in [0, 1]; period > 0 wraps the lattice so that the pattern tiles every period units.
inline float value_noise(float x, float y, uint32_t seed, int period = 0) {
    const float fx{ std::floor(x) };
    const float fy{ std::floor(y) };
    int x0{ static_cast<int>(fx) };
    int y0{ static_cast<int>(fy) };
    int x1{ x0 + 1 };
    int y1{ y0 + 1 };
    if (period > 0) {
        x0 = ((x0 % period) + period) % period;
        y0 = ((y0 % period) + period) % period;
        x1 = ((x1 % period) + period) % period;
        y1 = ((y1 % period) + period) % period;
    }
    const float tx{ smooth(x - fx) };
    const float ty{ smooth(y - fy) };
    const float top{ lerp(random01(x0, y0, seed), random01(x1, y0, seed), tx) };
    const float bottom{ lerp(random01(x0, y1, seed), random01(x1, y1, seed), tx) };
    return lerp(top, bottom, ty);
}

// Fractal sum of octaves, normalised to [0, 1]. With a period, every octave tiles at that period
// (scaled with the octave's frequency).
inline float fractal_noise(float x, float y, uint32_t seed, int octaves, int period = 0) {
    float sum{ 0.0f };
    float amplitude{ 1.0f };
    float total{ 0.0f };
    float frequency{ 1.0f };
    for (int octave{ 0 }; octave < octaves; octave++) {
        sum += amplitude * value_noise(x * frequency, y * frequency, seed + static_cast<uint32_t>(octave) * 7919u,
                                       period > 0 ? period * static_cast<int>(frequency) : 0);
        total += amplitude;
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    return sum / total;
}

}
