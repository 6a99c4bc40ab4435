// A window with every widget kind, for looking at them and for screenshots.
// Usage: widget_gallery [--screenshot OUTPUT.png] [--frames N] [--demo]
//   --screenshot  writes the frame drawn after N updates (default 30) to a PNG and exits
//   --demo        fills the fields and focuses the first one, so one picture shows every state

#include "no/debug.hpp"
#include "no/gl.hpp"
#include "no/loop.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/ui.hpp"
#include "no/window.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The argument after the first match is returned as it stands. An option that is absent, or is the
// last argument, gives an empty string, which the callers treat as "not given".
std::string option_value(const std::string& name) {
    const auto arguments = no::platform::arguments();
    // Adding one to i, rather than subtracting one from the size, keeps the unsigned comparison
    // right for an empty argument list.
    for (std::size_t i{ 0 }; i + 1 < arguments.size(); i++) {
        if (arguments[i] == name) {
            return arguments[i + 1];
        }
    }
    return {};
}

// Texture rectangles in sprites/ui.png (1024 x 1024): the generic button and field strips.
constexpr float sheet{ 1024.0f };

class gallery_state : public no::program_state {
public:
    gallery_state() {
        camera.zoom = 2.0f;
        window().set_clear_color({ 0.3f, 0.3f, 0.3f });
        // The uniform is looked up by name alone, so the shader it belongs to has to be bound
        // first.
        no::bind_shader(shader);
        color = no::get_shader_variable("uni_Color");

        title.set_text(font, "Widget gallery");
        title.placement.position = { 16.0f, 8.0f };
        clicks.placement.position = { 16.0f, 78.0f };
        show_clicks();

        fading.label.set_text(font, "Fading");
        switching.label.set_text(font, "Switching");
        switching.fade = false;
        // Both buttons share one counter and one listener body. The listener captures this, which
        // stays valid because the buttons are members of the state.
        for (no::button* button : { &fading, &switching }) {
            button->color_uniform = color;
            // Texture coordinates are fractions of the sheet: pixel row 400 becomes 400 / 1024 =
            // 0.390625, and the 192 pixel width becomes 0.1875.
            button->set_tex_coords(0.0f, 400.0f / sheet, 192.0f / sheet, 32.0f / sheet);
            button->click.listen([this] {
                click_count++;
                show_clicks();
            });
        }
        fading.placement = { 16.0f, 40.0f, 96.0f, 28.0f };
        switching.placement = { 128.0f, 40.0f, 96.0f, 28.0f };

        password.masked = true;
        for (no::input_field* field : { &name, &password }) {
            field->sprite.set_tex_coords(0.0f, 440.0f / sheet, 192.0f / sheet, 32.0f / sheet);
        }
        name.placement = { 16.0f, 104.0f, 208.0f, 26.0f };
        password.placement = { 16.0f, 138.0f, 208.0f, 26.0f };

        if (no::platform::has_argument("--demo")) {
            name.set_text("player");
            password.set_text("secret");
            name.focus();
        }
        screenshot_path = option_value("--screenshot");
        // The default of 30 survives unless a value was given. Text that is not a number becomes 0
        // in atoi, so the first draw already satisfies the count.
        if (const std::string frames{ option_value("--frames") }; !frames.empty()) {
            screenshot_after = std::atoi(frames.c_str());
        }
    }

    // The shader and the texture are plain integer handles made by the member initialisers, so
    // nothing else in this class releases them.
    ~gallery_state() override {
        no::delete_shader(shader);
        no::delete_texture(sprites);
    }

    void update() override {
        camera.width = static_cast<float>(window().width());
        camera.height = static_cast<float>(window().height());
        fading.update();
        switching.update();
        name.update();
        password.update();
        updates++;
    }

    void draw() override {
        no::bind_shader(shader);
        no::set_shader_view_projection(camera);
        color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        title.draw(quad);
        clicks.draw(quad);
        // The buttons' draw takes no texture, unlike that of the fields, so the sheet is bound
        // here, after the text and right before the button bodies.
        no::bind_texture(sprites);
        fading.draw();
        // A button without fading leaves the colour uniform alone: reset it after the fade alpha.
        color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        switching.draw();
        fading.draw_label();
        switching.draw_label();
        color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
        name.draw(sprites);
        password.draw(sprites);

        // This runs after every widget is drawn, so the pixels read back hold the whole picture.
        // Comparing with >= still works if no draw falls on the exact update count, and the flag
        // keeps a later draw from writing the file again.
        if (!screenshot_path.empty() && updates >= screenshot_after && !screenshot_taken) {
            screenshot_taken = true;
            const no::surface image{ no::read_pixels({ 0, 0 }, window().size()) };
            if (!no::save_png(image, screenshot_path)) {
                exit_code = 1;
            }
            stop();
        }
    }

    // It is static so that main can still read it after the states have been stopped.
    static inline int exit_code{ 0 };

private:
    void show_clicks() {
        clicks.set_text(font, "Clicks: " + std::to_string(click_count));
    }

    no::ortho_camera camera;
    // Members are initialised in declaration order: the camera and the font must stay above the
    // views, buttons and fields that receive them.
    no::font font{ no::asset_path("fonts/leo.ttf"), 16 };
    int shader{ no::create_shader(no::asset_path("shaders/sprite")) };
    no::shader_variable color;
    int sprites{ no::create_texture(no::load_png(no::asset_path("sprites/ui.png"))) };
    no::rectangle quad;
    no::text_view title{ *this, camera };
    no::text_view clicks{ *this, camera };
    no::button fading{ *this, camera };
    no::button switching{ *this, camera };
    no::input_field name{ *this, camera, font };
    no::input_field password{ *this, camera, font };
    int click_count{ 0 };
    int updates{ 0 };
    std::string screenshot_path;
    int screenshot_after{ 30 };
    bool screenshot_taken{ false };
};

}

int main(int argc, char** argv) {
    // The arguments and the asset path must be set before the state is created, since its
    // constructor reads the options and its member initialisers load the font, shader and sprites.
    no::platform::set_arguments(argc, argv);
    no::set_asset_path("assets");
    no::startup_event().emit();
    no::create_state<gallery_state>("Widget gallery", 800, 600, 1, false);
    no::run_loop();
    no::stop_all_states();
    return gallery_state::exit_code;
}
