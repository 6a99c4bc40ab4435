// Measuring and rendering arbitrary byte strings (any UTF-8, broken or not) with the UI font. The
// rendered surface must have exactly the measured size.

#include "no/font.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const no::font font{ "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16 };
    const std::string text{ reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512) };
    const auto measured = font.size(text);
    const no::surface rendered{ font.render(text, 0xFFFFFF) };
    if (measured.width > 0 && measured.height > 0 &&
        (rendered.width() != measured.width || rendered.height() != measured.height)) {
        __builtin_trap();
    }
    return 0;
}
