/*
 * Finds a font file, opens it with FreeType, and measures, trims or draws UTF-8 text with it.
 * size, render and fit walk the text alike: decode a code point, look up its glyph, add kerning
 * and the advance in whole pixels. They must stay in step, because render allocates its pixels
 * from what size measured and fit checks its result with size. Loading a glyph overwrites the
 * face's single glyph slot, so even the const methods change shared state and one font cannot
 * serve two threads at once.
 */
#include "no/font.hpp"
#include "no/debug.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

// Sections: the FreeType library handle; finding a font file; font_face; decoding; measuring and
// rendering.

namespace no {

namespace ft {

namespace {

// Shared by all faces. It stays null after a failed start, so the next font constructed tries
// again.
FT_Library library{ nullptr };

}

void initialize() {
    if (library) {
        return;
    }
    MESSAGE("Initializing FreeType");
    if (const FT_Error error{ FT_Init_FreeType(&library) }; error != 0) {
        library = nullptr;
        WARNING("[Error " << error << "] Failed to initialize FreeType");
    }
}

}

namespace {

constexpr unsigned int replacement_character{ 0xFFFD };

// The error_code overload makes a missing or unreadable path count as no file instead of throwing.
bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::vector<std::filesystem::path> system_font_folders() {
    std::vector<std::filesystem::path> folders{ "/usr/share/fonts", "/usr/local/share/fonts" };
    if (const char* home{ std::getenv("HOME") }; home && *home) {
        folders.emplace_back(std::filesystem::path{ home } / ".local/share/fonts");
        folders.emplace_back(std::filesystem::path{ home } / ".fonts");
    }
    return folders;
}

// The system's stand-in for the fonts folder: first <folder>/<path> in each font folder, then any
// file of the same name below them (fonts are installed in per-package subfolders here).
std::string find_system_font(const std::string& path) {
    const std::filesystem::path relative{ path };
    // Joining a folder with an absolute path would discard the folder, and a path ending in a
    // slash has no file name to search for.
    if (relative.is_absolute() || !relative.has_filename()) {
        return {};
    }
    const auto folders = system_font_folders();
    for (const auto& folder : folders) {
        if (is_file(folder / relative)) {
            return (folder / relative).string();
        }
    }
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator entry{ folder, std::filesystem::directory_options::skip_permission_denied, error };
        // increment reports through error where ++ would throw. A folder that is missing or fails
        // midway ends its own search, and the next folder is tried.
        for (; !error && entry != std::filesystem::recursive_directory_iterator{}; entry.increment(error)) {
            if (entry->path().filename() == relative.filename() && is_file(entry->path())) {
                return entry->path().string();
            }
        }
    }
    return {};
}

}

// Sole owner of a FreeType face. Copying is deleted because two owners would release the same face
// twice.
class font::font_face {
public:
    explicit font_face(const std::string& path) {
        MESSAGE("Loading font " << path);
        if (const FT_Error error{ FT_New_Face(ft::library, path.c_str(), 0, &face) }; error != 0) {
            face = nullptr;
            WARNING("[Error " << error << "] Failed to load font: " << path);
            return;
        }
        has_kerning = FT_HAS_KERNING(face);
    }

    font_face(const font_face&) = delete;
    font_face& operator=(const font_face&) = delete;

    ~font_face() {
        if (face) {
            FT_Done_Face(face);
        }
    }

    void set_size(int size) {
        // FreeType takes sizes in 1/64 units, so 16 is passed as 1024. A zero width follows the
        // height, and zero resolutions mean 72 dpi, where one point is one pixel.
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 0) != 0) {
            WARNING("Failed to set char size");
        }
    }

    // Turns the glyph in the slot into a bitmap of 8-bit coverage, so FT_Load_Glyph must have run
    // for that glyph just before.
    bool render_glyph() {
        return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    }

    int kerning(FT_UInt previous_glyph, FT_UInt glyph) const {
        FT_Vector delta{};
        // Glyph 0 stands both for the start of the text and for a character the font lacks;
        // neither has a pair to kern.
        if (!has_kerning || previous_glyph == 0 || glyph == 0) {
            return 0;
        }
        FT_Get_Kerning(face, previous_glyph, glyph, FT_KERNING_DEFAULT, &delta);
        return static_cast<int>(delta.x >> 6);
    }

    FT_Face face{ nullptr };
    bool has_kerning{ false };
};

