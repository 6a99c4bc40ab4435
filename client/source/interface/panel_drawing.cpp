/*
 * Turns sheet areas given in pixels into texture coordinates, draws rectangles at a place and
 * size, and keeps single-line texts as textures. A quad is drawn with whatever texture is bound,
 * so callers bind the sheet first, and again after drawing a text, which binds its own.
 */
#include "panel_drawing.hpp"
#include "no/surface.hpp"
#include "no/transform.hpp"
#include "no/ui.hpp"

namespace panel_drawing {

void cut(no::rectangle& quad, float x, float y, float width, float height) {
    // Texture coordinates are fractions of the sheet: with a size of 1024, a pixel position of 512
    // becomes 0.5.
    quad.set_tex_coords(x / sheet_size, y / sheet_size, width / sheet_size, height / sheet_size);
}

void cut(no::rectangle& target, const no::vector4<float>& sprite) {
    cut(target, sprite.x, sprite.y, sprite.z, sprite.w);
}

void quad(const no::rectangle& target, float x, float y, float width, float height) {
    no::set_shader_model(no::transform2{ x, y, width, height });
    target.bind();
    target.draw();
}

void quad(const no::rectangle& target, const no::vector4<float>& area) {
    quad(target, area.x, area.y, area.z, area.w);
}

int text(int texture, std::string& shown, const std::string& wanted) {
    // A texture of -1 always goes on to be created, even if both strings are empty and so already
    // match. Callers must store the returned texture and pass it in next time.
    if (texture != -1 && shown == wanted) {
        return texture;
    }
    shown = wanted;
    const no::surface rendered{ no::shared_ui().font_10.render(wanted, 0xFFFFFF) };
    if (texture == -1) {
        return no::create_texture(rendered);
    }
    no::load_texture(texture, rendered);
    return texture;
}

void draw_text(int texture, float x, float y) {
    if (texture == -1) {
        return;
    }
    const no::vector2<float> size{ text_size(texture) };
    no::ui_resources& ui{ no::shared_ui() };
    no::bind_texture(texture);
    ui.rectangle.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    quad(ui.rectangle, x, y, size.x, size.y);
}

no::vector2<float> text_size(int texture) {
    if (texture == -1) {
        return {};
    }
    const no::vector2<int> size{ no::texture_size(texture) };
    return { static_cast<float>(size.x), static_cast<float>(size.y) };
}

}
