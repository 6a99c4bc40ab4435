// The world "main", built in passes over one 256 x 256 tile grid:
//   the world's plan   where the village, the lake, the ridge, the camp, the roads and the field lie
//   heights            hills, ridge, lake basin, flattened village and camp, eased roads, rim
//   water and cliffs   lake tiles (water and solid), steep steps made solid
//   terrain types      per tile corner, so that neighbouring tiles agree; only blendable pairs
//   objects            the village, the camp, the lakeside, then the wilderness around them
//   files              tiles with their flags and corners, one water quad per chunk

#include "content/world.hpp"

#include "content/definitions.hpp"
#include "noise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace content {

namespace {

constexpr uint32_t world_seed{ 0xB4A7'0001u };
constexpr int vertices{ world_tiles + 1 }; // tile corners across, the last row lies in the next chunk

struct point {
    float x, y;
};

float distance(point a, point b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Distance to a polyline, and how far along it the nearest point lies (in tiles).
struct polyline_distance {
    float distance{ 1e9f };
    float along{ 0.0f };
};

polyline_distance distance_to(const std::vector<point>& line, point p) {
    polyline_distance best;
    float walked{ 0.0f };
    for (std::size_t i{ 0 }; i + 1 < line.size(); i++) {
        const point a{ line[i] };
        const point b{ line[i + 1] };
        const float dx{ b.x - a.x };
        const float dy{ b.y - a.y };
        const float length_squared{ dx * dx + dy * dy };
        float t{ ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared };
        t = std::clamp(t, 0.0f, 1.0f);
        const float d{ distance(p, { a.x + dx * t, a.y + dy * t }) };
        const float length{ std::sqrt(length_squared) };
        if (d < best.distance) {
            best = { d, walked + t * length };
        }
        walked += length;
    }
    return best;
}

// ------------------------------------------------------------------------------ the world's plan

const point village_centre{ 100.5f, 100.5f };
const point camp_centre{ 52.5f, 162.5f };
const point lake_centre{ 157.5f, 100.5f };
constexpr float lake_radius_x{ 17.0f };
constexpr float lake_radius_y{ 21.0f };

// The rocky ridge in the north-east, from its western foot to the world's corner.
const std::vector<point> ridge_line{ { 146, 58 }, { 168, 38 }, { 192, 27 }, { 218, 24 }, { 240, 12 }, { 262, -4 } };

// Dirt roads: east to the lake, north into the forest, south-west to the goblin camp, and a trail
// along the lake's south shore.
const std::vector<std::vector<point>> roads{
    { { 104, 100.5f }, { 116, 101.5f }, { 128, 99.5f }, { 138.5f, 100.5f } },
    { { 100.5f, 95 }, { 99.5f, 82 }, { 103, 68 }, { 99, 52 }, { 92, 34 } },
    { { 96, 104 }, { 89, 112 }, { 79, 125 }, { 67, 141 }, { 57, 156 } },
    { { 138.5f, 100.5f }, { 139, 112 }, { 146, 124 }, { 158, 127 }, { 170, 124 }, { 178, 114 } },
    { { 86, 94 }, { 81, 93.5f } },
};

// The fenced field west of the village (tiles, inclusive).
constexpr int field_x0{ 66 }, field_x1{ 80 }, field_y0{ 86 }, field_y1{ 98 };

float lake_distance(point p) {
    const float dx{ (p.x - lake_centre.x) / lake_radius_x };
    const float dy{ (p.y - lake_centre.y) / lake_radius_y };
    // A wobbling shore line instead of a perfect ellipse.
    const float wobble{ (fractal_noise(p.x / 9.0f, p.y / 9.0f, world_seed + 11, 2) - 0.5f) * 0.22f };
    return std::sqrt(dx * dx + dy * dy) + wobble;
}

float road_distance(point p) {
    float best{ 1e9f };
    for (const auto& road : roads) {
        best = std::min(best, distance_to(road, p).distance);
    }
    return best;
}

float ridge_strength(point p) {
    const auto nearest = distance_to(ridge_line, p);
    const float width{ 24.0f + 6.0f * fractal_noise(nearest.along / 25.0f, 3.0f, world_seed + 21, 2) };
    return smoothstep(width, 8.0f, nearest.distance);
}

float ridge_height(point p) {
    const auto nearest = distance_to(ridge_line, p);
    const float crest{ 11.0f + 10.0f * fractal_noise(nearest.along / 18.0f, 1.0f, world_seed + 22, 3) };
    const float jagged{ 3.0f * fractal_noise(p.x / 6.0f, p.y / 6.0f, world_seed + 23, 2) };
    const float width{ 24.0f + 6.0f * fractal_noise(nearest.along / 25.0f, 3.0f, world_seed + 21, 2) };
    // Peaked across: the crest narrows to a spine, the flanks steepen into cliffs halfway down.
    const float across{ smoothstep(width, 0.0f, nearest.distance) };
    return across * across * (crest + jagged * across);
}

float hills(point p) {
    // Gentle near the village, rolling further out.
    const float roll{ lerp(4.0f, 9.0f, smoothstep(25.0f, 90.0f, distance(p, village_centre))) };
    return 6.0f + roll * (fractal_noise(p.x / 50.0f, p.y / 50.0f, world_seed + 1, 3) - 0.5f) +
           1.4f * (fractal_noise(p.x / 13.0f, p.y / 13.0f, world_seed + 2, 2) - 0.5f);
}

// ----------------------------------------------------------------------------------- the builder

class world_builder {
public:
    generated_world world;

    world_builder() {
        world.tiles.resize(world_tiles * world_tiles);
        height.assign(vertices * vertices, 5.0f);
        corner_type.assign(vertices * vertices, terrain::grass);
        occupied.assign(world_tiles * world_tiles, false);
        reserved.assign(world_tiles * world_tiles, false);
    }

    void build() {
        shape_heights();
        flood_lake();
        mark_cliffs();
        paint_terrain();
        place_village();
        place_camp();
        place_lakeside();
        place_wilderness();
        write_tiles();
        write_water_quads();
    }

private:
    std::vector<float> height;   // per tile corner (vertex); vertex (x, y) is tile (x, y)'s height
    std::vector<int> corner_type; // per vertex
    std::vector<bool> occupied;   // a placed object stands here
    std::vector<bool> reserved;   // kept free: roads, spawn, the spots of characters and markers
    point lake_west_spot{ 0, 0 };

    float& h(int x, int y) { return height[y * vertices + x]; }
    float h(int x, int y) const { return height[y * vertices + x]; }
    static bool inside(int x, int y) { return x >= 0 && y >= 0 && x < world_tiles && y < world_tiles; }
    world_tile& tile(int x, int y) { return world.at(x, y); }
    bool solid(int x, int y) const { return world.at(x, y).corners[0] >= world_tile::flag_threshold; }
    bool water(int x, int y) const { return world.at(x, y).corners[1] >= world_tile::flag_threshold; }
    void set_solid(int x, int y) { world.at(x, y).corners[0] |= 0x40; }

    // Height of the ground at a point, interpolated between the tile corners.
    float ground_at(float x, float y) const {
        const int x0{ std::clamp(static_cast<int>(std::floor(x)), 0, vertices - 2) };
        const int y0{ std::clamp(static_cast<int>(std::floor(y)), 0, vertices - 2) };
        const float tx{ x - static_cast<float>(x0) };
        const float ty{ y - static_cast<float>(y0) };
        return lerp(lerp(h(x0, y0), h(x0 + 1, y0), tx), lerp(h(x0, y0 + 1), h(x0 + 1, y0 + 1), tx), ty);
    }

    // Heights: rolling hills, the ridge, the lake basin, flattened village and camp ground, roads
    // eased into the slopes, and the world's rim brought down to the height of the land beyond.
    void shape_heights() {
        const float camp_height{ hills(camp_centre) };
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                const point p{ static_cast<float>(x), static_cast<float>(y) };
                float value{ hills(p) + ridge_height(p) };
                value = lerp(value, 6.5f, smoothstep(30.0f, 15.0f, distance(p, village_centre)));
                value = lerp(value, camp_height, smoothstep(17.0f, 9.0f, distance(p, camp_centre)));
                const float d{ lake_distance(p) };
                if (d < 1.0f) {
                    value = lake_level - 0.3f - 2.4f * smoothstep(1.0f, 0.35f, d);
                } else if (d < 2.6f) {
                    const float land{ std::max(value, lake_level + 0.45f) };
                    value = lerp(lake_level + 0.45f, land, smoothstep(1.0f, 1.8f, d));
                }
                h(x, y) = value;
            }
        }
        // Roads follow a smoothed ground so that they do not climb every bump.
        std::vector<float> smoothed(height);
        constexpr int radius{ 3 };
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                const float d{ road_distance({ static_cast<float>(x), static_cast<float>(y) }) };
                if (d > 4.0f) {
                    continue;
                }
                float sum{ 0.0f };
                int count{ 0 };
                for (int dy{ -radius }; dy <= radius; dy++) {
                    for (int dx{ -radius }; dx <= radius; dx++) {
                        if (inside(x + dx, y + dy)) {
                            sum += h(x + dx, y + dy);
                            count++;
                        }
                    }
                }
                smoothed[y * vertices + x] = lerp(h(x, y), sum / static_cast<float>(count), smoothstep(4.0f, 1.5f, d));
            }
        }
        height.swap(smoothed);
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                const int rim{ std::min(std::min(x, y), std::min(world_tiles - 1 - x, world_tiles - 1 - y)) };
                h(x, y) = lerp(5.0f, h(x, y), smoothstep(0.0f, 12.0f, static_cast<float>(rim)));
            }
        }
        // The corners on the far edges belong to tiles beyond the world, which have the default height.
        for (int i{ 0 }; i < vertices; i++) {
            h(world_tiles, i) = 5.0f;
            h(i, world_tiles) = 5.0f;
        }
    }

    // Water tiles: every tile whose centre lies inside the lake. Their bed stays below the surface;
    // they are solid, since nobody walks on the lake (the ferryman takes players across).
    void flood_lake() {
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                if (lake_distance({ x + 0.5f, y + 0.5f }) >= 1.0f) {
                    continue;
                }
                h(x, y) = std::min(h(x, y), lake_level - 0.25f);
                world_tile& t{ tile(x, y) };
                t.water_height = lake_level;
                t.corners[1] |= 0x40;
                set_solid(x, y);
            }
        }
    }

    // A walkable tile with a step above the limit to a walkable neighbour becomes a cliff (solid).
    // One pass suffices: a pair of walkable tiles left at the end was checked when the first was
    // visited, and marks are only ever added.
    void mark_cliffs() {
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                const bool rim{ x == 0 || y == 0 || x == world_tiles - 1 || y == world_tiles - 1 };
                if (rim) {
                    set_solid(x, y); // the edge of the world
                    continue;
                }
                if (solid(x, y)) {
                    continue;
                }
                bool steep{ false };
                for (int dy{ -1 }; dy <= 1 && !steep; dy++) {
                    for (int dx{ -1 }; dx <= 1; dx++) {
                        if ((dx || dy) && inside(x + dx, y + dy) && !solid(x + dx, y + dy) &&
                            std::abs(h(x + dx, y + dy) - h(x, y)) > walk_step_limit) {
                            steep = true;
                            break;
                        }
                    }
                }
                if (steep) {
                    set_solid(x, y);
                }
            }
        }
    }

    int& type_at(int x, int y) { return corner_type[y * vertices + x]; }

    // Terrain types per tile corner, so that neighbouring tiles agree on every shared corner.
    void paint_terrain() {
        for (int y{ 0 }; y < vertices; y++) {
            for (int x{ 0 }; x < vertices; x++) {
                type_at(x, y) = vertex_type(x, y);
            }
        }
        // Only pairs of types blend within a tile: snow is ringed by stone, and dirt never touches
        // stone (grass lies between them).
        const auto touches = [&](int x, int y, int type) {
            for (int dy{ -1 }; dy <= 1; dy++) {
                for (int dx{ -1 }; dx <= 1; dx++) {
                    const int nx{ x + dx };
                    const int ny{ y + dy };
                    if (nx >= 0 && ny >= 0 && nx < vertices && ny < vertices && type_at(nx, ny) == type) {
                        return true;
                    }
                }
            }
            return false;
        };
        std::vector<int> next(corner_type);
        for (int y{ 0 }; y < vertices; y++) {
            for (int x{ 0 }; x < vertices; x++) {
                if (type_at(x, y) != terrain::snow && type_at(x, y) != terrain::stone && touches(x, y, terrain::snow)) {
                    next[y * vertices + x] = terrain::stone;
                }
            }
        }
        corner_type.swap(next);
        next = corner_type;
        for (int y{ 0 }; y < vertices; y++) {
            for (int x{ 0 }; x < vertices; x++) {
                if (type_at(x, y) == terrain::dirt && touches(x, y, terrain::stone)) {
                    next[y * vertices + x] = terrain::grass;
                }
            }
        }
        corner_type.swap(next);
        // The corners beyond the world's far edges meet default tiles: grass.
        for (int i{ 0 }; i < vertices; i++) {
            type_at(world_tiles, i) = terrain::grass;
            type_at(i, world_tiles) = terrain::grass;
        }
    }

    int vertex_type(int x, int y) const {
        if (x >= world_tiles || y >= world_tiles) {
            return terrain::grass;
        }
        const point p{ static_cast<float>(x), static_cast<float>(y) };
        const float grain{ fractal_noise(p.x / 5.0f, p.y / 5.0f, world_seed + 31, 2) - 0.5f };
        float slope{ 0.0f };
        for (const auto& [dx, dy] : std::array<std::pair<int, int>, 4>{ { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } } }) {
            const int nx{ std::clamp(x + dx, 0, world_tiles - 1) };
            const int ny{ std::clamp(y + dy, 0, world_tiles - 1) };
            slope = std::max(slope, std::abs(h(nx, ny) - h(x, y)));
        }
        const float value{ h(x, y) };
        if (value > 19.5f + 3.0f * grain) {
            return terrain::snow;
        }
        const float lake{ lake_distance(p) };
        if (lake < 1.14f + 0.12f * grain) {
            return terrain::dirt; // sandy shore and lake bed
        }
        if (slope > 0.8f + 0.2f * grain || (ridge_strength(p) > 0.45f && value > 15.0f + 2.5f * grain)) {
            return terrain::stone;
        }
        if (fractal_noise(p.x / 8.0f, p.y / 8.0f, world_seed + 32, 2) > 0.82f && distance(p, village_centre) > 25.0f && road_distance(p) > 4.0f) {
            return terrain::stone; // outcrops in the meadows
        }
        if (road_distance(p) < 1.25f + 0.7f * grain || distance(p, village_centre) < 6.5f + 2.0f * grain ||
            distance(p, camp_centre) < 8.5f + 3.0f * grain) {
            return terrain::dirt;
        }
        if (x > field_x0 && x <= field_x1 && y > field_y0 && y <= field_y1) {
            return terrain::dirt; // the ploughed field inside the fence
        }
        return terrain::grass;
    }

    // ---------------------------------------------------------------------------------- objects

    bool walkable(int x, int y) const { return inside(x, y) && !solid(x, y); }

    // Places an object when every tile it covers is free walkable ground; solid objects make their
    // tiles solid. spacing keeps a ring of that many tiles around it clear of other objects.
    bool place(int definition_id, float x, float y, float heading, int spacing = 0, bool keep_off_reserved = true) {
        placement object;
        object.definition_id = definition_id;
        object.position = { x, ground_at(x, y), y };
        object.heading = heading;
        const auto tiles = covered_tiles(object);
        for (const auto& t : tiles) {
            if (!walkable(t.x, t.y) || occupied[t.y * world_tiles + t.x] || (keep_off_reserved && reserved[t.y * world_tiles + t.x])) {
                return false;
            }
            for (int dy{ -spacing }; dy <= spacing; dy++) {
                for (int dx{ -spacing }; dx <= spacing; dx++) {
                    if (inside(t.x + dx, t.y + dy) && occupied[(t.y + dy) * world_tiles + t.x + dx]) {
                        return false;
                    }
                }
            }
        }
        const bool is_solid{ object_footprint(definition_id).solid };
        for (const auto& t : tiles) {
            occupied[t.y * world_tiles + t.x] = true;
            if (is_solid) {
                set_solid(t.x, t.y);
            }
        }
        world.objects.push_back(object);
        return true;
    }

    void place_character(int definition_id, int x, int y, float heading, int life, int melee) {
        if (place(definition_id, x + 0.5f, y + 0.5f, heading, 0, false)) {
            world.objects.back().life_level = life;
            world.objects.back().melee_level = melee;
            reserve(x, y, 0);
        }
    }

    void reserve(int x, int y, int radius) {
        for (int dy{ -radius }; dy <= radius; dy++) {
            for (int dx{ -radius }; dx <= radius; dx++) {
                if (inside(x + dx, y + dy)) {
                    reserved[(y + dy) * world_tiles + x + dx] = true;
                }
            }
        }
    }

    void reserve_roads() {
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                if (road_distance({ x + 0.5f, y + 0.5f }) < 1.6f) {
                    reserved[y * world_tiles + x] = true;
                }
            }
        }
        reserve(spawn_tile.x, spawn_tile.y, 2);
        reserve(178, 100, 1); // where Oswin's ferry lands, on the lake's east shore
    }

    // Brakmor: houses around the square, the well, the signpost, market stalls, the fenced field,
    // villagers and the guard.
    void place_village() {
        reserve_roads();
        place(object_id::well, 102.5f, 97.5f, 0.0f);
        place(object_id::signpost, 106.5f, 98.5f, 0.0f, 0, false); // its boards point east and south-west
        place(object_id::market_stall, 95.5f, 97.0f, 90.0f);
        place(object_id::market_stall, 97.0f, 93.5f, 0.0f);
        place(object_id::market_stall, 99.0f, 107.5f, 180.0f);
        const struct {
            float x, y, heading;
        } houses[]{ { 91.5f, 90.5f, 0.0f },    { 109.5f, 90.5f, 0.0f }, { 117.5f, 94.5f, 0.0f }, { 111.5f, 110.5f, 180.0f },
                    { 100.5f, 115.5f, 180.0f }, { 86.5f, 101.5f, 90.0f }, { 120.5f, 108.5f, 270.0f }, { 83.5f, 110.5f, 90.0f },
                    { 80.5f, 118.5f, 90.0f },  { 126.5f, 105.5f, 0.0f },  { 93.5f, 121.5f, 180.0f }, { 124.5f, 93.5f, 180.0f },
                    { 94.5f, 83.5f, 90.0f } };
        for (const auto& house : houses) {
            place(object_id::house, house.x, house.y, house.heading);
        }
        // The field's fence, with a gate on the side that faces the village.
        for (int x{ field_x0 }; x <= field_x1; x++) {
            place(object_id::fence, x + 0.5f, field_y0 + 0.5f, 0.0f, 0, false);
            place(object_id::fence, x + 0.5f, field_y1 + 0.5f, 0.0f, 0, false);
        }
        for (int y{ field_y0 + 1 }; y < field_y1; y++) {
            place(object_id::fence, field_x0 + 0.5f, y + 0.5f, 90.0f, 0, false);
            if (y < 91 || y > 93) {
                place(object_id::fence, field_x1 + 0.5f, y + 0.5f, 90.0f, 0, false);
            }
        }
        // Garden fences and bushes beside some houses.
        for (int x{ 105 }; x <= 113; x++) {
            place(object_id::fence, x + 0.5f, 86.5f, 0.0f);
        }
        for (int y{ 113 }; y <= 118; y++) {
            place(object_id::fence, 105.5f, y + 0.5f, 90.0f);
        }
        for (int x{ 122 }; x <= 129; x++) {
            place(object_id::fence, x + 0.5f, 109.5f, 0.0f);
        }
        for (int y{ 117 }; y <= 124; y++) {
            place(object_id::fence, 77.5f, y + 0.5f, 90.0f);
        }
        const no::vector2<int> bushes[]{ { 88, 93 }, { 95, 89 }, { 113, 92 }, { 114, 112 }, { 97, 117 }, { 104, 117 },
                                         { 88, 99 }, { 121, 105 }, { 80, 109 }, { 107, 112 }, { 78, 116 }, { 83, 121 },
                                         { 124, 103 }, { 129, 107 }, { 91, 124 }, { 96, 124 }, { 122, 91 }, { 127, 95 },
                                         { 97, 82 }, { 97, 87 } };
        for (const auto& bush : bushes) {
            place(object_id::bush, bush.x + 0.5f, bush.y + 0.5f, static_cast<float>((bush.x * 37 + bush.y * 11) % 360));
        }
        place_character(object_id::villager, 98, 103, 180.0f, 8, 1);
        place_character(object_id::villager, 104, 97, 270.0f, 8, 1);
        place_character(object_id::villager, 97, 96, 0.0f, 8, 1);
        place_character(object_id::villager, 113, 101, 90.0f, 8, 1);
        place_character(object_id::villager, 82, 92, 270.0f, 8, 1);
        place_character(object_id::guard, 91, 108, 225.0f, 20, 12);
    }

    // The goblin camp: a trodden clearing with tents around a fire, and its goblins.
    void place_camp() {
        const int cx{ static_cast<int>(camp_centre.x) };
        const int cy{ static_cast<int>(camp_centre.y) };
        place(object_id::campfire, cx + 0.5f, cy + 0.5f, 0.0f, 0, false);
        const struct {
            float x, y;
        } tents[]{ { 46, 157 }, { 60, 158 }, { 45, 165 }, { 60, 166 }, { 52, 171 } };
        for (const auto& tent : tents) {
            const float heading{ face_towards({ tent.x, 0, tent.y }, { camp_centre.x, 0, camp_centre.y }) };
            place(object_id::tent, tent.x, tent.y, static_cast<float>(static_cast<int>(heading + 45.0f) / 90 * 90 % 360));
        }
        const no::vector2<int> goblins[]{ { 49, 160 }, { 55, 160 }, { 49, 164 }, { 56, 165 }, { 52, 158 }, { 53, 167 } };
        for (const auto& goblin : goblins) {
            const float heading{ face_towards({ goblin.x + 0.5f, 0, goblin.y + 0.5f }, { camp_centre.x, 0, camp_centre.y }) };
            place_character(object_id::goblin, goblin.x, goblin.y, std::fmod(heading, 360.0f), 5, 2);
        }
        const no::vector2<int> rocks[]{ { 41, 154 }, { 63, 171 }, { 43, 172 }, { 62, 152 }, { 39, 162 } };
        for (const auto& rock : rocks) {
            place(object_id::rock, rock.x + 0.5f, rock.y + 0.5f, static_cast<float>((rock.x * 53) % 360));
        }
    }

    bool shore(int x, int y) const {
        if (!walkable(x, y) || water(x, y)) {
            return false;
        }
        return (inside(x - 1, y) && water(x - 1, y)) || (inside(x + 1, y) && water(x + 1, y)) ||
               (inside(x, y - 1) && water(x, y - 1)) || (inside(x, y + 1) && water(x, y + 1));
    }

    // Fishing spots around Lake Lumen, and Fisherman Oswin where the village road meets the shore.
    void place_lakeside() {
        const float angles[]{ 180.0f, 215.0f, 145.0f, 255.0f, 100.0f, 60.0f, 5.0f, 320.0f };
        bool first{ true };
        for (const float angle : angles) {
            const float radians{ angle * 3.14159265f / 180.0f };
            const point target{ lake_centre.x + std::cos(radians) * lake_radius_x * 1.1f, lake_centre.y + std::sin(radians) * lake_radius_y * 1.1f };
            int best_x{ -1 }, best_y{ -1 };
            float best{ 1e9f };
            for (int y{ 60 }; y < 140; y++) {
                for (int x{ 120 }; x < 200; x++) {
                    const float d{ distance({ x + 0.5f, y + 0.5f }, target) };
                    if (d < best && shore(x, y) && !occupied[y * world_tiles + x]) {
                        best = d;
                        best_x = x;
                        best_y = y;
                    }
                }
            }
            if (best_x < 0 || best > 6.0f) {
                continue;
            }
            if (place(object_id::fishing_spot, best_x + 0.5f, best_y + 0.5f, 0.0f, 0, false)) {
                reserve(best_x, best_y, 1);
                if (first) {
                    lake_west_spot = { static_cast<float>(best_x), static_cast<float>(best_y) };
                    first = false;
                }
            }
        }
        // Oswin stands a step inland from the western fishing spot.
        for (int dy : { 2, -2, 3, -3 }) {
            const int x{ static_cast<int>(lake_west_spot.x) - 1 };
            const int y{ static_cast<int>(lake_west_spot.y) + dy };
            if (walkable(x, y) && !occupied[y * world_tiles + x]) {
                place_character(object_id::fisherman_oswin, x, y, 90.0f, 10, 1);
                break;
            }
        }
        const no::vector2<int> rocks[]{ { 175, 92 }, { 174, 111 }, { 166, 77 }, { 143, 117 } };
        for (const auto& rock : rocks) {
            place(object_id::rock, rock.x + 0.5f, rock.y + 0.5f, static_cast<float>((rock.y * 29) % 360), 1);
        }
    }

    // Forest in the north, trees along the world's rim, rocks at the ridge's foot, bushes and the
    // odd tree in the meadows.
    void place_wilderness() {
        for (int y{ 1 }; y < world_tiles - 1; y++) {
            for (int x{ 1 }; x < world_tiles - 1; x++) {
                const point p{ x + 0.5f, y + 0.5f };
                if (!walkable(x, y) || reserved[y * world_tiles + x] || occupied[y * world_tiles + x]) {
                    continue;
                }
                if (distance(p, village_centre) < 24.0f || distance(p, camp_centre) < 12.0f || lake_distance(p) < 1.3f ||
                    road_distance(p) < 2.5f || (x >= field_x0 - 1 && x <= field_x1 + 1 && y >= field_y0 - 1 && y <= field_y1 + 1)) {
                    continue;
                }
                const float roll{ random01(x, y, world_seed + 41) };
                const float clearing{ fractal_noise(p.x / 18.0f, p.y / 18.0f, world_seed + 42, 3) };
                const float north{ smoothstep(82.0f, 58.0f, p.y) * smoothstep(12.0f, 30.0f, p.x) * smoothstep(175.0f, 140.0f, p.x) };
                const int rim{ std::min(std::min(x, y), std::min(world_tiles - 1 - x, world_tiles - 1 - y)) };
                const float edge{ smoothstep(4.0f, 1.0f, static_cast<float>(rim)) };
                const float ridge{ ridge_strength(p) };
                // Groves in the meadows, the forest in the north, a dense band along the rim.
                const float grove{ smoothstep(0.6f, 0.72f, fractal_noise(p.x / 14.0f, p.y / 14.0f, world_seed + 47, 2)) };
                float tree_chance{ 0.003f + 0.22f * grove + 0.36f * north * smoothstep(0.3f, 0.55f, clearing) + 0.5f * edge };
                if (ridge > 0.35f) {
                    tree_chance *= 0.3f;
                }
                const float ground{ h(x, y) };
                if (roll < tree_chance && ground < 14.0f) {
                    const bool pine{ ground > 8.5f || p.x > 118.0f + 30.0f * clearing || random01(x, y, world_seed + 43) < 0.25f };
                    place(pine ? object_id::pine_tree : object_id::oak_tree, p.x, p.y, std::floor(random01(x, y, world_seed + 44) * 360.0f), 1);
                    continue;
                }
                const float rock_chance{ 0.003f + 0.06f * ridge * (ridge < 0.8f ? 1.0f : 0.3f) };
                if (ground > 18.0f) {
                    continue; // nothing grows or lies about on the snow
                }
                if (roll < tree_chance + rock_chance) {
                    place(object_id::rock, p.x, p.y, std::floor(random01(x, y, world_seed + 45) * 360.0f), 1);
                    continue;
                }
                if (roll < tree_chance + rock_chance + 0.012f + 0.03f * north) {
                    place(object_id::bush, p.x, p.y, std::floor(random01(x, y, world_seed + 46) * 360.0f), 1);
                }
            }
        }
    }

    // ------------------------------------------------------------------------------------ files

    void write_tiles() {
        for (int y{ 0 }; y < world_tiles; y++) {
            for (int x{ 0 }; x < world_tiles; x++) {
                world_tile& t{ tile(x, y) };
                t.height = h(x, y);
                const int types[4]{ type_at(x, y), type_at(x + 1, y), type_at(x + 1, y + 1), type_at(x, y + 1) };
                for (int corner{ 0 }; corner < 4; corner++) {
                    t.corners[corner] = static_cast<uint8_t>((t.corners[corner] & 0xC0) | types[corner]);
                }
            }
        }
    }

    // One flat quad per chunk over the bounding box of its water tiles. The land inside that box
    // stays above the surface, so the quad shows only where the lake is.
    void write_water_quads() {
        for (int cy{ 0 }; cy < world_chunks; cy++) {
            for (int cx{ 0 }; cx < world_chunks; cx++) {
                int x0{ world_tiles }, y0{ world_tiles }, x1{ -1 }, y1{ -1 };
                for (int y{ cy * chunk_size }; y < (cy + 1) * chunk_size; y++) {
                    for (int x{ cx * chunk_size }; x < (cx + 1) * chunk_size; x++) {
                        if (water(x, y)) {
                            x0 = std::min(x0, x);
                            y0 = std::min(y0, y);
                            x1 = std::max(x1, x);
                            y1 = std::max(y1, y);
                        }
                    }
                }
                if (x1 < 0) {
                    continue;
                }
                // Drawn over [x + 0.5, x + scale_x + 1]: this reaches half a tile past the first
                // water tile and exactly to the end of the last one.
                world.quads[cx + cy * world_chunks].push_back({ x0 - 1, y0 - 1, x1 - x0 + 1, y1 - y0 + 1, lake_level });
            }
        }
    }
};

}

