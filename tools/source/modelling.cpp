/*
 * Builds models out of code: shapes become a list of separate flat-shaded triangles, joints become
 * nodes and bones, and keyed poses become animation channels. Shapes are added through mesh::face,
 * which stamps each corner with the mesh's current placement, paint and mark, so that state must
 * be set before a shape is added. skinned_model and static_model turn the finished triangles into
 * model data, and finish adds bounds and indices. Joint order is shared by nodes, bones and
 * channels, so one index means the same joint throughout. Grain and jitter come from a hash rather
 * than a random source, so repeated runs give the same result.
 */
#include "modelling.hpp"

#include "no/debug.hpp"
#include "no/surface.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace modelling {

namespace {

constexpr float pi{ 3.14159265f };

// Base colours of the palette, 0xRRGGBB, in the order of `colour`.
constexpr uint32_t palette_colours[]{
    0xE8B48A, // skin
    0xC98F68, // skin_shadow
    0x5A3A1E, // hair
    0x3F6FB0, // shirt
    0x2E4F80, // shirt_dark
    0x6B5A3E, // trousers
    0x3B2A1C, // boots
    0x2A1E14, // belt
    0x1A1A22, // eye
    0x6FA83A, // goblin_skin
    0x4C7A26, // goblin_dark
    0x7A5E3A, // goblin_cloth
    0x9A6A3A, // leather
    0x6E4A28, // leather_dark
    0xC08A3E, // bronze
    0xB8BEC6, // iron
    0x7A8088, // iron_dark
    0xA0774A, // wood
    0x6E4F30, // wood_dark
    0x5C4630, // bark
    0x4E9A3C, // leaf
    0x3A7A2E, // leaf_dark
    0x2F6E44, // pine
    0x245634, // pine_dark
    0x8E8E88, // stone
    0x6A6A66, // stone_dark
    0xE6DCC4, // plaster
    0xA8452E, // roof
    0x82321F, // roof_dark
    0x6A4424, // door
    0x9CC8E0, // window
    0x3A78B8, // water
    0xD8C070, // straw
    0xC23A30, // cloth_red
    0xEEE8DA, // cloth_white
    0x5E7A3A, // cloth_green
    0xF29A2A, // fire
    0xFFE27A, // fire_core
    0x3A3430, // ash
    0xE0E0D8, // string
    0xE8C448, // gold
};
// Catches a colour added to just one of the two lists, but not two entries in the wrong order,
// which would simply swap their paint.
static_assert(sizeof palette_colours / sizeof palette_colours[0] == static_cast<std::size_t>(colour::count));

// Used for both width and height, so the square image has room for palette_swatches_per_row
// squared colours.
constexpr int palette_pixels{ palette_swatch_pixels * palette_swatches_per_row };

// A small integer hash for deterministic grain and jitter.
uint32_t hash(uint32_t value) {
    // Unsigned arithmetic wraps by definition, so the result is the same on every platform.
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

// A patch inside the swatch, chosen from the position so that faces show some of the grain.
glm::vec2 swatch_uv(colour paint, glm::vec3 position) {
    const int index{ static_cast<int>(paint) };
    const float x{ static_cast<float>((index % palette_swatches_per_row) * palette_swatch_pixels) };
    const float y{ static_cast<float>((index / palette_swatches_per_row) * palette_swatch_pixels) };
    // The fractional part, also for negative input: -0.25 gives 0.75, so positions on both sides
    // of the origin stay in range.
    auto wave = [](float value) { return value - std::floor(value); };
    // Lands between 1.5 and 6.5 pixels into the swatch, clear of its first pixel, so a face does
    // not pick up the neighbouring colour. With x = 1 and z = 0 the wave is 0.7 and u is 5.
    const float u{ 1.5f + 5.0f * wave(position.x * 1.7f + position.z * 1.3f) };
    const float v{ 1.5f + 5.0f * wave(position.y * 1.9f + position.z * 0.7f) };
    return { (x + u) / palette_pixels, (y + v) / palette_pixels };
}

}

no::surface palette_image() {
    // Starts out opaque white, which is what places without a colour keep.
    no::surface image{ palette_pixels, palette_pixels, no::pixel_format::rgba, 0xFFFFFFFF };
    for (int index{ 0 }; index < static_cast<int>(colour::count); index++) {
        const uint32_t base{ palette_colours[index] };
        const int left{ (index % palette_swatches_per_row) * palette_swatch_pixels };
        const int top{ (index / palette_swatches_per_row) * palette_swatch_pixels };
        for (int y{ 0 }; y < palette_swatch_pixels; y++) {
            for (int x{ 0 }; x < palette_swatch_pixels; x++) {
                // The remainder is 0 to 16, so the grain runs from -8 to 8. The same grain goes to
                // all three channels, which shifts brightness rather than hue. The key is
                // different for each pixel as long as a swatch is at most 64 pixels wide and high.
                const int grain{ static_cast<int>(hash(static_cast<uint32_t>(index * 4096 + y * 64 + x)) % 17) - 8 };
                auto channel = [&](int shift) {
                    // Clamped so that a bright channel cannot spill into its neighbour: 0xFF with
                    // a grain of 5 would be 260 and stays 255.
                    return static_cast<uint32_t>(std::clamp(static_cast<int>((base >> shift) & 0xFF) + grain, 0, 255));
                };
                // rgba in memory: 0xAABBGGRR.
                image.set(left + x, top + y, 0xFF000000u | (channel(0) << 16) | (channel(8) << 8) | channel(16));
            }
        }
    }
    return image;
}

// ---- mesh ------------------------------------------------------------------------------------------

void mesh::face(glm::vec3 a, glm::vec3 b, glm::vec3 c, skin sa, skin sb, skin sc) {
    // Corners are placed before the normal is taken, so the normal is right under rotation and
    // uneven scaling too. A mirroring placement reverses the winding and with it the normal.
    a = glm::vec3{ placement * glm::vec4{ a, 1.0f } };
    b = glm::vec3{ placement * glm::vec4{ b, 1.0f } };
    c = glm::vec3{ placement * glm::vec4{ c, 1.0f } };
    const glm::vec3 cross{ glm::cross(b - a, c - a) };
    const float length{ glm::length(cross) };
    // The length is twice the triangle's area. A triangle without area has no direction to face,
    // and dividing by its length would spoil the normal, so it is left out.
    if (length < 1e-9f) {
        return;
    }
    const glm::vec3 normal{ cross / length };
    // Corners are not shared between triangles, so each keeps its own face's normal and shading
    // stays flat. Three vertices are added at a time, which lets jitter, static_model and finish
    // read the list in threes.
    for (const auto& [position, corner] : { std::pair{ a, sa }, std::pair{ b, sb }, std::pair{ c, sc } }) {
        mesh_vertex vertex;
        vertex.position = position;
        vertex.normal = normal;
        vertex.uv = swatch_uv(paint, position);
        vertex.mark = mark;
        vertex.bones[0] = corner.bone;
        vertex.bones[1] = corner.other;
        // The two weights add up to 1: a corner weight of 0.5 splits the vertex evenly between
        // both bones, while 1 ties it to the first.
        vertex.weights[0] = corner.weight;
        vertex.weights[1] = 1.0f - corner.weight;
        soup.push_back(vertex);
    }
}

void mesh::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const skin rigid{ bone, bone, 1.0f };
    face(a, b, c, rigid, rigid, rigid);
}

