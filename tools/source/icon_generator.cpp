// Draws the program's window icon (sprites/icon.png, 32 x 32): a shield in the game's blues with a
// gold border, so the icon is produced at build time instead of being kept as a binary file.
// Usage: icon_generator OUTPUT.png

#include "no/png.hpp"
#include "no/surface.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

constexpr int icon_size{ 32 };

uint32_t rgba(int r, int g, int b, int a = 255) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) << 24);
}

// Distance inside the shield outline (negative outside): straight top and sides, a pointed bottom.
float shield_depth(float x, float y) {
    const float centre{ icon_size / 2.0f };
    const float half_width{ y < 18.0f ? 13.0f : 13.0f * (1.0f - (y - 18.0f) / 12.5f) };
    const float side{ half_width - std::fabs(x - centre) };
    const float top{ y - 2.0f };
    return std::fmin(side, top);
}

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: icon_generator OUTPUT.png\n");
        return 2;
    }
    no::surface icon{ icon_size, icon_size, no::pixel_format::rgba, rgba(0, 0, 0, 0) };
    for (int y{ 0 }; y < icon_size; y++) {
        for (int x{ 0 }; x < icon_size; x++) {
            const float depth{ shield_depth(x + 0.5f, y + 0.5f) };
            if (depth < 0.0f) {
                continue;
            }
            if (depth < 2.0f) {
                icon.set(x, y, rgba(230, 190, 60));
            } else if ((x < icon_size / 2) == (y < 14)) {
                icon.set(x, y, rgba(85, 85, 238));
            } else {
                icon.set(x, y, rgba(119, 119, 255));
            }
        }
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path{ argv[1] }.parent_path(), error);
    return no::save_png(icon, argv[1]) ? 0 : 1;
}
