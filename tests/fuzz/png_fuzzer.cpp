// load_png over arbitrary file contents: any bytes give a decoded image or the 2 x 2 fallback.

#include "no/png.hpp"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path{ "/tmp/brakmor_fuzz_png_" + std::to_string(getpid()) + ".png" };
    {
        std::ofstream file{ path, std::ios::binary | std::ios::trunc };
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const no::surface image{ no::load_png(path) };
    if (image.width() < 1 || image.height() < 1) {
        __builtin_trap();
    }
    return 0;
}
