#pragma once

// PNG files: decoding into surfaces (every PNG arrives as 8-bit rgba, rows top first) and writing
// a surface out, which the tools and the screenshot paths use.

#include "no/surface.hpp"

#include <string>

namespace no {

// Never fails outward: a path that is not an existing regular ".png" file gives a 2 x 2 surface
// silently; an unreadable or damaged file gives the same surface and a warning. A file-system error
// other than "not found" while testing the path propagates as std::filesystem::filesystem_error.
surface load_png(const std::string& path);

// Writes the surface as an 8-bit RGBA PNG (bgra surfaces are reordered). Returns false, with a
// warning, when the file can't be written.
bool save_png(const surface& image, const std::string& path);

}
