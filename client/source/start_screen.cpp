/*
 * Lays out and draws screens made for a fixed design area in a window of whatever size.
 * frame_for_window picks a scale and origin, and screen_frame turns design coordinates into whole
 * window pixels with them. The fonts are rebuilt when that scale changes. The drawing methods
 * share one shader, one colour uniform and one quad, so begin must run before them, and each
 * leaves its texture coordinates and colour behind for the next.
 */
#include "client/start_screen.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "game/protocol.hpp"

#include <algorithm>
#include <cmath>

// The tighter side decides, rounded down to a half step so the area still fits: a fit of 1.8 gives
// floor(3.6) / 2 = 1.5. Below 1 the result stays 1, and the area may then be larger than the
// window.
float interface_scale(int window_width, int window_height) {
    const float fit{ std::min(static_cast<float>(window_width) / design_width, static_cast<float>(window_height) / design_height) };
    return std::max(1.0f, std::floor(fit * 2.0f) / 2.0f);
}

no::transform2 screen_frame::box(float x, float y, float width, float height) const {
    const no::vector2<float> corner{ point(x, y) };
    // The size is rounded apart from the corner, so boxes of equal design size stay equal in
    // pixels wherever they stand.
    return { corner.x, corner.y, std::round(width * scale), std::round(height * scale) };
}

no::vector2<float> screen_frame::point(float x, float y) const {
    return { std::round(origin.x + x * scale), std::round(origin.y + y * scale) };
}

screen_frame frame_for_window(int window_width, int window_height) {
    screen_frame frame;
    // The origin below depends on this scale. Spare room is halved and floored, so 101 spare
    // pixels put the origin at 50.
    frame.scale = interface_scale(window_width, window_height);
    // A window smaller than the design area at scale 1 keeps the area's top left corner visible.
    frame.origin = { std::max(0.0f, std::floor((static_cast<float>(window_width) - design_width * frame.scale) / 2.0f)),
                     std::max(0.0f, std::floor((static_cast<float>(window_height) - design_height * frame.scale) / 2.0f)) };
    return frame;
}

namespace {

no::font font_at(float size) {
    return { no::asset_path("fonts/leo.ttf"), static_cast<int>(std::lround(size)) };
}

}

start_screen_fonts::start_screen_fonts() : text{ font_at(16.0f) }, small{ font_at(11.0f) }, title{ font_at(44.0f) }, scale{ 1.0f } {}

bool start_screen_fonts::rescale(float new_scale) {
    // Exact comparison works for scales from interface_scale, since floats hold multiples of one
    // half exactly. It spares loading three fonts again when nothing changed.
    if (new_scale == scale) {
        return false;
    }
    scale = new_scale;
    text = font_at(16.0f * scale);
    small = font_at(11.0f * scale);
    title = font_at(44.0f * scale);
    return true;
}

void show_text(no::text_view& view, const no::font& font, const std::string& text, bool fonts_changed) {
    // Emptying the stored string makes it differ from the text, so set_text can't take the view as
    // up to date while the font is new.
    if (fonts_changed && !text.empty()) {
        view.text.clear();
    }
    view.set_text(font, text);
    if (text.empty()) {
        view.placement.scale = { 0.0f, 0.0f };
    }
}

start_screen_art::start_screen_art(bool with_context) {
    if (!with_context) {
        return;
    }
    shader = no::create_shader(no::asset_path("shaders/sprite"));
    // The uniform lookup names no shader, so the shader has to be bound first.
    no::bind_shader(shader);
    colour = no::get_shader_variable("uni_Color");
    sheet = no::create_texture(no::load_png(no::asset_path("sprites/ui.png")));
    const no::surface painting{ no::load_png(no::asset_path("sprites/backdrop.png")) };
    if (painting.width() < 16) {
        WARNING("The backdrop sprites/backdrop.png is missing; the screens show a plain dark background");
    } else {
        backdrop = no::create_texture(painting, no::scale_option::linear, false);
        backdrop_size = { painting.width(), painting.height() };
    }
    white = no::create_texture(no::surface{ 2, 2, no::pixel_format::rgba, 0xFFFFFFFF });
}