// Split along the diagonal from a to c. Corners run counter-clockwise as seen from outside,
// because the normal is the cross product of b - a and c - a.
void mesh::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    triangle(a, b, c);
    triangle(c, d, a);
}

void mesh::box(glm::vec3 center, glm::vec3 size) {
    const glm::vec3 h{ size * 0.5f };
    const glm::vec3 p[8]{
        // Corners 0 to 3 lie on the -z side and 4 to 7 on the +z side. The first quad goes +x and
        // then +y, whose cross product is +z, so it faces outwards; the others follow the same
        // rule.
        center + glm::vec3{ -h.x, -h.y, -h.z }, center + glm::vec3{ h.x, -h.y, -h.z },
        center + glm::vec3{ h.x, h.y, -h.z },   center + glm::vec3{ -h.x, h.y, -h.z },
        center + glm::vec3{ -h.x, -h.y, h.z },  center + glm::vec3{ h.x, -h.y, h.z },
        center + glm::vec3{ h.x, h.y, h.z },    center + glm::vec3{ -h.x, h.y, h.z },
    };
    quad(p[4], p[5], p[6], p[7]); // +z
    quad(p[1], p[0], p[3], p[2]); // -z
    quad(p[5], p[1], p[2], p[6]); // +x
    quad(p[0], p[4], p[7], p[3]); // -x
    quad(p[7], p[6], p[2], p[3]); // +y
    quad(p[0], p[1], p[5], p[4]); // -y
}

