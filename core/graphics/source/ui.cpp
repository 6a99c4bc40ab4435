/*
 * Widgets driven by the mouse and keyboard, plus the fonts, textures and shader they can share.
 * Elements register listeners that capture this, so an element must stay at its address while
 * registered, and the destructors remove them by stored id. Updating picks sprite frames and lays
 * out text, and drawing then uses that state. Text is rendered to a texture when it changes, and
 * that texture's size becomes the text's placement.
 */
#include "no/ui.hpp"
#include "no/debug.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <algorithm>

namespace no {

// ui_element

ui_element::ui_element(program_state& state, ortho_camera& camera) : state{ &state }, camera{ &camera } {
    // A click is emitted when the left button is released over the element, wherever the press
    // began.
    release_listener = state.mouse().release.listen([this](const mouse::button& button) {
        if (button == mouse::button::left && is_hovered()) {
            click.emit();
        }
    });
}

ui_element::~ui_element() {
    state->mouse().release.ignore(release_listener);
}

bool ui_element::is_hovered() const {
    // The camera converts the mouse position first, so that it can be compared with the placement
    // in the same coordinates.
    return placement.contains(camera->mouse_position(state->mouse()));
}

bool ui_element::is_pressed() const {
    return is_hovered() && state->mouse().is_button_down(mouse::button::left);
}

// text_view

text_view::text_view(program_state& state, ortho_camera& camera) : ui_element{ state, camera } {}

text_view::~text_view() {
    delete_texture(texture);
}

// Unchanged text returns early, so calling this at each update costs no new rendering. A texture
// of -1 means none has been created yet; later texts are loaded into the same texture id.
void text_view::set_text(const font& font, const std::string& new_text) {
    if (new_text == text) {
        return;
    }
    text = new_text;
    // Text from outside (chat, dialogue) can be wider than any texture: the part beyond the largest
    // texture side is cut off rather than refused by the driver.
    const int largest{ max_texture_size() };
    const surface rendered{ font.render(font.fit(text, largest, largest), 0xFFFFFF) };
    if (texture == -1) {
        texture = create_texture(rendered);
    } else {
        load_texture(texture, rendered);
    }
    const vector2<int> size{ texture_size(texture) };
    // Alignment reads this scale, so it must be current before align is called on the placement.
    placement.scale = { static_cast<float>(size.x), static_cast<float>(size.y) };
}

void text_view::draw(const rectangle& quad) const {
    if (texture == -1) {
        return;
    }
    bind_texture(texture);
    set_shader_model(placement);
    quad.bind();
    quad.draw();
}

// button

button::button(program_state& state, ortho_camera& camera) : ui_element{ state, camera }, label{ state, camera } {
    sprite.frames = 3;
    sprite.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
}

void button::update() {
    const bool hovered{ is_hovered() };
    const bool left_down{ state->mouse().is_button_down(mouse::button::left) };
    // With fade, two frames are layered: an opaque base and an overlay whose alpha is fade_amount,
    // held between 0 and 1. The steps count per update, not per second: a fade_in_step of 0.25
    // reaches full strength in four updates. Without fade a single frame is chosen: 0 idle, 1
    // hovered, 2 held down.
    if (fade) {
        if (hovered) {
            fade_amount = std::min(fade_amount + fade_in_step, 1.0f);
            base_frame = left_down ? 1.0f : 0.0f;
            overlay_frame = left_down ? 2.0f : 1.0f;
        } else {
            fade_amount = std::max(fade_amount - fade_out_step, 0.0f);
            base_frame = 0.0f;
            overlay_frame = 1.0f;
        }
    } else {
        sprite.set_frame(hovered ? (left_down ? 2 : 1) : 0);
    }
    // Repeated at each update so that the label follows changes in the button's placement or the
    // label's size.
    label.placement.align(label_align, placement, label_offset);
}

void button::draw() {
    // The base is drawn here and the overlay by the shared draw below. The colour uniform is left
    // at the overlay's alpha afterwards; without fade, whatever colour was set before applies.
    if (fade) {
        color_uniform.set(vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        sprite.set_frame(static_cast<int>(base_frame));
        sprite.draw(placement);
        color_uniform.set(vector4<float>{ 1.0f, 1.0f, 1.0f, fade_amount });
        sprite.set_frame(static_cast<int>(overlay_frame));
    }
    sprite.draw(placement);
}

void button::draw_label() {
    if (label.text.empty()) {
        return;
    }
    color_uniform.set(vector4<float>{ label_color.x, label_color.y, label_color.z, 1.0f });
    label.draw(label_quad);
    // The hover colour goes over the normal one with the same alpha as the button's overlay, so
    // both fade together.
    if (fade) {
        color_uniform.set(vector4<float>{ label_hover_color.x, label_hover_color.y, label_hover_color.z, fade_amount });
        label.draw(label_quad);
    }
}

void button::set_tex_coords(float x, float y, float width, float height) {
    sprite.set_tex_coords(x, y, width, height);
}

// input_field

input_field::input_field(program_state& state, ortho_camera& camera, const no::font& font)
    : ui_element{ state, camera }, font{ &font }, display{ state, camera } {
    sprite.frames = 3;
    sprite.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    // A press and release over the field call focus twice, which is harmless because focus ignores
    // a repeat.
    click.listen([this] { focus(); });
    press_listener = state.mouse().press.listen([this](const mouse::button& button) {
        if (button != mouse::button::left) {
            return;
        }
        if (is_hovered()) {
            focus();
        } else {
            blur();
        }
    });
}

input_field::~input_field() {
    // Removes the keyboard listener, which would otherwise keep calling into a destroyed field.
    blur();
    state->mouse().press.ignore(press_listener);
}

void input_field::focus() {
    // The listener id doubles as the focus flag, with -1 for unfocused. A second registration
    // would enter each character twice and lose the first id.
    if (input_listener == -1) {
        input_listener = state->keyboard().input.listen([this](const unsigned int& character) { enter_character(character); });
    }
}

void input_field::blur() {
    state->keyboard().input.ignore(input_listener);
    input_listener = -1;
}

bool input_field::is_focused() const {
    return input_listener != -1;
}

std::string input_field::text() const {
    return entered_text;
}

void input_field::set_text(const std::string& text) {
    entered_text = text;
}

// Both copies must be cleared: update compares with unclipped, and set_text on the display
// compares with its own text. The next update then renders any non-empty text again.
void input_field::refresh() {
    unclipped.clear();
    display.text.clear();
}

void input_field::enter_character(unsigned int character) {
    // Carriage return and codes above 126 are dropped, so a typed character takes one byte and the
    // backspace branch (8) can remove it with one pop_back.
    if (character == 13 || character > 126) {
        return;
    }
    if (character == 8) {
        if (!entered_text.empty()) {
            entered_text.pop_back();
        }
        return;
    }
    entered_text += static_cast<char>(character);
}

void input_field::update() {
    if (is_focused()) {
        sprite.set_frame(2);
    } else {
        sprite.set_frame(is_hovered() ? (state->mouse().is_button_down(mouse::button::left) ? 2 : 1) : 0);
    }
    // Masking and the cursor bar change just this copy; entered_text keeps what was typed.
    std::string shown{ masked ? std::string(entered_text.size(), '*') : entered_text };
    if (is_focused()) {
        shown += '|';
    }
    if (shown != unclipped) {
        // The full string is stored before clipping. Storing the clipped one would make a long
        // text differ, and be measured again, at each update.
        unclipped = shown;
        // A width of zero or less turns clipping off. Cutting from the front keeps the latest
        // characters and the cursor in view: if "abcdef|" is too wide but "cdef|" fits, start
        // stops at 2.
        if (visible_width > 0.0f) {
            // Drops whole code points from the front until the rest fits.
            std::size_t start{ 0 };
            while (start < shown.size() && static_cast<float>(font->size(shown.substr(start)).width) > visible_width) {
                decode_utf8(shown, start);
            }
            shown.erase(0, start);
        }
        display.set_text(*font, shown);
    }
    // Aligned after the text so a new text's size is used in the same step.
    display.placement.align(4, placement, text_offset);
}

void input_field::draw(int background_texture) {
    bind_texture(background_texture);
    sprite.draw(placement);
    // An emptied display may still hold the texture of its former text, or none at all, so the
    // text decides whether to draw.
    if (!display.text.empty()) {
        bind_texture(display.texture);
        set_shader_model(display.placement);
        text_quad.bind();
        text_quad.draw();
    }
}

// Shared UI resources

namespace {

std::unique_ptr<ui_resources> shared_resources;

}

// Textures and a shader are created here, so a graphics context must exist first.
ui_resources::ui_resources()
    : font_9{ asset_path("fonts/leo.ttf"), 9 }, font_10{ asset_path("fonts/leo.ttf"), 10 }, font_14{ asset_path("fonts/leo.ttf"), 14 },
      font_16{ asset_path("fonts/leo.ttf"), 16 } {
    white_texture = create_texture(surface{ 2, 2, pixel_format::rgba, 0xFFFFFFFF });
    // Opaque red, whichever end of the value the channels are read from.
    red_texture = create_texture(surface{ 2, 2, pixel_format::rgba, 0xFF0000FF });
    sprites_texture = create_texture(load_png(asset_path("sprites/ui.png")));
    shader = create_shader(asset_path("shaders/sprite"));
    // The lookup below is given a name but no shader, so the bind comes first. The shader stays
    // bound afterwards.
    bind_shader(shader);
    color = get_shader_variable("uni_Color");
}

ui_resources::~ui_resources() {
    delete_shader(shader);
    delete_texture(sprites_texture);
    delete_texture(red_texture);
    delete_texture(white_texture);
}

// Calling this again keeps the existing resources.
void create_ui_resources() {
    if (!shared_resources) {
        shared_resources = std::make_unique<ui_resources>();
    }
}

// References obtained from shared_ui dangle after this. It must run while the graphics context
// still exists, as the destructor deletes textures and the shader.
void destroy_ui_resources() {
    shared_resources.reset();
}

// Requires an earlier create_ui_resources call.
ui_resources& shared_ui() {
    ASSERT(shared_resources);
    return *shared_resources;
}

}
