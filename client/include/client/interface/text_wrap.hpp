#pragma once

// Breaks text into lines that fit a width, for the chat log and the dialogue box.

#include "no/font.hpp"

#include <string>
#include <vector>

// Lines of at most width pixels in font: breaks at spaces, keeps the text's own line breaks, and
// cuts a word wider than a whole line between code points. Always at least one line; a width
// below one character still advances one code point per line.
std::vector<std::string> wrap_text(const no::font& font, const std::string& text, int width);