namespace {

// Two unit vectors perpendicular to `axis` and to each other.
std::pair<glm::vec3, glm::vec3> frame_around(glm::vec3 axis) {
    // The helper must not be nearly parallel to the axis, or the cross product would shrink
    // towards zero and could not be normalized. `axis` must have unit length for this test and for
    // the second vector to be a unit vector.
    const glm::vec3 helper{ std::abs(axis.y) < 0.9f ? glm::vec3{ 0.0f, 1.0f, 0.0f } : glm::vec3{ 1.0f, 0.0f, 0.0f } };
    const glm::vec3 side{ glm::normalize(glm::cross(helper, axis)) };
    return { side, glm::cross(axis, side) };
}

}

namespace {

// The area of a regular polygon of `sides` in the unit circle, and of the half of a meridian cut
// into `rings` from pole to pole: a part made with fewer divisions is widened by their ratios, so
// that from afar it covers what the finer part covers instead of shrinking inside its outline.
float polygon_area(int sides) {
    return 0.5f * static_cast<float>(sides) * std::sin(2.0f * pi / static_cast<float>(sides));
}

float meridian_area(int rings) {
    return 0.5f * static_cast<float>(rings) * std::sin(pi / static_cast<float>(rings));
}

}

// Scales a count by `detail`, but not below `least` and not above the count asked for. At detail
// 0.5, 12 becomes 6, and 6 becomes 4 when `least` is 4, while a count of 3 stays 3.
int mesh::divisions(int count, int least) const {
    if (detail >= 1.0f) {
        return count;
    }
    return std::min(count, std::max(least, static_cast<int>(std::lround(static_cast<float>(count) * detail))));
}

void mesh::limb(glm::vec3 a, glm::vec3 b, float radius_a, float radius_b, int sides, int parent_bone, caps ends) {
    const int asked{ sides };
    sides = divisions(sides, 4);
    // The square root turns a ratio of areas into one of radii. Going from 8 sides to 4, the areas
    // are 2.83 and 2, so the radii grow by about 1.19. With unchanged sides the factor is 1.
    const float widen{ std::sqrt(polygon_area(asked) / polygon_area(sides)) };
    radius_a *= widen;
    radius_b *= widen;
    const bool cap_start{ ends == caps::both || ends == caps::start };
    // A zero end radius makes a cone, whose tip has no disc to close.
    const bool cap_end{ radius_b > 0.0f && (ends == caps::both || ends == caps::end) };
    // The two ends must differ, since a zero-length axis cannot be normalized.
    const glm::vec3 axis{ glm::normalize(b - a) };
    const auto [side, up] = frame_around(axis);
    // The first ring is shared half and half with the parent bone, so the surface bends at the
    // joint instead of tearing open. If the parent is the bone itself, the whole limb is rigid.
    const skin start{ bone, parent_bone, parent_bone == bone ? 1.0f : 0.5f };
    const skin end{ bone, bone, 1.0f };
    for (int i{ 0 }; i < sides; i++) {
        const float angle0{ 2.0f * pi * static_cast<float>(i) / static_cast<float>(sides) };
        const float angle1{ 2.0f * pi * static_cast<float>(i + 1) / static_cast<float>(sides) };
        const glm::vec3 d0{ side * std::cos(angle0) + up * std::sin(angle0) };
        const glm::vec3 d1{ side * std::cos(angle1) + up * std::sin(angle1) };
        const glm::vec3 a0{ a + d0 * radius_a }, a1{ a + d1 * radius_a };
        const glm::vec3 b0{ b + d0 * radius_b }, b1{ b + d1 * radius_b };
        face(a0, a1, b1, start, start, end);
        // At a cone's tip b0 and b1 are the same point, so the second triangle of this side would
        // have no area.
        if (radius_b > 0.0f) {
            face(b1, b0, a0, end, end, start);
        }
        if (cap_start) {
            // Runs the other way round than the end cap, so that it faces back along the axis, out
            // of the limb.
            face(a, a1, a0, start, start, start);
        }
        if (cap_end) {
            face(b, b0, b1, end, end, end);
        }
    }
}

