#pragma once

// The widget set of the 2D screens: ui_element (a rectangle that reports left clicks), text_view
// (a line of rendered text), button (a three-frame sprite with a label and hover fading) and
// input_field (one line of text entry with focus, caret and optional masking).
//
// Widgets are plain members of a state. They live in an orthographic UI camera's coordinates, in
// which the mouse is hit-tested; the state positions them, updates them every fixed step and draws
// them with its sprite shader (bound, with the camera set, before the widgets draw). Listeners are
// removed by the destructors, so no event reaches a destroyed widget.

#include "no/camera.hpp"
#include "no/event.hpp"
#include "no/font.hpp"
#include "no/gl.hpp"
#include "no/transform.hpp"
#include "no/vector.hpp"

#include <memory>
#include <string>

namespace no {

class program_state;

class ui_element {
public:
    transform2 placement{ 0.0f, 0.0f, 1.0f, 1.0f };
    // Emitted when the left button is released over the element, wherever it was pressed.
    message_event<> click;
    program_state* state{ nullptr };
    ortho_camera* camera{ nullptr };
    int release_listener{ -1 };

    ui_element(program_state& state, ortho_camera& camera);
    ui_element(const ui_element&) = delete;
    ui_element& operator=(const ui_element&) = delete;
    virtual ~ui_element();

    bool is_hovered() const;
    // Hovered with the left button physically down.
    bool is_pressed() const;
};

class text_view : public ui_element {
public:
    std::string text;
    int texture{ -1 };

    text_view(program_state& state, ortho_camera& camera);
    ~text_view() override;

    // Renders only when the text differs from the current one; sizes the placement to the text.
    void set_text(const font& font, const std::string& text);
    // Draws nothing before the first text was rendered.
    void draw(const rectangle& quad) const;
};

// Frames of the sprite, left to right: normal, hover, pressed. The owner binds the texture, and
// sets color_uniform to its shader's "uni_Color".
class button : public ui_element {
public:
    text_view label;
    shader_variable color_uniform;
    vector3<float> label_color{ 0.0f, 0.0f, 0.0f };
    vector3<float> label_hover_color{ 1.0f, 1.0f, 1.0f };
    int label_align{ 5 };
    vector2<float> label_offset;
    // Hover cross-fades the normal and hover frames instead of switching.
    bool fade{ true };
    float fade_in_step{ 0.2f };
    float fade_out_step{ 0.1f };
    float fade_amount{ 0.0f };
    float base_frame{ 0.0f };
    float overlay_frame{ 1.0f };
    sprite_animation sprite;
    rectangle label_quad;

    button(program_state& state, ortho_camera& camera);

    void update();
    void draw();
    void draw_label();
    // The texture region holding the three frames side by side.
    void set_tex_coords(float x, float y, float width, float height);
};

// Frames of the sprite: normal, hover, active. Has focus exactly while it listens to the keyboard's
// input event; a left press over it focuses it, a left press anywhere else blurs it.
class input_field : public ui_element {
public:
    bool masked{ false };
    vector2<float> text_offset{ 8.0f, 0.0f };
    // When above 0, only the end of the text that fits this width (in pixels of the font) is shown,
    // so a long entry scrolls inside the field instead of running past it.
    float visible_width{ 0.0f };
    sprite_animation sprite;
    rectangle text_quad;
    const no::font* font{ nullptr };
    text_view display;
    int input_listener{ -1 };
    int press_listener{ -1 };

    // The font is not owned and must outlive the field.
    input_field(program_state& state, ortho_camera& camera, const no::font& font);
    ~input_field() override;

    void focus();
    void blur();
    bool is_focused() const;

    std::string text() const;
    // The display follows at the next update.
    void set_text(const std::string& text);
    // Renders the display again at the next update (after the font changed).
    void refresh();

    void update();
    void draw(int background_texture);

private:
    // Enter is ignored, Backspace removes the last character, codes above 126 are dropped, and
    // everything else (control codes included) is appended as one byte.
    void enter_character(unsigned int character);

    std::string entered_text;
    std::string unclipped; // what the display would show without visible_width
};

// The process-wide resources the in-game panels draw with; created by the game state and destroyed
// with it.
struct ui_resources {
    int white_texture{ -1 }; // 2 x 2, opaque white
    int red_texture{ -1 };   // 2 x 2, opaque red
    int sprites_texture{ -1 }; // "sprites/ui.png"
    no::font font_9;
    no::font font_10;
    no::font font_14;
    no::font font_16;
    int shader{ -1 }; // "shaders/sprite"
    shader_variable color;
    no::rectangle rectangle;

    ui_resources();
    ui_resources(const ui_resources&) = delete;
    ui_resources& operator=(const ui_resources&) = delete;
    ~ui_resources();
};

void create_ui_resources();
void destroy_ui_resources();
// Valid between create_ui_resources and destroy_ui_resources.
ui_resources& shared_ui();

}
