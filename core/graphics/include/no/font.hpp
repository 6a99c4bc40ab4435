#pragma once

// font: one TrueType face at one pixel size, rasterising whole UTF-8 strings (line breaks included)
// into new rgba surfaces in one colour, with the glyph coverage in the alpha channel.
//
// A font whose file was not found or failed to load has no face: it measures every text as 0 x 0
// and renders it as a 2 x 2 surface, so callers never need to check.

#include "no/surface.hpp"

#include <memory>
#include <string>

namespace no {

namespace ft {

// Creates the process-wide FreeType library handle if there is none. Main thread only.
void initialize();

}

// Reads one code point at `position` and advances past it. Malformed input never stops the caller:
// a stray continuation byte or 0xFE/0xFF gives U+FFFD and advances one byte; a sequence cut short
// by a non-continuation byte gives U+FFFD without consuming that byte; a sequence cut short by the
// end of the text gives the payload read so far. Overlong forms and surrogates are not rejected.
unsigned int decode_utf8(const std::string& text, std::size_t& position);

class font {
public:
    class font_face;

    struct text_size {
        int width{ 0 };  // widest line in pixels
        int height{ 0 }; // the whole block in pixels
        int min_y{ 0 };  // lowest glyph bottom relative to the baseline (0 or negative)
        int max_y{ 0 };  // highest glyph top relative to the baseline
        int lines{ 1 };
    };

    // `path` is tried first, then the system font folders. `size` is the character height in pixels.
    font(const std::string& path, int size);
    font(const font&) = delete;
    font& operator=(const font&) = delete;
    font(font&& that) noexcept;
    font& operator=(font&& that) noexcept;
    ~font();

    bool has_face() const;

    // The text in `color` (0xBBGGRR; the top byte is ignored), in a surface of exactly size(text).
    surface render(const std::string& text, unsigned int color) const;

    // The text cut to fit max_width x max_height as size() measures it: each line loses the code
    // points from the first one that would make it wider, then whole lines go from the end. Text
    // that fits comes back unchanged. Renderers use it to stay within the largest texture.
    std::string fit(const std::string& text, int max_width, int max_height) const;

    // Every line is height / lines rows high, and the height grows with the line count truncated
    // after the spacing factor: 1 line gives h, 2 give 2h, 3 give 3h, 4 give 5h.
    text_size size(const std::string& text) const;

private:
    std::unique_ptr<font_face> face;
    float line_spacing{ 1.25f };
};

}