void mesh::cylinder(glm::vec3 a, glm::vec3 b, float radius_a, float radius_b, int sides, caps ends) {
    // Passing the mesh's own bone as the parent makes both rings follow that bone alone.
    limb(a, b, radius_a, radius_b, sides, bone, ends);
}

void mesh::sphere(glm::vec3 center, glm::vec3 radii, int rings, int segments) {
    const int asked_rings{ rings }, asked_segments{ segments };
    rings = divisions(rings, 4);
    segments = divisions(segments, 5);
    // Widens sideways only. The poles lie on the surface however coarse the sphere is, so the
    // height needs no correction.
    const float widen{ std::sqrt(polygon_area(asked_segments) / polygon_area(segments)) * meridian_area(asked_rings) /
                       meridian_area(rings) };
    radii.x *= widen;
    radii.z *= widen;
    // Ring 0 is the top pole and the last ring the bottom one; on either, all segments fall on the
    // same point.
    auto point = [&](int ring, int segment) {
        const float theta{ pi * static_cast<float>(ring) / static_cast<float>(rings) };
        const float phi{ 2.0f * pi * static_cast<float>(segment) / static_cast<float>(segments) };
        return center + radii * glm::vec3{ std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi) };
    };
    for (int ring{ 0 }; ring < rings; ring++) {
        for (int segment{ 0 }; segment < segments; segment++) {
            const glm::vec3 p00{ point(ring, segment) }, p01{ point(ring, segment + 1) };
            const glm::vec3 p10{ point(ring + 1, segment) }, p11{ point(ring + 1, segment + 1) };
            // Next to a pole one of the two triangles collapses, so it is skipped. A sphere of 6
            // rings and 8 segments therefore has 2 * 8 * 5 = 80 triangles.
            if (ring > 0) {
                triangle(p00, p01, p11);
            }
            if (ring < rings - 1) {
                triangle(p11, p10, p00);
            }
        }
    }
}

// `center` is the middle of the base, not of the body: the ridge runs along x, `height` above it.
void mesh::prism(glm::vec3 center, float length, float width, float height) {
    const float x{ length * 0.5f }, z{ width * 0.5f };
    const glm::vec3 l0{ center + glm::vec3{ -x, 0.0f, -z } }, l1{ center + glm::vec3{ -x, 0.0f, z } };
    const glm::vec3 r0{ center + glm::vec3{ x, 0.0f, -z } }, r1{ center + glm::vec3{ x, 0.0f, z } };
    const glm::vec3 lt{ center + glm::vec3{ -x, height, 0.0f } }, rt{ center + glm::vec3{ x, height, 0.0f } };
    quad(l1, r1, rt, lt);
    quad(r0, l0, lt, rt);
    triangle(l0, l1, lt);
    triangle(r1, r0, rt);
    quad(l0, r0, r1, l1);
}

