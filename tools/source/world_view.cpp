// Renders the world "main" from the asset folder in perspective on the processor, to judge the
// world from a player's height before (and apart from) the game's renderer: terrain textured with
// the tile sheet as the terrain renderer lays it, lit by the corner normals, the lake's surface,
// the sky, and the objects as plain low-poly stand-ins (their footprints, not their models).
// Usage: world_view ASSET_FOLDER OUTPUT.png [overview|village|lake|camp|ridge]

#include "content/definitions.hpp"
#include "content/world.hpp"
#include "game/definitions.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"
#include "no/io_stream.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------- vectors

struct vec3 {
    float x, y, z;
};

vec3 operator+(vec3 a, vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
vec3 operator-(vec3 a, vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
vec3 operator*(vec3 a, float s) { return { a.x * s, a.y * s, a.z * s }; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
// A zero vector comes back unchanged instead of being divided by zero, so degenerate triangles and
// directions do not spread NaN through the shading.
vec3 normalize(vec3 a) {
    const float length{ std::sqrt(dot(a, a)) };
    return length > 0.0f ? a * (1.0f / length) : a;
}

constexpr int view_width{ 1280 };
constexpr int view_height{ 720 };
// Points from the ground toward the light, at unit length so that a dot product with a unit normal
// is the cosine of the angle. For flat ground that is about 0.81.
const vec3 sun{ normalize({ -0.45f, 0.8f, -0.35f }) };

// ----------------------------------------------------------------------------------- camera

struct camera {
    vec3 eye;
    vec3 forward, right, up;
    float focal;

    // Builds an orthonormal basis from the view direction and world up. The direction must not be
    // straight up or down, because the cross product would then be zero and leave right and up
    // empty. The field of view is vertical: 60 degrees gives a focal length of 360 / tan(30°),
    // about 624 pixels.
    camera(vec3 from, vec3 to, float fov_degrees) : eye{ from } {
        forward = normalize(to - from);
        right = normalize(cross(forward, { 0, 1, 0 }));
        up = cross(right, forward);
        focal = (view_height * 0.5f) / std::tan(fov_degrees * 0.5f * 3.14159265f / 180.0f);
    }

    // Screen x, y and the depth along the view; depth <= near means behind the camera.
    vec3 project(vec3 p) const {
        // The offset from the eye is measured along the three axes, then scaled by focal / depth.
        // Screen y grows downward, hence the minus sign. The depth is not checked here, so callers
        // must test z before they use x and y.
        const vec3 d{ p - eye };
        const float depth{ dot(d, forward) };
        return { view_width * 0.5f + dot(d, right) * focal / depth, view_height * 0.5f - dot(d, up) * focal / depth, depth };
    }
};

// --------------------------------------------------------------------------------- raster

struct color {
    float r, g, b;
};

color mix(color a, color b, float t) {
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// Red goes into the lowest byte and alpha is always 255. Channels are clamped first, so light
// above 1 saturates instead of spilling into the next byte; adding 0.5 rounds, so 0.5 becomes 128.
uint32_t pack(color c) {
    const auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | 0xFF000000u;
}

color unpack(uint32_t p) {
    return { (p & 0xFF) / 255.0f, (p >> 8 & 0xFF) / 255.0f, (p >> 16 & 0xFF) / 255.0f };
}

// A vertex as the raster sees it: world position (for texturing and fog), normal, flat colour.
struct vertex {
    vec3 position;
    vec3 normal;
};

// A software rasteriser with a colour and a depth buffer, both row by row from the top left. It
// keeps a reference to the camera, which must outlive it.
class raster {
public:
    // Depth starts far beyond anything in the world, so the first surface to cover a pixel passes
    // the depth test.
    explicit raster(const camera& view) : view{ view }, pixels(view_width * view_height), depth(view_width * view_height, 1e30f) {}

    // shade(world position, normal) gives the colour of a covered pixel; alpha blends over what
    // is there (water) without writing depth.
    template<typename Shade>
    void triangle(const vertex& a, const vertex& b, const vertex& c, Shade&& shade, float alpha = 1.0f) {
        const vec3 pa{ view.project(a.position) };
        const vec3 pb{ view.project(b.position) };
        const vec3 pc{ view.project(c.position) };
        constexpr float near{ 0.3f };
        if (pa.z < near || pb.z < near || pc.z < near) {
            return; // the stand-ins are small; a triangle through the near plane is dropped
        }
        // Twice the signed screen area. The sign depends on the winding, and the weights below are
        // divided by it, so triangles of either winding are filled and no back faces are culled.
        const float area{ (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x) };
        // A triangle seen edge-on covers no pixels, and dividing by its area would blow up the
        // weights.
        if (std::abs(area) < 1e-6f) {
            return;
        }
        // The bounding box is cut to the screen, which keeps the buffer index in range. For a
        // triangle wholly off screen the start passes the end and the loops do not run.
        const int x0{ std::max(0, static_cast<int>(std::floor(std::min({ pa.x, pb.x, pc.x })))) };
        const int x1{ std::min(view_width - 1, static_cast<int>(std::ceil(std::max({ pa.x, pb.x, pc.x })))) };
        const int y0{ std::max(0, static_cast<int>(std::floor(std::min({ pa.y, pb.y, pc.y })))) };
        const int y1{ std::min(view_height - 1, static_cast<int>(std::ceil(std::max({ pa.y, pb.y, pc.y })))) };
        for (int y{ y0 }; y <= y1; y++) {
            for (int x{ x0 }; x <= x1; x++) {
                const float px{ x + 0.5f };
                const float py{ y + 0.5f };
                // Each weight is the area of the triangle formed by the pixel centre and the edge
                // opposite that corner, as a share of the whole. A negative weight puts the centre
                // outside.
                float wa{ ((pb.x - px) * (pc.y - py) - (pb.y - py) * (pc.x - px)) / area };
                float wb{ ((pc.x - px) * (pa.y - py) - (pc.y - py) * (pa.x - px)) / area };
                float wc{ 1.0f - wa - wb };
                if (wa < 0 || wb < 0 || wc < 0) {
                    continue;
                }
                // Perspective-correct weights.
                wa /= pa.z;
                wb /= pb.z;
                wc /= pc.z;
                // The weights were divided by depth because 1 / depth, not depth, varies linearly
                // across the screen. Halfway between corners at depths 2 and 6, the sum is 0.25 +
                // 0.083 = 0.333, so the depth is 3 rather than 4, and the nearer corner gets
                // weight 0.75.
                const float inverse{ 1.0f / (wa + wb + wc) };
                const float z{ inverse };
                const int index{ y * view_width + x };
                // Testing before shading saves the shade call for hidden pixels. At equal depth
                // the surface drawn first stays.
                if (z >= depth[index]) {
                    continue;
                }
                wa *= inverse;
                wb *= inverse;
                wc *= inverse;
                const vec3 position{ a.position * wa + b.position * wb + c.position * wc };
                const vec3 normal{ normalize(a.normal * wa + b.normal * wb + c.normal * wc) };
                color shaded{ shade(position, normal) };
                // Haze with distance, as the sky's horizon.
                shaded = mix(shaded, { 0.80f, 0.86f, 0.91f }, std::clamp((z - 40.0f) / 160.0f, 0.0f, 0.75f));
                // Translucent surfaces are tested against the depth buffer but leave it as it was,
                // so they must be drawn after everything opaque that may lie behind them.
                if (alpha < 1.0f) {
                    pixels[index] = mix(pixels[index], shaded, alpha);
                } else {
                    pixels[index] = shaded;
                    depth[index] = z;
                }
            }
        }
    }

    const camera& view;
    std::vector<color> pixels;
    std::vector<float> depth;
};

// ---------------------------------------------------------------------------------- world

constexpr int world_tiles{ content::world_tiles };

// Joins the world's chunks into one tile array, indexed y * world_tiles + x, so that heights and
// normals can be read across chunk borders. The water quads of all chunks are gathered in one
// list.
class world_map {
public:
    explicit world_map(const std::string& name) : tiles(world_tiles * world_tiles) {
        for (int cy{ 0 }; cy < content::world_chunks; cy++) {
            for (int cx{ 0 }; cx < content::world_chunks; cx++) {
                auto chunk = std::make_unique<world_chunk>();
                const std::string bytes{ no::read_file(no::asset_path(chunk_file_name(name, cx, cy))) };
                // When nothing is read for a chunk, it stays default-constructed and its tiles are
                // copied like any other.
                if (!bytes.empty()) {
                    no::io_stream stream;
                    stream.write_raw(bytes.data(), bytes.size());
                    read_chunk(stream, *chunk);
                }
                for (int y{ 0 }; y < chunk_size; y++) {
                    for (int x{ 0 }; x < chunk_size; x++) {
                        // Chunk coordinates become world coordinates: column x of chunk cx lands
                        // at cx * chunk_size + x. This stays in bounds only while world_chunks *
                        // chunk_size does not exceed world_tiles.
                        tiles[(cy * chunk_size + y) * world_tiles + cx * chunk_size + x] = chunk->tiles[y * chunk_size + x];
                    }
                }
                for (const auto& quad : chunk->quads) {
                    quads.push_back(quad);
                }
            }
        }
    }

    // Outside the world a default tile is returned, so neighbour lookups at the border need no
    // checks of their own.
    world_tile get(int x, int y) const {
        return x >= 0 && y >= 0 && x < world_tiles && y < world_tiles ? tiles[y * world_tiles + x] : world_tile{};
    }

    float height(int x, int y) const { return get(x, y).height; }

    // The terrain renderer's corner normal.
    vec3 normal_at(int x, int y, int corner) const {
        // The corner itself is at (px + 1, py), so px starts one tile to its left. Corners run 0
        // to 3 around the tile from (x, y) through (x + 1, y) and (x + 1, y + 1) to (x, y + 1),
        // the same order as the vertices in draw_terrain.
        int px{ x - 1 }, py{ y };
        switch (corner) {
        case 1: px = x; py = y; break;
        case 2: px = x; py = y + 1; break;
        case 3: px = x - 1; py = y + 1; break;
        default: break;
        }
        const float gx{ height(px, py) - height(px + 2, py) };
        const float gz{ height(px + 1, py + 1) - height(px + 1, py - 1) };
        // The constant 1.5 keeps the vector from being zero and sets how strongly slopes tilt it;
        // level ground gives exactly (0, 1, 0).
        return normalize({ gx, 1.5f, gz });
    }

    std::vector<chunk_quad> quads;

private:
    std::vector<world_tile> tiles;
};

// The tile atlas as the client builds it: rows 7-18 are uniform tiles with a mask laid over.
class atlas {
public:
    explicit atlas(no::surface sheet) : sheet{ std::move(sheet) } {}

    // Takes u and v from 0 to 1 within one 52 pixel cell. The clamp keeps a coordinate of 1, or a
    // slight overshoot from interpolation, from reading the neighbouring cell.
    color texel(atlas_cell cell, float u, float v) const {
        const int x{ std::clamp(static_cast<int>(u * 52.0f), 0, 51) };
        const int y{ std::clamp(static_cast<int>(v * 52.0f), 0, 51) };
        if (cell.y < 7) {
            return unpack(at(cell.x * 52 + x, cell.y * 52 + y));
        }
        // Each pair holds the column of the base tile in row 0 and the row of the mask. Cell row
        // 9, for example, uses entry 2, { 0, 3 }: the mask comes from row 3 and the base tile from
        // column 0.
        static constexpr int generated[12][2]{ { 1, 1 }, { 1, 2 }, { 0, 3 }, { 0, 4 }, { 1, 3 }, { 1, 4 },
                                               { 0, 5 }, { 0, 6 }, { 1, 5 }, { 1, 6 }, { 2, 5 }, { 2, 6 } };
        const auto& row = generated[std::clamp(cell.y - 7, 0, 11)];
        const uint32_t mask{ at(cell.x * 52 + x, row[1] * 52 + y) };
        // Fully transparent white marks the holes in the mask, where the base tile shows through.
        // Any other mask pixel is used as the colour itself, without blending.
        return unpack(mask != 0x00FFFFFFu ? mask : at(row[0] * 52 + x, y));
    }

private:
    no::surface sheet;
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= sheet.width() || y >= sheet.height()) {
            return 0;
        }
        return sheet.data()[y * sheet.width() + x];
    }
};

// --------------------------------------------------------------------------- the stand-ins

struct part {
    std::vector<vec3> points; // triangles, model space: y up, front toward +z
    color tint;
};

// Corners 0 to 3 lie on the low z side and 4 to 7 repeat them on the high z side. Each of the six
// faces is split into two triangles, which adds 36 points.
void add_box(part& shape, vec3 low, vec3 high) {
    const vec3 c[8]{ { low.x, low.y, low.z }, { high.x, low.y, low.z }, { high.x, high.y, low.z }, { low.x, high.y, low.z },
                     { low.x, low.y, high.z }, { high.x, low.y, high.z }, { high.x, high.y, high.z }, { low.x, high.y, high.z } };
    const int faces[6][4]{ { 0, 1, 2, 3 }, { 5, 4, 7, 6 }, { 4, 0, 3, 7 }, { 1, 5, 6, 2 }, { 3, 2, 6, 7 }, { 4, 5, 1, 0 } };
    for (const auto& f : faces) {
        shape.points.insert(shape.points.end(), { c[f[0]], c[f[1]], c[f[2]], c[f[0]], c[f[2]], c[f[3]] });
    }
}

// A cone or a pyramid: sides around the axis, from a base ring to a tip.
void add_cone(part& shape, float base_y, float radius, float tip_y, int sides) {
    for (int i{ 0 }; i < sides; i++) {
        const float a0{ i * 6.2831853f / sides };
        const float a1{ (i + 1) * 6.2831853f / sides };
        const vec3 p0{ std::cos(a0) * radius, base_y, std::sin(a0) * radius };
        const vec3 p1{ std::cos(a1) * radius, base_y, std::sin(a1) * radius };
        shape.points.insert(shape.points.end(), { p0, p1, { 0, tip_y, 0 } });
        shape.points.insert(shape.points.end(), { p1, p0, { 0, base_y, 0 } });
    }
}

// A faceted ball (two cones back to back), the canopy and the boulder.
void add_ball(part& shape, float centre_y, float radius, float height, int sides) {
    add_cone(shape, centre_y, radius, centre_y + height * 0.5f, sides);
    add_cone(shape, centre_y, radius, centre_y - height * 0.5f, sides);
}

// Builds the parts in model space, with the object's position as origin, one tint per part. An id
// without a case gives an empty list, and the object is then not drawn.
std::vector<part> stand_in(int definition_id) {
    using namespace content::object_id;
    std::vector<part> parts;
    // The returned reference points into the vector and is valid only until the next call, since
    // push_back may move the parts.
    const auto make = [&](color tint) -> part& {
        parts.push_back({ {}, tint });
        return parts.back();
    };
    switch (definition_id) {
    case oak_tree:
        add_box(make({ 0.40f, 0.27f, 0.15f }), { -0.12f, 0, -0.12f }, { 0.12f, 1.3f, 0.12f });
        add_ball(make({ 0.22f, 0.45f, 0.15f }), 2.0f, 1.1f, 1.9f, 7);
        break;
    case pine_tree:
        add_box(make({ 0.35f, 0.22f, 0.12f }), { -0.1f, 0, -0.1f }, { 0.1f, 0.8f, 0.1f });
        add_cone(make({ 0.12f, 0.32f, 0.18f }), 0.6f, 0.9f, 2.6f, 6);
        add_cone(make({ 0.14f, 0.36f, 0.20f }), 1.7f, 0.65f, 3.4f, 6);
        break;
    case rock: add_ball(make({ 0.50f, 0.50f, 0.52f }), 0.15f, 0.45f, 0.8f, 5); break;
    case bush: add_ball(make({ 0.25f, 0.48f, 0.18f }), 0.3f, 0.45f, 0.6f, 6); break;
    case house: {
        add_box(make({ 0.85f, 0.78f, 0.62f }), { -1.3f, 0, -1.3f }, { 1.3f, 1.8f, 1.3f });
        // This reference must not be used after the door's make call below, so the roof is filled
        // completely first.
        part& roof{ make({ 0.60f, 0.25f, 0.18f }) };
        const vec3 a{ -1.5f, 1.8f, -1.5f }, b{ 1.5f, 1.8f, -1.5f }, c{ 1.5f, 1.8f, 1.5f }, d{ -1.5f, 1.8f, 1.5f };
        const vec3 ridge0{ -1.5f, 3.0f, 0 }, ridge1{ 1.5f, 3.0f, 0 };
        roof.points.insert(roof.points.end(), { a, ridge0, ridge1, a, ridge1, b, d, c, ridge1, d, ridge1, ridge0, a, d, ridge0, b, ridge1, c });
        add_box(make({ 0.40f, 0.26f, 0.14f }), { -0.3f, 0, 1.29f }, { 0.3f, 1.1f, 1.33f }); // the door, in front
        break;
    }
    case market_stall:
        add_box(make({ 0.55f, 0.38f, 0.2f }), { -0.95f, 0, -0.4f }, { 0.95f, 0.9f, 0.4f });
        add_box(make({ 0.85f, 0.25f, 0.2f }), { -1.0f, 1.6f, -0.5f }, { 1.0f, 1.7f, 0.55f });
        add_box(make({ 0.45f, 0.3f, 0.15f }), { -0.95f, 0.9f, -0.45f }, { -0.85f, 1.6f, -0.35f });
        add_box(make({ 0.45f, 0.3f, 0.15f }), { 0.85f, 0.9f, -0.45f }, { 0.95f, 1.6f, -0.35f });
        break;
    case tent: add_cone(make({ 0.55f, 0.5f, 0.3f }), 0, 1.1f, 1.6f, 4); break;
    case campfire:
        add_ball(make({ 0.4f, 0.4f, 0.4f }), 0.05f, 0.4f, 0.15f, 8);
        add_cone(make({ 1.0f, 0.55f, 0.1f }), 0.05f, 0.25f, 0.7f, 5);
        break;
    case well:
        add_box(make({ 0.55f, 0.55f, 0.58f }), { -0.45f, 0, -0.45f }, { 0.45f, 0.7f, 0.45f });
        add_cone(make({ 0.5f, 0.3f, 0.15f }), 1.4f, 0.6f, 1.9f, 4);
        break;
    case signpost:
        add_box(make({ 0.4f, 0.26f, 0.12f }), { -0.06f, 0, -0.06f }, { 0.06f, 1.6f, 0.06f });
        add_box(make({ 0.7f, 0.55f, 0.32f }), { -0.5f, 1.2f, -0.04f }, { 0.5f, 1.5f, 0.04f });
        break;
    case fence:
        add_box(make({ 0.5f, 0.34f, 0.18f }), { -0.5f, 0.25f, -0.04f }, { 0.5f, 0.35f, 0.04f });
        add_box(make({ 0.5f, 0.34f, 0.18f }), { -0.5f, 0.55f, -0.04f }, { 0.5f, 0.65f, 0.04f });
        add_box(make({ 0.45f, 0.3f, 0.15f }), { -0.5f, 0, -0.06f }, { -0.38f, 0.8f, 0.06f });
        break;
    case villager: add_box(make({ 0.75f, 0.6f, 0.45f }), { -0.2f, 0, -0.15f }, { 0.2f, 1.8f, 0.15f }); break;
    case fisherman_oswin: add_box(make({ 0.3f, 0.5f, 0.6f }), { -0.2f, 0, -0.15f }, { 0.2f, 1.8f, 0.15f }); break;
    case guard: add_box(make({ 0.3f, 0.35f, 0.7f }), { -0.2f, 0, -0.15f }, { 0.2f, 1.8f, 0.15f }); break;
    case goblin: add_box(make({ 0.35f, 0.6f, 0.2f }), { -0.2f, 0, -0.15f }, { 0.2f, 1.2f, 0.15f }); break;
    default: break;
    }
    return parts;
}

// ---------------------------------------------------------------------------------- drawing

void draw_sky(raster& target, const camera& view, const no::surface& sky) {
    for (int y{ 0 }; y < view_height; y++) {
        for (int x{ 0 }; x < view_width; x++) {
            // The reverse of camera::project: the ray through the pixel's centre, with the focal
            // length as the distance to the image plane.
            const vec3 d{ normalize(view.forward * view.focal + view.right * (x + 0.5f - view_width * 0.5f) - view.up * (y + 0.5f - view_height * 0.5f)) };
            // The cube face the direction meets, and the cell of the cross it maps to.
            const float ax{ std::abs(d.x) }, ay{ std::abs(d.y) }, az{ std::abs(d.z) };
            float s{ 0 }, t{ 0 };
            int column{ 1 }, row{ 1 };
            // The largest component decides the face. The image is a cross four faces wide and
            // three high: up and down sit in column 1, and the middle row holds -x, -z, +x and +z
            // from left to right.
            if (ay >= ax && ay >= az) {
                row = d.y > 0 ? 0 : 2;
                s = d.x / ay * 0.5f + 0.5f;
                t = d.y > 0 ? 0.5f - d.z / ay * 0.5f : d.z / ay * 0.5f + 0.5f;
            } else if (ax >= az) {
                column = d.x < 0 ? 0 : 2;
                s = d.x < 0 ? 0.5f - d.z / ax * 0.5f : d.z / ax * 0.5f + 0.5f;
                t = 0.5f - d.y / ax * 0.5f;
            } else {
                column = d.z < 0 ? 1 : 3;
                s = d.z < 0 ? d.x / az * 0.5f + 0.5f : 0.5f - d.x / az * 0.5f;
                t = 0.5f - d.y / az * 0.5f;
            }
            // Looking straight along -z gives column 1, row 1 and s = t = 0.5. In an image 1024
            // pixels wide a face is 256, so the pixel read is (384, 384).
            const int face{ sky.width() / 4 };
            const int px{ std::clamp(column * face + static_cast<int>(s * face), 0, sky.width() - 1) };
            const int py{ std::clamp(row * face + static_cast<int>(t * face), 0, sky.height() - 1) };
            // Only the colour is written. The depth keeps its far start value, so all later
            // geometry can cover the sky.
            target.pixels[y * view_width + x] = unpack(sky.data()[py * sky.width() + px]);
        }
    }
}

// Draws the tiles in a square around the eye, two triangles for each. Heights belong to tile
// corners, so the last row and column are left out: they have no further neighbour to supply their
// far corners.
void draw_terrain(raster& target, const world_map& world, const atlas& tiles, const camera& view) {
    const chunk_grid patterns;
    const int cx{ static_cast<int>(view.eye.x) };
    const int cz{ static_cast<int>(view.eye.z) };
    constexpr int reach{ 110 };
    for (int y{ std::max(0, cz - reach) }; y < std::min(world_tiles - 1, cz + reach); y++) {
        for (int x{ std::max(0, cx - reach) }; x < std::min(world_tiles - 1, cx + reach); x++) {
            const world_tile t{ world.get(x, y) };
            const atlas_cell cell{ patterns.corner_pattern(corner_pattern_key(t)) };
            const vertex v[4]{ { { float(x), world.height(x, y), float(y) }, world.normal_at(x, y, 0) },
                               { { float(x + 1), world.height(x + 1, y), float(y) }, world.normal_at(x, y, 1) },
                               { { float(x + 1), world.height(x + 1, y + 1), float(y + 1) }, world.normal_at(x, y, 2) },
                               { { float(x), world.height(x, y + 1), float(y + 1) }, world.normal_at(x, y, 3) } };
            const auto shade = [&](vec3 p, vec3 n) {
                // A tile is one unit wide, so subtracting its origin from the world position gives
                // texture coordinates from 0 to 1.
                const color texel{ tiles.texel(cell, p.x - x, p.z - y) };
                // Ground turned away from the sun keeps 0.45 of its colour. Level ground gets
                // about 0.45 + 0.7 * 0.81 = 1.02, close to the texture's own brightness.
                const float light{ 0.45f + 0.7f * std::max(0.0f, dot(n, sun)) };
                return color{ texel.r * light, texel.g * light, texel.b * light };
            };
            target.triangle(v[0], v[1], v[2], shade);
            target.triangle(v[0], v[2], v[3], shade);
        }
    }
}

void draw_water(raster& target, const world_map& world) {
    for (const auto& quad : world.quads) {
        const float x0{ quad.x + 0.5f }, z0{ quad.z + 0.5f };
        const float x1{ x0 + quad.scale_x + 0.5f }, z1{ z0 + quad.scale_z + 0.5f };
        const vec3 up{ 0, 1, 0 };
        const vertex a{ { x0, quad.height, z0 }, up }, b{ { x1, quad.height, z0 }, up }, c{ { x1, quad.height, z1 }, up }, d{ { x0, quad.height, z1 }, up };
        const auto shade = [](vec3 p, vec3) {
            // The ripple depends only on world position, so the two triangles of a quad meet
            // without a visible step. It shifts each channel by at most 0.04.
            const float ripple{ 0.04f * std::sin(p.x * 2.1f + p.z * 0.7f) * std::sin(p.z * 1.7f) };
            return color{ 0.22f + ripple, 0.45f + ripple, 0.65f + ripple };
        };
        // At 0.75 opacity a quarter of the colour already in the picture shows through, so the
        // lake bed must have been drawn before.
        target.triangle(a, b, c, shade, 0.75f);
        target.triangle(a, c, d, shade, 0.75f);
    }
}

void draw_objects(raster& target, const std::vector<game_object>& objects, const world_map& world, const camera& view) {
    for (const auto& object : objects) {
        if (object.instance_id == -1) {
            continue;
        }
        const vec3 position{ object.position.x, object.position.y, object.position.z };
        // Squared lengths are compared, which avoids a square root for each object. The limit
        // matches the reach of the terrain.
        if (dot(position - view.eye, position - view.eye) > 110.0f * 110.0f) {
            continue;
        }
        vec3 base{ position };
        // Characters take the mean of their tile's four corner heights: corners at 4, 4, 6 and 6
        // put them at 5. Other objects keep the height stored in their position.
        if (object.definition().type == character_object_type) {
            const auto tile = object.tile();
            base.y = (world.height(tile.x, tile.y) + world.height(tile.x + 1, tile.y) + world.height(tile.x, tile.y + 1) +
                      world.height(tile.x + 1, tile.y + 1)) * 0.25f; // characters stand on their tile's ground height
        }
        const float radians{ object.rotation.y * 3.14159265f / 180.0f };
        const float c{ std::cos(radians) }, s{ std::sin(radians) };
        for (const part& shape : stand_in(object.definition_id)) {
            for (std::size_t i{ 0 }; i + 2 < shape.points.size(); i += 3) {
                vec3 p[3];
                for (int k{ 0 }; k < 3; k++) {
                    const vec3 m{ shape.points[i + k] };
                    // Rotation about the vertical axis, in degrees. At 90 the model's front, +z,
                    // turns to face +x.
                    p[k] = base + vec3{ m.x * c + m.z * s, m.y, -m.x * s + m.z * c };
                }
                // One normal for the whole triangle gives the flat, faceted look. The shapes do
                // not keep a consistent winding, so the light uses the absolute value of the
                // cosine, and a face is lit alike whichever way its normal points.
                const vec3 n{ normalize(cross(p[1] - p[0], p[2] - p[0])) };
                const float light{ 0.5f + 0.6f * std::abs(dot(n, sun)) };
                const color tint{ shape.tint.r * light, shape.tint.g * light, shape.tint.b * light };
                target.triangle({ p[0], n }, { p[1], n }, { p[2], n }, [tint](vec3, vec3) { return tint; });
            }
        }
    }
}

struct view_preset {
    const char* name;
    vec3 from, to;
    float fov;
};

// The first entry is the view used when none is named on the command line, so the order matters.
// Positions are in world units, one per tile, with y up.
const view_preset presets[]{
    { "overview", { 70, 38, 140 }, { 125, 6, 80 }, 60 },
    { "village", { 100.5f, 13.5f, 111.5f }, { 100.5f, 6.5f, 100.5f }, 60 },
    { "lake", { 131, 9.5f, 104 }, { 160, 4, 94 }, 60 },
    { "camp", { 64, 12, 172 }, { 52, 6, 161 }, 60 },
    { "ridge", { 150, 12, 96 }, { 195, 14, 35 }, 60 },
};

}

int main(int argc, char** argv) {
    // Exit code 2 stands for wrong usage or an unknown view, and 1 for a picture that could not be
    // saved.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ASSET_FOLDER OUTPUT.png [overview|village|lake|camp|ridge]\n", argv[0]);
        return 2;
    }
    const view_preset* preset{ &presets[0] };
    if (argc == 4) {
        preset = nullptr;
        for (const auto& candidate : presets) {
            if (std::strcmp(candidate.name, argv[3]) == 0) {
                preset = &candidate;
            }
        }
        if (!preset) {
            std::fprintf(stderr, "unknown view %s\n", argv[3]);
            return 2;
        }
    }
    // This has to come before the loading below, which builds its paths with no::asset_path.
    no::set_asset_path(argv[1]);
    load_game_definitions();
    world_state state;
    state.name = "main";
    state.objects.load();
    const world_map world{ state.name };
    const atlas tiles{ no::load_png(no::asset_path("textures/tiles.png")) };
    const no::surface sky{ no::load_png(no::asset_path("textures/skybox.png")) };
    const camera view{ preset->from, preset->to, preset->fov };
    raster target{ view };
    // The order matters. The sky overwrites every pixel without a depth test, so it goes first.
    // Terrain and objects sort themselves out through the depth buffer. Water blends over them
    // without writing depth, so it goes last; an object drawn after it would cover it even when
    // below the surface.
    draw_sky(target, view, sky);
    draw_terrain(target, world, tiles, view);
    draw_objects(target, state.objects.objects, world, view);
    draw_water(target, world);
    no::surface image{ view_width, view_height, no::pixel_format::rgba, 0 };
    // Colours stay in floating point until here, so blending and haze are not rounded at each
    // step.
    for (int i{ 0 }; i < view_width * view_height; i++) {
        image.set(i, pack(target.pixels[i]));
    }
    return no::save_png(image, argv[2]) ? 0 : 1;
}