// Reads one code point and moves position past it. The bytes E2 82 AC give 0x2, then 0x82, then
// 0x20AC. Below the end of the text position advances by at least one byte, so loops over it
// finish even on malformed input; at the end it stays put.
unsigned int decode_utf8(const std::string& text, std::size_t& position) {
    if (position >= text.size()) {
        return replacement_character;
    }
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) {
        return lead;
    }
    int continuation_bytes{ 0 };
    unsigned int value{ 0 };
    if (lead >= 0xC0 && lead <= 0xDF) {
        continuation_bytes = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_bytes = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        continuation_bytes = 3;
        value = lead & 0x07;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
        continuation_bytes = 4;
        value = lead & 0x03;
    } else if (lead >= 0xFC && lead <= 0xFD) {
        continuation_bytes = 5;
        value = lead & 0x01;
    } else {
        // A stray continuation byte, or FE or FF, uses up just this one byte.
        return replacement_character;
    }
    for (int i{ 0 }; i < continuation_bytes; i++) {
        if (position >= text.size()) {
            // Text that ends inside a sequence yields the bits gathered so far: a lone C3 gives 3.
            return value;
        }
        const auto next = static_cast<unsigned char>(text[position]);
        if ((next & 0xC0) != 0x80) {
            // The offending byte is not consumed, so the next call decodes it as a lead byte.
            return replacement_character;
        }
        position++;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

namespace {

bool is_line_break(unsigned int code_point) {
    return code_point == 0x0A || code_point == 0x0D;
}

bool is_byte_order_mark(unsigned int code_point) {
    return code_point == 0xFEFF || code_point == 0xFFFE;
}

// Rounds 1/64 units down, also below zero: -100 is -1.56 pixels and becomes -2, where a plain cast
// would give -1.
int floor_26_6(FT_Pos value) {
    return static_cast<int>(std::floor(static_cast<double>(value) / 64.0));
}

int ceil_26_6(FT_Pos value) {
    return static_cast<int>(std::ceil(static_cast<double>(value) / 64.0));
}

}

// Without a usable file the font stays faceless instead of throwing: size then returns its initial
// values, render a 2 x 2 surface and fit the text unchanged.
font::font(const std::string& path, int size) {
    ft::initialize();
    std::string found{ path };
    if (!is_file(found)) {
        found = find_system_font(path);
        if (found.empty()) {
            WARNING("Did not find font: " << path);
            return;
        }
    }
    face = std::make_unique<font_face>(found);
    if (!face->face) {
        // Dropping the wrapper lets a null face mean unusable everywhere, so the other methods
        // need not look inside it.
        face.reset();
        return;
    }
    face->set_size(size);
}

font::font(font&& that) noexcept {
    std::swap(face, that.face);
    std::swap(line_spacing, that.line_spacing);
}

font& font::operator=(font&& that) noexcept {
    // The old face moves into that and is released when that is destroyed.
    std::swap(face, that.face);
    std::swap(line_spacing, that.line_spacing);
    return *this;
}

// Defined here because unique_ptr needs the complete font_face to delete it.
font::~font() = default;

bool font::has_face() const {
    return face != nullptr;
}

font::text_size font::size(const std::string& text) const {
    text_size result;
    if (!face) {
        return result;
    }
    FT_Face ft_face{ face->face };
    int line_width{ 0 };
    int tallest{ 0 };
    FT_UInt previous_glyph{ 0 };
    std::size_t position{ 0 };
    while (position < text.size()) {
        const unsigned int code_point{ decode_utf8(text, position) };
        if (is_line_break(code_point)) {
            result.width = std::max(result.width, line_width);
            result.lines++;
            line_width = 0;
            continue;
        }
        if (is_byte_order_mark(code_point)) {
            continue;
        }
        const FT_UInt glyph{ FT_Get_Char_Index(ft_face, code_point) };
        line_width += face->kerning(previous_glyph, glyph);
        FT_Load_Glyph(ft_face, glyph, FT_LOAD_DEFAULT);
        const FT_Glyph_Metrics& metrics{ ft_face->glyph->metrics };
        const int top{ floor_26_6(metrics.horiBearingY) };
        const int glyph_height{ ceil_26_6(metrics.height) };
        result.min_y = std::min(result.min_y, top - glyph_height);
        result.max_y = std::max(result.max_y, top);
        tallest = std::max(tallest, glyph_height);
        line_width += static_cast<int>(ft_face->glyph->advance.x >> 6);
        previous_glyph = glyph;
    }
    result.width = std::max(result.width, line_width);
    // Room for the tallest glyph plus the deepest descent: tallest 12 with min_y -3 gives 15. A
    // small glyph set high, such as an apostrophe with top 10 and height 4, needs its top instead,
    // hence the check below.
    int line_height{ tallest - result.min_y };
    if (result.max_y > line_height) {
        line_height = result.max_y;
    }
    // The line count is multiplied by the spacing and truncated before use: 3 lines at spacing 1.5
    // take 4 line heights, not 4.5.
    result.height = line_height * static_cast<int>(static_cast<float>(result.lines) * line_spacing);
    return result;
}

surface font::render(const std::string& text, unsigned int color) const {
    if (!face) {
        return { 2, 2, pixel_format::rgba };
    }
    const text_size measured{ size(text) };
    const int width{ measured.width };
    const int height{ measured.height };
    uint32_t* pixels{ surface::allocate_pixels(width, height) };
    FT_Face ft_face{ face->face };
    const uint32_t rgb{ color & 0xFFFFFF };
    const int line_step{ height / measured.lines };
    int pen{ 0 };
    // Counts the lines still below the current one, because rows are placed upwards from the
    // bottom of the surface.
    int line{ measured.lines - 1 };
    FT_UInt previous_glyph{ 0 };
    std::size_t position{ 0 };
    while (position < text.size()) {
        const unsigned int code_point{ decode_utf8(text, position) };
        if (is_line_break(code_point)) {
            line--;
            pen = 0;
            continue;
        }
        if (is_byte_order_mark(code_point)) {
            continue;
        }
        const FT_UInt glyph{ FT_Get_Char_Index(ft_face, code_point) };
        pen += face->kerning(previous_glyph, glyph);
        FT_Load_Glyph(ft_face, glyph, FT_LOAD_DEFAULT);
        if (!face->render_glyph()) {
            WARNING("Failed to render glyph");
        }
        const FT_GlyphSlot slot{ ft_face->glyph };
        const FT_Bitmap& bitmap{ slot->bitmap };
        // The baseline lies min_y above the bottom, less one step per line below. With height 40,
        // two lines, min_y -4 and bitmap_top 12, the first line's glyph starts at row -4 + 40 - 20
        // - 12 = 4 and the second's at 24.
        const int top_row{ measured.min_y + height - line_step * line - slot->bitmap_top };
        const int left_column{ pen + slot->bitmap_left };
        for (int row{ 0 }; row < static_cast<int>(bitmap.rows); row++) {
            const int y{ top_row + row };
            // Bearings can push a glyph past the measured area, so rows and columns outside the
            // surface are skipped.
            if (y < 0 || y >= height) {
                continue;
            }
            const unsigned char* coverage_row{ bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch };
            for (int column{ 0 }; column < static_cast<int>(bitmap.width); column++) {
                const int x{ left_column + column };
                if (x < 0 || x >= width) {
                    continue;
                }
                const uint32_t coverage{ coverage_row[column] };
                // Coverage becomes alpha. OR keeps what a neighbouring glyph already drew where
                // kerned boxes overlap, since an empty pixel of this glyph adds no alpha.
                pixels[static_cast<std::size_t>(y) * width + x] |= (coverage << 24) | rgb;
            }
        }
        pen += static_cast<int>(slot->advance.x >> 6);
        previous_glyph = glyph;
    }
    return { pixels, width, height, pixel_format::rgba, surface::construct_by::move };
}

std::string font::fit(const std::string& text, int max_width, int max_height) const {
    if (!face) {
        return text;
    }
    // Each line keeps the code points whose advances (as size() adds them up) stay within the width.
    FT_Face ft_face{ face->face };
    std::string fitted;
    // The cap keeps a huge text, most of which may be cut, from reserving its full size up front.
    fitted.reserve(std::min(text.size(), std::size_t{ 4096 }));
    int line_width{ 0 };
    bool line_full{ false };
    FT_UInt previous_glyph{ 0 };
    std::size_t position{ 0 };
    while (position < text.size()) {
        const std::size_t start{ position };
        const unsigned int code_point{ decode_utf8(text, position) };
        if (is_line_break(code_point)) {
            fitted.append(text, start, position - start);
            line_width = 0;
            line_full = false;
            continue;
        }
        // Once one glyph is too wide the rest of the line goes, even narrower glyphs, but decoding
        // continues to find the next break.
        if (line_full) {
            continue;
        }
        if (is_byte_order_mark(code_point)) {
            fitted.append(text, start, position - start);
            continue;
        }
        const FT_UInt glyph{ FT_Get_Char_Index(ft_face, code_point) };
        FT_Load_Glyph(ft_face, glyph, FT_LOAD_DEFAULT);
        // previous_glyph is the last one kept, so the kerning matches what size finds in the
        // trimmed text. With advances of 8 and a width of 20, two glyphs stay, as a third would
        // reach 24.
        const int widened{ line_width + face->kerning(previous_glyph, glyph) + static_cast<int>(ft_face->glyph->advance.x >> 6) };
        if (widened > max_width) {
            line_full = true;
            continue;
        }
        line_width = widened;
        previous_glyph = glyph;
        fitted.append(text, start, position - start);
    }
    // Then whole lines go from the end until the block is low enough. Fewer lines never make a line
    // taller, so the first estimate from the line height is nearly always the last.
    for (text_size measured{ size(fitted) }; measured.height > max_height && !fitted.empty(); measured = size(fitted)) {
        // Reverses size's height formula; both max calls guard against dividing by zero.
        const int line_height{ std::max(1, measured.height / std::max(1, static_cast<int>(static_cast<float>(measured.lines) * line_spacing))) };
        // Keeping at most lines - 1 drops a line each round, so the loop ends. Four lines of
        // height 15 at spacing 1.5 measure 90; for a limit of 50, 50 / 15 = 3 and 3 / 1.5 = 2
        // lines stay, measuring 45.
        int keep{ std::min(measured.lines - 1, static_cast<int>(static_cast<float>(max_height / line_height) / line_spacing)) };
        std::size_t cut{ 0 };
        for (std::size_t i{ 0 }; i < fitted.size() && keep > 0; i++) {
            if (fitted[i] == '\n' || fitted[i] == '\r') {
                if (--keep == 0) {
                    // The cut falls on the break after the last kept line, so that break goes too.
                    // With nothing to keep, cut stays 0 and the text becomes empty.
                    cut = i;
                }
            }
        }
        fitted.resize(cut);
    }
    return fitted;
}

}
