#pragma once

// Path searches that look like play on the world "main": clicks 1 to 20 tiles away from a player
// standing in the village, on the shore of Lake Lumen, in the northern forest or at the goblin
// camp, some of them on solid tiles (trees, houses, fences, rocks, the lake's water). A query is
// searched in the chunk window the client holds for a player on its start tile. The same seed
// gives the same queries.

#include "no/platform.hpp"
#include "no/vector.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace play_paths {

enum class area { village, lake_shore, forest, goblin_camp };
inline constexpr int area_count{ 4 };

inline const char* area_name(area where) {
    constexpr const char* names[area_count]{ "village", "lake shore", "forest", "goblin camp" };
    return names[static_cast<int>(where)];
}

struct query {
    no::vector2<int> from;
    no::vector2<int> to;
    area where{ area::village };
};

// The world as the client holds it around a player: the 3 x 3 chunks of its window, which starts
// where chunk_grid::shift_to puts it for the player's tile. Windows are read once, on first use.
class world_windows {
public:
    static constexpr int max_first_chunk{ 2 }; // the world "main" is 4 x 4 chunks

    explicit world_windows(std::string world_name = "main") : name{ std::move(world_name) } {}

    // Whether the world's chunk files are in the asset folder.
    bool available() const {
        return !no::read_file(no::asset_path(chunk_file_name(name, 0, 0))).empty();
    }

    const world_state& around(no::vector2<int> tile) {
        const int column{ first_chunk(tile.x) };
        const int row{ first_chunk(tile.y) };
        auto& world = worlds[row * (max_first_chunk + 1) + column];
        if (!world) {
            world = std::make_unique<world_state>();
            world->name = name;
            // load_window starts the window one chunk before the one it is given (never before 0).
            world->grid.load_window(column + 1, row + 1);
        }
        return *world;
    }

private:
    static int first_chunk(int tile) {
        return std::clamp((tile - window_size / 2) / chunk_size, 0, max_first_chunk);
    }

    std::string name;
    std::array<std::unique_ptr<world_state>, (max_first_chunk + 1) * (max_first_chunk + 1)> worlds;
};

// Where the areas lie in the world "main" (tile coordinates).
struct area_shape {
    float x;
    float y;
    float radius_x;
    float radius_y;
    bool on_rim; // starts near the outline (a shore) rather than anywhere inside
};

inline area_shape shape_of(area where) {
    switch (where) {
    case area::village: return { 100.5f, 100.5f, 16.0f, 16.0f, false };
    case area::lake_shore: return { 157.5f, 100.5f, 17.0f, 21.0f, true };
    case area::forest: return { 85.0f, 48.0f, 26.0f, 16.0f, false };
    case area::goblin_camp: return { 52.5f, 162.5f, 13.0f, 13.0f, false };
    }
    return { 100.5f, 100.5f, 16.0f, 16.0f, false };
}

// count queries, the areas in turn. Starts are free tiles (where a player can stand); goals are a
// click 1 to 20 tiles away in any direction, and one click in six is aimed at a solid tile within
// reach if there is one.
inline std::vector<query> make_queries(world_windows& windows, int count, uint32_t seed) {
    std::mt19937 random{ seed };
    const auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>{ low, high }(random); };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>{ low, high }(random); };
    constexpr float two_pi{ 6.2831853f };
    constexpr int reach{ 20 };
    std::vector<query> queries;
    queries.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i{ 0 }; i < count; i++) {
        const auto where = static_cast<area>(i % area_count);
        const area_shape shape{ shape_of(where) };
        no::vector2<int> from{ static_cast<int>(shape.x), static_cast<int>(shape.y) };
        for (int attempt{ 0 }; attempt < 1000; attempt++) {
            const float angle{ uniform(0.0f, two_pi) };
            const float scale{ shape.on_rim ? uniform(1.0f, 1.35f) : std::sqrt(uniform(0.0f, 1.0f)) };
            const no::vector2<int> tile{ static_cast<int>(std::floor(shape.x + std::cos(angle) * shape.radius_x * scale)),
                                         static_cast<int>(std::floor(shape.y + std::sin(angle) * shape.radius_y * scale)) };
            const auto& grid = windows.around(tile).grid;
            if (!grid.is_out_of_bounds(tile.x, tile.y) && !grid.tile_at(tile.x, tile.y).is_solid()) {
                from = tile;
                break;
            }
        }
        const auto& grid = windows.around(from).grid;
        no::vector2<int> to{ from };
        if (pick(0, 5) == 0) {
            std::vector<no::vector2<int>> solid;
            for (int y{ from.y - reach }; y <= from.y + reach; y++) {
                for (int x{ from.x - reach }; x <= from.x + reach; x++) {
                    if (!grid.is_out_of_bounds(x, y) && grid.tile_at(x, y).is_solid()) {
                        solid.push_back({ x, y });
                    }
                }
            }
            if (!solid.empty()) {
                to = solid[static_cast<std::size_t>(pick(0, static_cast<int>(solid.size()) - 1))];
            }
        }
        while (to == from) {
            const float distance{ uniform(1.0f, static_cast<float>(reach)) };
            const float angle{ uniform(0.0f, two_pi) };
            to = { from.x + static_cast<int>(std::lround(std::cos(angle) * distance)),
                   from.y + static_cast<int>(std::lround(std::sin(angle) * distance)) };
        }
        queries.push_back({ from, to, where });
    }
    return queries;
}

}