// Copies the vertices as they are. Their placement, paint and bones were fixed when they were
// added to `other`, so this mesh's current state does not touch them.
void mesh::append(const mesh& other) {
    soup.insert(soup.end(), other.soup.begin(), other.soup.end());
}

const std::vector<mesh_vertex>& mesh::vertices() const {
    return soup;
}

std::vector<mesh_vertex>& mesh::vertices() {
    return soup;
}

void mesh::jitter(float amount, unsigned seed) {
    auto offset = [&](glm::vec3 p, unsigned axis) {
        // Positions are keyed in steps of a thousandth, so corners meant to coincide share a key
        // despite small rounding differences.
        const auto key = static_cast<uint32_t>(std::lround(p.x * 1000.0f) * 73856093 ^ std::lround(p.y * 1000.0f) * 19349663 ^
                                               std::lround(p.z * 1000.0f) * 83492791);
        // The remainder 0 to 999 maps to the range from -1 to just under 1, times `amount`: 750
        // gives half of it. `axis` in the key makes the three directions differ.
        return (static_cast<float>(hash(key ^ (seed * 2654435761u) ^ axis) % 1000) / 500.0f - 1.0f) * amount;
    };
    // Equal positions move equally, so faces stay closed; normals are recomputed per face.
    for (auto& vertex : soup) {
        const glm::vec3 p{ vertex.position };
        // Vertical movement is halved. Texture coordinates are not recomputed, so the grain stays
        // as face chose it from the original position.
        vertex.position += glm::vec3{ offset(p, 1), offset(p, 2) * 0.5f, offset(p, 3) };
    }
    for (std::size_t i{ 0 }; i + 2 < soup.size(); i += 3) {
        const glm::vec3 normal{ glm::normalize(glm::cross(soup[i + 1].position - soup[i].position,
                                                          soup[i + 2].position - soup[i].position)) };
        for (std::size_t k{ 0 }; k < 3; k++) {
            soup[i + k].normal = normal;
        }
    }
}

// ---- skeleton --------------------------------------------------------------------------------------

skeleton::skeleton(std::vector<joint> joints) : list{ std::move(joints) } {}

// Returns the first joint of that name. An unknown name ends the program, so a misspelt joint
// stops the run instead of producing a wrong model.
int skeleton::index(const std::string& name) const {
    for (std::size_t i{ 0 }; i < list.size(); i++) {
        if (list[i].name == name) {
            return static_cast<int>(i);
        }
    }
    CRITICAL("Unknown joint " << name);
    std::abort();
}

glm::vec3 skeleton::position(const std::string& name) const {
    return list[static_cast<std::size_t>(index(name))].position;
}

const std::vector<joint>& skeleton::joints() const {
    return list;
}

// Joint positions are measured from the model's origin, but node transforms from the parent: a
// joint at height 1.4 under a parent at 1.0 gets a translation of 0.4. A joint without a parent is
// measured from the origin.
std::vector<no::model_node> skeleton::nodes() const {
    std::vector<no::model_node> nodes(list.size());
    for (std::size_t i{ 0 }; i < list.size(); i++) {
        nodes[i].name = list[i].name;
        const glm::vec3 parent{ list[i].parent.empty() ? glm::vec3{ 0.0f } : position(list[i].parent) };
        nodes[i].transform = glm::translate(glm::mat4{ 1.0f }, list[i].position - parent);
        if (!list[i].parent.empty()) {
            // All nodes exist before the loop starts, so a parent may come after its children in
            // the list.
            nodes[static_cast<std::size_t>(index(list[i].parent))].children.push_back(static_cast<int>(i));
        }
    }
    return nodes;
}

// Joints have no rotation at rest, so undoing a joint's placement is a plain shift by its negated
// position. That brings a vertex into the joint's own space before the animated transform is
// applied.
std::vector<glm::mat4> skeleton::bone_offsets() const {
    std::vector<glm::mat4> offsets;
    for (const auto& joint : list) {
        offsets.push_back(glm::translate(glm::mat4{ 1.0f }, -joint.position));
    }
    return offsets;
}

