/*
 * Holds a block of 32-bit pixels on the heap together with its width, height and format. A surface
 * owns its block: constructors allocate, copy or adopt it, a move hands it over, and the
 * destructor frees it with delete[]. Rows follow one another without padding.
 */
#include "no/surface.hpp"
#include "no/png.hpp"
#include "no/debug.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace no {

namespace {

// Sides of zero or less count as no pixels. Widening before the multiplication keeps 65536 by
// 65536 from overflowing int.
std::size_t pixel_count(int width, int height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}

// The trailing braces zero the block, so a new surface starts with all pixels 0.
uint32_t* surface::allocate_pixels(int width, int height) {
    return new uint32_t[pixel_count(width, height)]{};
}

surface::surface(const std::string& path) : surface{ load_png(path) } {}

surface::surface(int width, int height, pixel_format format)
    : pixels{ allocate_pixels(width, height) }, pixel_width{ width }, pixel_height{ height }, pixel_order{ format } {}

surface::surface(int width, int height, pixel_format format, uint32_t color) : surface{ width, height, format } {
    fill(color);
}

surface::surface(uint32_t* source_pixels, int width, int height, pixel_format format, construct_by how)
    : pixel_width{ width }, pixel_height{ height }, pixel_order{ format } {
    ASSERT(source_pixels);
    // An adopted block must come from new[], because the destructor releases it with delete[]. In
    // the other case the caller keeps its buffer, which must hold at least width times height
    // pixels.
    if (how == construct_by::move) {
        pixels = source_pixels;
    } else {
        pixels = allocate_pixels(width, height);
        std::copy_n(source_pixels, pixel_count(width, height), pixels);
    }
}

// The source keeps its width and height but loses its pixels, which is why fill tests the pointer
// as well as the count.
surface::surface(surface&& that) noexcept
    : pixels{ std::exchange(that.pixels, nullptr) }, pixel_width{ that.pixel_width }, pixel_height{ that.pixel_height },
      pixel_order{ that.pixel_order } {}

surface& surface::operator=(surface&& that) noexcept {
    if (this != &that) {
        delete[] pixels;
        pixels = std::exchange(that.pixels, nullptr);
        pixel_width = that.pixel_width;
        pixel_height = that.pixel_height;
        pixel_order = that.pixel_order;
    }
    return *this;
}

surface::~surface() {
    delete[] pixels;
}

uint32_t* surface::data() const {
    return pixels;
}

int surface::width() const {
    return pixel_width;
}

int surface::height() const {
    return pixel_height;
}

vector2<int> surface::size() const {
    return { pixel_width, pixel_height };
}

pixel_format surface::format() const {
    return pixel_order;
}

void surface::fill(uint32_t color) {
    const std::size_t count{ pixel_count(pixel_width, pixel_height) };
    if (count == 0 || !pixels) {
        return;
    }
    std::fill_n(pixels, count, color);
}

void surface::set(int x, int y, uint32_t color) {
    // With a width of 4, pixel (1, 2) is at index 1 + 2 * 4 = 9. The caller must keep x and y
    // inside the surface.
    pixels[x + y * pixel_width] = color;
}

void surface::set(int index, uint32_t color) {
    pixels[index] = color;
}

}
