#pragma once

// What the updater and the login screen share: the interface scale chosen from the window's size,
// the design area both screens are laid out in, and their art (the painted backdrop, the interface
// sprite sheet, plain fills and text in a colour).
//
// Both screens are designed for a 640 x 360 area in interface units. The scale is the largest whole
// or half number at which that area fits the window (2 at 1280 x 720, 3 at 1920 x 1080, 6 at
// 3840 x 2160), never below 1; the area is centred in the window. Fonts are rasterised at their
// size times the scale, so text stays sharp at every scale.

#include "no/camera.hpp"
#include "no/font.hpp"
#include "no/gl.hpp"
#include "no/transform.hpp"
#include "no/ui.hpp"
#include "no/vector.hpp"

#include <string>

constexpr float design_width{ 640.0f };
constexpr float design_height{ 360.0f };

float interface_scale(int window_width, int window_height);

// The design area placed in a window: units to pixels.
struct screen_frame {
    float scale{ 1.0f };
    no::vector2<float> origin; // the design area's top left corner in pixels

    // A rectangle in design units as whole pixels.
    no::transform2 box(float x, float y, float width, float height) const;
    no::vector2<float> point(float x, float y) const;
    float size(float units) const { return units * scale; }
};

screen_frame frame_for_window(int window_width, int window_height);

// The fonts of the two screens at the frame's scale, made again when the scale changes.
struct start_screen_fonts {
    no::font text;  // 16 at scale 1
    no::font small; // 11
    no::font title; // 44, the game's name
    float scale{ 0.0f };

    start_screen_fonts();
    // True when the fonts were made again: every text view must render its text anew.
    bool rescale(float new_scale);
};

// Renders the text again when it changed or when the fonts were made again.
void show_text(no::text_view& view, const no::font& font, const std::string& text, bool fonts_changed);

// Regions of the interface sprite sheet (pixels of sprites/ui.png).
namespace sheet_region {
constexpr no::vector4<float> panel{ 200.0f, 128.0f, 138.0f, 205.0f };
constexpr no::vector4<float> bar_background{ 8.0f, 167.0f, 109.0f, 9.0f };
constexpr no::vector4<float> bar_fill{ 8.0f, 177.0f, 109.0f, 9.0f };
constexpr no::vector4<float> button_strip{ 0.0f, 400.0f, 192.0f, 32.0f };
}

class start_screen_art {
public:
    // Without an OpenGL context (no display) nothing is created and nothing may be drawn.
    explicit start_screen_art(bool with_context);
    start_screen_art(const start_screen_art&) = delete;
    start_screen_art& operator=(const start_screen_art&) = delete;
    ~start_screen_art();

    // Binds the sprite shader with the camera's view and the colour white.
    void begin(const no::ortho_camera& camera);
    // The backdrop covering the whole window, cut at its sides or top and bottom to keep its shape.
    void draw_backdrop(float window_width, float window_height);
    void fill(const no::transform2& area, const no::vector4<float>& colour);
    // An outline `thickness` pixels wide just inside the area.
    void outline(const no::transform2& area, float thickness, const no::vector4<float>& colour);
    void draw_sheet(const no::transform2& area, const no::vector4<float>& region);
    void draw_text(const no::text_view& view, const no::vector4<float>& colour);
    void set_colour(const no::vector4<float>& colour);
    // For widgets that draw with the sheet: binds it and gives its texture coordinates.
    void bind_sheet();
    static no::vector4<float> sheet_coords(const no::vector4<float>& region);

    no::shader_variable colour;

private:
    int shader{ -1 };
    int sheet{ -1 };
    int backdrop{ -1 };
    int white{ -1 };
    no::vector2<int> backdrop_size;
    no::rectangle quad;
};

// The client's version in the corner: "Version N".
std::string client_version_text();