std::vector<std::string> skeleton::bone_names() const {
    std::vector<std::string> names;
    for (const auto& joint : list) {
        names.push_back(joint.name);
    }
    return names;
}

// ---- animation -------------------------------------------------------------------------------------

pose& pose::turn(const std::string& joint, glm::vec3 degrees) {
    turns[joint] = degrees;
    return *this;
}

// Turns from `other` replace those of the same joint, while the hips offsets add up. Applying a 30
// degree turn over a 10 degree one gives 30, not 40.
pose& pose::apply(const pose& other) {
    for (const auto& [joint, degrees] : other.turns) {
        turns[joint] = degrees;
    }
    hips_offset += other.hips_offset;
    return *this;
}

no::model_animation make_animation(const skeleton& skeleton, const std::string& name, float ticks_per_second,
                                   float duration, const std::vector<keyframe>& keys) {
    no::model_animation animation;
    animation.name = name;
    animation.duration = duration;
    animation.ticks_per_second = ticks_per_second;
    const auto nodes = skeleton.nodes();
    for (std::size_t i{ 0 }; i < nodes.size(); i++) {
        const std::string& joint{ skeleton.joints()[i].name };
        auto& channel = animation.channels.emplace_back();
        channel.bone = static_cast<int>(i);
        // The last column of the matrix holds the translation from the parent. Channels must
        // include it, or the joint would collapse onto its parent.
        const glm::vec3 bind{ nodes[i].transform[3] };
        bool turned{ false };
        for (const auto& key : keys) {
            turned = turned || key.at.turns.count(joint) > 0;
        }
        // Only the joint named "hips" moves during an animation; the others keep their distance
        // from the parent and just turn.
        if (joint == "hips") {
            for (const auto& key : keys) {
                channel.positions.push_back({ key.time, bind + key.at.hips_offset });
            }
        } else {
            channel.positions.push_back({ 0.0f, bind });
        }
        if (!turned) {
            // A joint that no key turns gets a single identity rotation, written with w first,
            // instead of one copy per key.
            channel.rotations.push_back({ 0.0f, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f } });
            continue;
        }
        for (const auto& key : keys) {
            const auto found = key.at.turns.find(joint);
            // Once a joint is turned in one key, a key that leaves it out means no turn, not the
            // previous one. Turned 30 degrees at tick 0 and absent at tick 10, it is back at rest
            // by tick 10.
            const glm::vec3 degrees{ found == key.at.turns.end() ? glm::vec3{ 0.0f } : found->second };
            channel.rotations.push_back({ key.time, glm::quat{ glm::radians(degrees) } });
        }
    }
    return animation;
}

// A one-second animation that keeps the first node at the origin without rotation, for models that
// need an animation but do not move.
no::model_animation hold_still(const std::string& name) {
    no::model_animation animation;
    animation.name = name;
    animation.duration = 1.0f;
    animation.ticks_per_second = 1.0f;
    auto& channel = animation.channels.emplace_back();
    channel.bone = 0;
    channel.positions.push_back({ 0.0f, glm::vec3{ 0.0f } });
    channel.rotations.push_back({ 0.0f, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f } });
    return animation;
}

// ---- output ----------------------------------------------------------------------------------------

namespace {

template<typename V>
void finish(no::model_data<V>& data, const mesh& mesh, const std::string& name, const std::string& texture) {
    data.name = name;
    data.texture = texture;
    glm::vec3 low{ 0.0f }, high{ 0.0f };
    // Starts from a real vertex, so the box does not stretch to the origin when the model lies
    // away from it. An empty mesh keeps a box of zero size.
    if (!mesh.vertices().empty()) {
        low = high = mesh.vertices()[0].position;
    }
    for (const auto& vertex : mesh.vertices()) {
        low = glm::min(low, vertex.position);
        high = glm::max(high, vertex.position);
    }
    data.min = { low.x, low.y, low.z };
    data.max = { high.x, high.y, high.z };
    // Indices have 16 bits and no vertex is shared, so a model can hold at most 65535 / 3 = 21845
    // triangles.
    ASSERT(mesh.vertices().size() <= 65535);
    for (std::size_t i{ 0 }; i < mesh.vertices().size(); i++) {
        data.indices.push_back(static_cast<uint16_t>(i));
    }
}

}

