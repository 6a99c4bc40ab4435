/*
 * Finds the tile under a screen pixel by drawing the world in colours that encode tile positions
 * and reading one pixel back. Terrain comes from the pick meshes, and each pickable object is a
 * box in its tile's colour, so a hit on a tall object gives the tile it stands on. The read has to
 * happen before anything draws over the pass and before the window shifts, because the colours are
 * relative to the window's origin.
 */
#include "client/render/world_pick.hpp"
#include "client/render/world_culling.hpp"
#include "client/render/world_renderer.hpp"

namespace {

// What the pick pass clears to, and what the sky would show behind far terrain.
const no::vector3<float> pick_background{ 0.0f, 0.0f, 0.0f };

}

// Inverse of pick_color_of. A zero in either channel is the cleared background, and a value above
// window_size names no tile. With the window at (64, 32), pixel (7, 9) gives tile (70, 40).
std::optional<no::vector2<int>> pick_to_tile(no::vector3<int> pixel, no::vector2<int> window_origin) {
    if (pixel.x <= 0 || pixel.y <= 0 || pixel.x > window_size || pixel.y > window_size) {
        return std::nullopt;
    }
    return no::vector2<int>{ pixel.x - 1 + window_origin.x, pixel.y - 1 + window_origin.y };
}

// Adding one keeps zero free for the background. Dividing by 255 makes each tile one level of an
// 8-bit channel, so the offset plus one has to stay within 255.
no::vector3<float> pick_color_of(no::vector2<int> tile, no::vector2<int> window_origin) {
    return { static_cast<float>(tile.x - window_origin.x + 1) / 255.0f,
             static_cast<float>(tile.y - window_origin.y + 1) / 255.0f, 0.0f };
}

no::model_data<no::pick_vertex> pick_box_model_data() {
    no::model_data<no::pick_vertex> data;
    data.name = "box";
    data.max = { 1.0f, 1.0f, 1.0f };
    const no::vector3<float> white{ 1.0f, 1.0f, 1.0f };
    data.vertices = { { { 0, 0, 0 }, white }, { { 0, 1, 0 }, white }, { { 1, 0, 0 }, white }, { { 1, 1, 0 }, white },
                      { { 0, 0, 1 }, white }, { { 0, 1, 1 }, white }, { { 1, 0, 1 }, white }, { { 1, 1, 1 }, white } };
    data.indices = { 0, 1, 5, 5, 4, 0, 0, 1, 3, 3, 2, 0, 2, 3, 7, 7, 6, 2, 5, 7, 6, 6, 4, 5, 0, 2, 6, 6, 4, 0, 1, 3, 7, 7, 5, 1 };
    return data;
}

void world_renderer::pick() {
    rebuild_dirty_chunks();
    // One sample per pixel and no blending: every pixel must carry exactly one tile's colour.
    no::set_multisampling(false);
    no::set_blending(false);
    no::clear_frame(pick_background);
    draw_pick_pass(view_frustum{ camera.projection() * camera.view() });
    no::set_blending(true);
    no::set_multisampling(true);
}

void world_renderer::pick(no::vector2<int> pixel) {
    rebuild_dirty_chunks();
    no::set_multisampling(false);
    no::set_blending(false);
    // Set before the clear so that the clear is confined to the square too. For pixel (100, 50) it
    // covers 99 to 101 by 49 to 51; the frustum below takes the same square with an exclusive end,
    // (102, 52).
    no::set_scissor({ pixel.x - 1, pixel.y - 1, 3, 3 });
    no::clear_frame(pick_background);
    // Only what can land on those pixels: the slots and boxes along the pixel's ray.
    const no::vector2<float> viewport{ camera.width, camera.height };
    draw_pick_pass(view_frustum{ pixel_region_projection(camera.projection() * camera.view(), { pixel.x - 1, pixel.y - 1 },
                                                         { pixel.x + 2, pixel.y + 2 }, viewport) });
    no::clear_scissor();
    no::set_blending(true);
    no::set_multisampling(true);
}

void world_renderer::draw_pick_pass(const view_frustum& frustum) {
    no::bind_shader(pick_shader);
    no::set_shader_view_projection(camera);
    pick_color.set(no::vector3<float>{ 1.0f, 1.0f, 1.0f });
    for (int slot{ 0 }; slot < 9; slot++) {
        draw_blocks_in_view(pick_meshes[slot], chunk_position(slot), frustum, frustum);
    }
    if (pick_box.is_drawable()) {
        pick_box.bind();
        const auto origin = window_origin();
        const glm::vec3 eye{ eye_position() };
        for (const int id : pickable) {
            const game_object* object{ world.objects.get_object(id) };
            // The list holds ids rather than pointers, so an id may no longer lead to an object;
            // that is tested before anything is read from it.
            if (!object || object->instance_id < 0 || !object->pickable || !object_in_view(*object, eye, frustum)) {
                continue;
            }
            const auto& definition = object->definition();
            pick_color.set(pick_color_of(object->tile(), origin));
            no::transform box;
            // The unit box grows by both scales: object scale 2 and model scale 0.5 give a width
            // of 1, so its corner starts 0.5 before the centre.
            box.scale = { object->scale.x * definition.model_scale.x, object->scale.y * definition.model_scale.y,
                          object->scale.z * definition.model_scale.z };
            // The box stands on the object's position, centred on it across the ground.
            box.position = { object->position.x + definition.model_position.x * object->scale.x - box.scale.x * 0.5f,
                             object->position.y + definition.model_position.y * object->scale.y,
                             object->position.z + definition.model_position.z * object->scale.z - box.scale.z * 0.5f };
            box.rotation = { 270.0f, 0.0f, object->rotation.y };
            no::set_shader_model(box.centered_matrix());
            pick_box.draw();
        }
    }
}

std::optional<no::vector2<int>> world_renderer::tile_at_pixel(no::vector3<int> pixel) const {
    return pick_to_tile(pixel, window_origin());
}

std::optional<no::vector2<int>> world_renderer::pick_tile(no::vector2<int> pixel) {
    pick(pixel);
    return tile_at_pixel(no::read_pixel_at(pixel));
}