world_chunk generated_world::chunk(int cx, int cy) const {
    world_chunk result;
    result.x = cx * chunk_size;
    result.y = cy * chunk_size;
    for (int y{ 0 }; y < chunk_size; y++) {
        for (int x{ 0 }; x < chunk_size; x++) {
            result.tiles[y * chunk_size + x] = at(result.x + x, result.y + y);
        }
    }
    result.quads = quads[cx + cy * world_chunks];
    return result;
}

generated_world generate_world() {
    world_builder builder;
    builder.build();
    return std::move(builder.world);
}

std::vector<no::vector2<int>> covered_tiles(const placement& object) {
    const footprint size{ object_footprint(object.definition_id) };
    const int quarter{ ((static_cast<int>(std::lround(object.heading / 90.0f)) % 4) + 4) % 4 };
    const int across{ quarter % 2 == 0 ? size.width : size.depth };
    const int along{ quarter % 2 == 0 ? size.depth : size.width };
    const int x0{ static_cast<int>(std::lround(object.position.x - across * 0.5f)) };
    const int y0{ static_cast<int>(std::lround(object.position.z - along * 0.5f)) };
    std::vector<no::vector2<int>> tiles;
    for (int y{ y0 }; y < y0 + along; y++) {
        for (int x{ x0 }; x < x0 + across; x++) {
            tiles.push_back({ x, y });
        }
    }
    return tiles;
}

}