no::model_data<no::animated_mesh_vertex> skinned_model(const mesh& mesh, const skeleton& skeleton,
                                                        std::vector<no::model_animation> animations,
                                                        const std::string& name, const std::string& texture) {
    no::model_data<no::animated_mesh_vertex> data;
    for (const auto& source : mesh.vertices()) {
        no::animated_mesh_vertex vertex;
        vertex.position = { source.position.x, source.position.y, source.position.z };
        vertex.normal = { source.normal.x, source.normal.y, source.normal.z };
        vertex.tex_coords = { source.uv.x, source.uv.y };
        // The region travels as a vertex colour: pure red for legs, pure blue for body. Triangles
        // can later be cut by these colours, so the values have to stay within the limits that the
        // cutting code tests.
        switch (source.mark) {
        case region::legs: vertex.color = { 1.0f, 0.0f, 0.0f, 1.0f }; break;
        case region::body: vertex.color = { 0.0f, 0.0f, 1.0f, 1.0f }; break;
        case region::other: vertex.color = { 1.0f, 1.0f, 1.0f, 1.0f }; break;
        }
        // At most two bones move a vertex; the other two slots have no weight, so their bone index
        // 0 has no effect.
        vertex.weights = { source.weights[0], source.weights[1], 0.0f, 0.0f };
        vertex.bones = { source.bones[0], source.bones[1], 0, 0 };
        data.vertices.push_back(vertex);
    }
    data.nodes = skeleton.nodes();
    data.bones = skeleton.bone_offsets();
    data.bone_names = skeleton.bone_names();
    data.animations = std::move(animations);
    finish(data, mesh, name, texture);
    return data;
}

namespace {

// A face on the ground plane or below it that faces down: the underside of something that stands on
// the ground, which no eye above the ground sees.
bool underside(const mesh_vertex* corners) {
    constexpr float ground{ 0.001f };
    // One normal is enough, as face gives all three corners the same one. The limit allows a tilt
    // of about 8 degrees, and all three corners must be at ground level or lower, so the underside
    // of a raised part is kept.
    return corners[0].normal.y < -0.99f && corners[0].position.y <= ground && corners[1].position.y <= ground &&
           corners[2].position.y <= ground;
}

}

// Drops the hidden undersides first, so that vertices, indices and bounds all come from what is
// left. A box standing on the ground goes from 12 triangles to 10. Bones, marks and weights are
// not carried over.
no::model_data<no::static_object_vertex> static_model(const mesh& full, const std::string& name, const std::string& texture) {
    mesh seen;
    const auto& soup = full.vertices();
    for (std::size_t i{ 0 }; i + 2 < soup.size(); i += 3) {
        if (!underside(&soup[i])) {
            seen.vertices().insert(seen.vertices().end(), soup.begin() + static_cast<std::ptrdiff_t>(i),
                                   soup.begin() + static_cast<std::ptrdiff_t>(i) + 3);
        }
    }
    // From here on `mesh` means the filtered triangles, so finish numbers the same vertices that
    // are copied below.
    const mesh& mesh{ seen };
    no::model_data<no::static_object_vertex> data;
    for (const auto& source : mesh.vertices()) {
        no::static_object_vertex vertex;
        vertex.position = { source.position.x, source.position.y, source.position.z };
        vertex.normal = { source.normal.x, source.normal.y, source.normal.z };
        vertex.tex_coords = { source.uv.x, source.uv.y };
        data.vertices.push_back(vertex);
    }
    finish(data, mesh, name, texture);
    return data;
}

}