start_screen_art::~start_screen_art() {
    no::delete_texture(white);
    no::delete_texture(backdrop);
    no::delete_texture(sheet);
    no::delete_shader(shader);
}

void start_screen_art::begin(const no::ortho_camera& camera) {
    no::bind_shader(shader);
    no::set_shader_view_projection(camera);
    set_colour({ 1.0f, 1.0f, 1.0f, 1.0f });
}

void start_screen_art::draw_backdrop(float window_width, float window_height) {
    if (backdrop == -1) {
        fill({ 0.0f, 0.0f, window_width, window_height }, { 0.09f, 0.08f, 0.12f, 1.0f });
        return;
    }
    // Cover the window: the part of the painting with the window's shape, centred.
    const float image_aspect{ static_cast<float>(backdrop_size.x) / static_cast<float>(backdrop_size.y) };
    // The floor of 1 avoids dividing by zero when the window has no height.
    const float window_aspect{ window_width / std::max(window_height, 1.0f) };
    float u{ 0.0f };
    float v{ 0.0f };
    float width{ 1.0f };
    float height{ 1.0f };
    if (window_aspect > image_aspect) {
        height = image_aspect / window_aspect;
        v = (1.0f - height) / 2.0f;
    } else {
        // The window is narrower than the painting, so the sides are cropped: aspects 1.0 and 2.0
        // give width 0.5 and u 0.25.
        width = window_aspect / image_aspect;
        u = (1.0f - width) / 2.0f;
    }
    set_colour({ 1.0f, 1.0f, 1.0f, 1.0f });
    no::bind_texture(backdrop);
    quad.set_tex_coords(u, v, width, height);
    no::set_shader_model(no::transform2{ 0.0f, 0.0f, window_width, window_height });
    quad.bind();
    quad.draw();
}

void start_screen_art::fill(const no::transform2& area, const no::vector4<float>& fill_colour) {
    set_colour(fill_colour);
    no::bind_texture(white);
    quad.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    no::set_shader_model(area);
    quad.bind();
    quad.draw();
}

void start_screen_art::outline(const no::transform2& area, float thickness, const no::vector4<float>& line_colour) {
    const float x{ area.position.x };
    const float y{ area.position.y };
    const float width{ area.scale.x };
    const float height{ area.scale.y };
    fill({ x, y, width, thickness }, line_colour);
    fill({ x, y + height - thickness, width, thickness }, line_colour);
    // The side bars start below the top bar and end above the bottom one, so no corner is drawn
    // twice: height 20 and thickness 2 leave 16.
    fill({ x, y + thickness, thickness, height - 2.0f * thickness }, line_colour);
    fill({ x + width - thickness, y + thickness, thickness, height - 2.0f * thickness }, line_colour);
}

// Sets no colour, so the region is drawn with the one last set, for instance by fill or draw_text.
void start_screen_art::draw_sheet(const no::transform2& area, const no::vector4<float>& region) {
    bind_sheet();
    const no::vector4<float> coords{ sheet_coords(region) };
    quad.set_tex_coords(coords.x, coords.y, coords.z, coords.w);
    no::set_shader_model(area);
    quad.bind();
    quad.draw();
}

void start_screen_art::draw_text(const no::text_view& view, const no::vector4<float>& text_colour) {
    if (view.text.empty()) {
        return;
    }
    set_colour(text_colour);
    // Resets the part of a texture that draw_sheet or draw_backdrop may have left on the shared
    // quad.
    quad.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    view.draw(quad);
}

void start_screen_art::set_colour(const no::vector4<float>& new_colour) {
    colour.set(new_colour);
}

void start_screen_art::bind_sheet() {
    no::bind_texture(sheet);
}

no::vector4<float> start_screen_art::sheet_coords(const no::vector4<float>& region) {
    // Regions are in sheet pixels, and both axes divide by this: x 256 becomes 0.25. A sheet of
    // another size needs this changed too.
    constexpr float size{ 1024.0f };
    return { region.x / size, region.y / size, region.z / size, region.w / size };
}

std::string client_version_text() {
    return "Version " + std::to_string(client_version);
}
