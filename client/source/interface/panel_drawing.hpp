#pragma once

// Drawing helpers the side panel's tabs and the trading window share (interface sheet cuts, quads,
// single-line texts).

#include "no/gl.hpp"
#include "no/vector.hpp"

#include <string>

namespace panel_drawing {

constexpr float sheet_size{ 1024.0f };

void cut(no::rectangle& quad, float x, float y, float width, float height);
void cut(no::rectangle& quad, const no::vector4<float>& sprite);
void quad(const no::rectangle& quad, float x, float y, float width, float height);
void quad(const no::rectangle& quad, const no::vector4<float>& area);
// Renders the text into the texture (created when -1) unless shown already holds it.
int text(int texture, std::string& shown, const std::string& wanted);
void draw_text(int texture, float x, float y);
no::vector2<float> text_size(int texture);

}
