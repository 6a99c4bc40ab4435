#pragma once

// surface: an image in main memory, width x height 32-bit pixels in one array, row 0 first (the top
// row of the picture). A surface owns its pixels; it moves, never copies or shares them.

#include "no/vector.hpp"

#include <cstdint>
#include <string>

namespace no {

// rgba: bytes R, G, B, A in memory (0xAABBGGRR as a little-endian value); bgra: B, G, R, A.
// Everything the program creates is rgba; bgra exists for the texture upload path.
enum class pixel_format { rgba, bgra };

class surface {
public:
    // copy: allocate and copy width x height pixels. move: adopt the caller's array, which must
    // come from allocate_pixels (or new uint32_t[]), and free it later.
    enum class construct_by { copy, move };

    // Loads the file as PNG (load_png): never fails, a bad file gives the 2 x 2 fallback.
    explicit surface(const std::string& path);
    // Pixels are cleared to transparent black.
    surface(int width, int height, pixel_format format);
    surface(int width, int height, pixel_format format, uint32_t color);
    // A null source_pixels is a programming error: the assertion "source_pixels" aborts.
    surface(uint32_t* source_pixels, int width, int height, pixel_format format, construct_by how);

    surface(const surface&) = delete;
    surface& operator=(const surface&) = delete;
    surface(surface&& that) noexcept;
    surface& operator=(surface&& that) noexcept;
    ~surface();

    // The allocation surfaces free with delete[]: arrays handed over with construct_by::move.
    static uint32_t* allocate_pixels(int width, int height);

    uint32_t* data() const;
    int width() const;
    int height() const;
    vector2<int> size() const;
    pixel_format format() const;

    // Does nothing on an empty surface.
    void fill(uint32_t color);
    // Unchecked: callers stay inside the image.
    void set(int x, int y, uint32_t color);
    void set(int index, uint32_t color);

private:
    uint32_t* pixels{ nullptr };
    int pixel_width{ 0 };
    int pixel_height{ 0 };
    pixel_format pixel_order{ pixel_format::rgba };
};

}
