/*
 * Draws the world around the camera: nine terrain chunks, static objects, characters, sky, water
 * and tile highlights. The constructor loads the graphics resources and listens to the grid and
 * the object list. After that, a window shift permutes the chunk meshes, and added or removed
 * objects enter or leave the visible set. Each draw first updates dirty chunk meshes, by taking a
 * window prepared in advance or by rebuilding slots, and ends by preparing more of the next one.
 * Terrain and pick meshes are swapped, rebuilt and handed over together, so a click matches the
 * picture.
 */
#include "client/render/world_renderer.hpp"

#include "no/debug.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

constexpr int no_listener{ -1 };

int load_texture_file(const std::string& name, bool mipmap = false) {
    return no::create_texture(no::load_png(no::asset_path(name)), no::scale_option::nearest_neighbour, mipmap);
}

}

// Each face has its own four vertices because a corner's texture coordinates differ from face to
// face. Corner (0, 0, 1), for example, uses (0, 2/3) on the x = 0 face, (1, 2/3) on z = 1 and
// (0.25, 1) on y = 0.
no::model_data<no::static_vertex> skybox_model_data() {
    constexpr float third{ 1.0f / 3.0f };
    constexpr float two_thirds{ 2.0f / 3.0f };
    no::model_data<no::static_vertex> data;
    data.name = "skybox";
    data.max = { 1.0f, 1.0f, 1.0f };
    data.vertices = {
        // x = 0
        { { 0, 0, 0 }, { 0.25f, two_thirds } }, { { 0, 1, 0 }, { 0.25f, third } },
        { { 0, 0, 1 }, { 0.0f, two_thirds } }, { { 0, 1, 1 }, { 0.0f, third } },
        // z = 0
        { { 0, 0, 0 }, { 0.25f, two_thirds } }, { { 0, 1, 0 }, { 0.25f, third } },
        { { 1, 0, 0 }, { 0.5f, two_thirds } }, { { 1, 1, 0 }, { 0.5f, third } },
        // x = 1
        { { 1, 0, 0 }, { 0.5f, two_thirds } }, { { 1, 1, 0 }, { 0.5f, third } },
        { { 1, 0, 1 }, { 0.75f, two_thirds } }, { { 1, 1, 1 }, { 0.75f, third } },
        // z = 1
        { { 0, 0, 1 }, { 1.0f, two_thirds } }, { { 0, 1, 1 }, { 1.0f, third } },
        { { 1, 0, 1 }, { 0.75f, two_thirds } }, { { 1, 1, 1 }, { 0.75f, third } },
        // y = 0
        { { 0, 0, 0 }, { 0.25f, two_thirds } }, { { 1, 0, 0 }, { 0.5f, two_thirds } },
        { { 0, 0, 1 }, { 0.25f, 1.0f } }, { { 1, 0, 1 }, { 0.5f, 1.0f } },
        // y = 1
        { { 0, 1, 0 }, { 0.25f, third } }, { { 1, 1, 0 }, { 0.5f, third } },
        { { 0, 1, 1 }, { 0.25f, two_thirds } }, { { 1, 1, 1 }, { 0.5f, two_thirds } },
    };
    // The vertices come in groups of four per face, so face 1 starts at vertex 4 and gets the
    // triangles 4, 5, 7 and 7, 6, 4. Reordering the vertices within a group would break this
    // pattern.
    for (uint16_t face{ 0 }; face < 6; face++) {
        const auto f = static_cast<uint16_t>(face * 4);
        data.indices.insert(data.indices.end(), { f, static_cast<uint16_t>(f + 1), static_cast<uint16_t>(f + 3),
                                                  static_cast<uint16_t>(f + 3), static_cast<uint16_t>(f + 2), f });
    }
    return data;
}

// The pairs must be applied in the listed order, as two swaps in a row rotate three slots. For
// west, a row holding A, B, C becomes A, C, B after the first swap and C, A, B after the second:
// two meshes follow their chunks, and the one that fell off the edge is reused on the other side.
// East turns the same row into B, C, A. North and south do this with columns, whose slots are
// three apart.
const std::array<std::array<int, 2>, 6>& mesh_swaps(window_shift shift) {
    static const std::array<std::array<int, 2>, 6> west{ { { 1, 2 }, { 4, 5 }, { 7, 8 }, { 0, 1 }, { 3, 4 }, { 6, 7 } } };
    static const std::array<std::array<int, 2>, 6> east{ { { 0, 1 }, { 3, 4 }, { 6, 7 }, { 1, 2 }, { 4, 5 }, { 7, 8 } } };
    static const std::array<std::array<int, 2>, 6> north{ { { 6, 3 }, { 7, 4 }, { 8, 5 }, { 0, 3 }, { 1, 4 }, { 2, 5 } } };
    static const std::array<std::array<int, 2>, 6> south{ { { 0, 3 }, { 1, 4 }, { 2, 5 }, { 6, 3 }, { 7, 4 }, { 8, 5 } } };
    switch (shift) {
    case window_shift::west: return west;
    case window_shift::east: return east;
    case window_shift::north: return north;
    case window_shift::south: return south;
    }
    return west;
}

world_renderer::world_renderer(world_state& world) : world{ world } {
    camera.fov = 60.0f;
    // Nearer than this the 16-bit depth buffer runs out of precision for the far hills, which
    // then show through the near ones (in the picture and in the pick pass).
    camera.near_plane = 0.25f;
    camera.far_plane = 150.0f;
    camera.distance = 8.0f;

    // Each definition of type 1 gets an entry even when its model fails to load. The entry then
    // keeps its initial texture id, which the destructor compares with -1 before deleting.
    for (const auto& definition : find_definitions(1)) {
        auto entry = std::make_unique<static_model_entry>();
        entry->definition_id = definition.id;
        const std::string path{ no::asset_path("models/" + definition.model + ".nom") };
        no::model_data<no::static_object_vertex> data;
        no::import_model(path, data);
        if (data.vertices.empty()) {
            WARNING("Failed to load model: " << path);
        } else {
            entry->texture = load_texture_file("textures/" + data.texture + ".png");
        }
        // The far version, when the content pipeline made one; it shares the full one's texture.
        no::model_data<no::static_object_vertex> far;
        const std::string far_path{ no::asset_path("models/" + definition.model + "_far.nom") };
        if (std::filesystem::is_regular_file(far_path)) {
            no::import_model(far_path, far);
        }
        // The vertex and index data are moved out here, so the texture name has to be read from
        // the model before this call. Without a far file, the far lists are passed empty.
        entry->batch_model = static_objects.add_model({ std::move(data.vertices), std::move(data.indices) }, entry->texture,
                                                      { std::move(far.vertices), std::move(far.indices) });
        static_models.push_back(std::move(entry));
    }

    character_drawer = std::make_unique<character_renderer>(world);

    pick_box.load(pick_box_model_data());

    water_quad = no::create_vertex_array({ { no::vertex_attribute_specification::floating_point, 3 } });
    highlight_quad = no::create_vertex_array(no::vertex_attributes<no::static_object_vertex>());

    attachments = no::load_attachment_table(no::asset_path("models/attachments.noma"));

    camera.transform.rotation.x = 90.0f;
    load_shaders();

    build_atlas();

    no::surface white{ 2, 2, no::pixel_format::rgba, 0xFFFFFFFFu };
    // Plain white lets draw_tile_highlights take its colour from the shader variable alone.
    white_texture = no::create_texture(white, no::scale_option::nearest_neighbour, false);

    skybox_texture = load_texture_file("textures/skybox.png");
    static_shader = no::create_shader(no::asset_path("shaders/static"));
    // The lookup takes no shader argument, so it has to follow the creation of the shader it is
    // meant for, before another one is created. The same holds for the groups in load_shaders.
    sky_light_color = no::get_shader_variable("uni_LightColor");
    skybox.load(skybox_model_data());

    // A flat unit square at height zero. draw_water stretches and lifts it for each water quad, so
    // these vertices are uploaded just once.
    float water_vertices[]{ 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f };
    uint16_t quad_indices[]{ 0, 1, 2, 3, 2, 0 };
    no::bind_vertex_array(water_quad);
    no::set_vertex_array_vertices(water_quad, reinterpret_cast<unsigned char*>(water_vertices), sizeof(water_vertices));
    no::set_vertex_array_indices(water_quad, reinterpret_cast<unsigned char*>(quad_indices), sizeof(quad_indices));

    for (int slot{ 0 }; slot < 9; slot++) {
        terrain[slot].create();
        pick_meshes[slot].create();
    }
    upcoming = std::make_unique<next_window>();
    upcoming->create();

    auto& grid = world.grid;
    // The callbacks capture this renderer, so the returned ids are kept for the destructor to
    // unregister them. The swap only moves meshes between slots; chunks with new content are
    // picked up through their dirty flags at the next draw or pick.
    shift_listeners[0] = grid.west_listeners.listen([this] { swap_meshes(window_shift::west); });
    shift_listeners[1] = grid.east_listeners.listen([this] { swap_meshes(window_shift::east); });
    shift_listeners[2] = grid.north_listeners.listen([this] { swap_meshes(window_shift::north); });
    shift_listeners[3] = grid.south_listeners.listen([this] { swap_meshes(window_shift::south); });
    add_listener = world.objects.add_listeners.listen([this](const game_object& object) { show_object(object); });
    remove_listener = world.objects.remove_listeners.listen([this](const game_object& object) { hide_object(object); });
    clock.start();
    // Objects added before the listeners were attached raised no event for this renderer, so the
    // whole list is walked once.
    refresh_objects();
}

// The listeners go first, because their callbacks would otherwise reach into a renderer that is
// being torn down. The character renderer is then released ahead of the shaders and textures.
world_renderer::~world_renderer() {
    auto& grid = world.grid;
    grid.west_listeners.ignore(shift_listeners[0]);
    grid.east_listeners.ignore(shift_listeners[1]);
    grid.north_listeners.ignore(shift_listeners[2]);
    grid.south_listeners.ignore(shift_listeners[3]);
    world.objects.add_listeners.ignore(add_listener);
    world.objects.remove_listeners.ignore(remove_listener);
    character_drawer.reset();
    for (auto& entry : static_models) {
        if (entry->texture != -1) {
            no::delete_texture(entry->texture);
        }
    }
    static_models.clear();
    no::delete_vertex_array(water_quad);
    no::delete_vertex_array(highlight_quad);
    no::delete_texture(atlas_texture_id);
    no::delete_texture(white_texture);
    no::delete_texture(skybox_texture);
    for (const int shader : { static_shader, animated_shader, diffuse_shader, pick_shader, water_shader }) {
        no::delete_shader(shader);
    }
}

// Each old shader is deleted before its replacement is stored, so calling this again reloads the
// four shaders in place. The variables must be looked up again each time, since they belong to the
// shader just created. The sky's static_shader is not part of this set; the constructor creates
// it.
void world_renderer::load_shaders() {
    no::delete_shader(animated_shader);
    animated_shader = no::create_shader(no::asset_path("shaders/animatediffuse_placed"));
    animated_light_position = no::get_shader_variable("uni_LightPosition");
    animated_light_color = no::get_shader_variable("uni_LightColor");

    no::delete_shader(pick_shader);
    pick_shader = no::create_shader(no::asset_path("shaders/pick"));
    pick_color = no::get_shader_variable("uni_Color");

    no::delete_shader(diffuse_shader);
    diffuse_shader = no::create_shader(no::asset_path("shaders/staticdiffuse"));
    diffuse_light_position = no::get_shader_variable("uni_LightPosition");
    diffuse_light_color = no::get_shader_variable("uni_LightColor");
    diffuse_color = no::get_shader_variable("uni_Color");
    diffuse_water_level = no::get_shader_variable("uni_WaterLevel");

    no::delete_shader(water_shader);
    water_shader = no::create_shader(no::asset_path("shaders/water"));
    water_light_position = no::get_shader_variable("uni_LightPosition");
    water_light_color = no::get_shader_variable("uni_LightColor");
    water_time = no::get_shader_variable("uni_Time");
}

// The layout passed along here is the one later given to the terrain builders, so this has to run
// before the first chunk mesh is built.
void world_renderer::build_atlas() {
    no::surface sheet{ no::load_png(no::asset_path("textures/tiles.png")) };
    const no::surface atlas_image{ build_tile_atlas(sheet, atlas_layout) };
    atlas_texture_id = no::create_texture(atlas_image, no::scale_option::nearest_neighbour, true);
}

// Slot 0 holds the window's lowest corner. The y of this vector is the world's z axis, as with all
// tile positions here.
no::vector2<int> world_renderer::window_origin() const {
    return { world.grid.chunks[0].x, world.grid.chunks[0].y };
}

no::vector2<int> world_renderer::chunk_position(int slot) const {
    return { world.grid.chunks[slot].x, world.grid.chunks[slot].y };
}

// The camera's transform holds the point it looks at, and the offset leads from there to the eye.
// Culling and nearest-first sorting need the eye, while the water level and the window preparation
// use the focus point.
glm::vec3 world_renderer::eye_position() const {
    const auto eye = camera.transform.position + camera.offset;
    return { eye.x, eye.y, eye.z };
}

void world_renderer::swap_meshes(window_shift shift) {
    for (const auto& [a, b] : mesh_swaps(shift)) {
        swap(terrain[a], terrain[b]);
        swap(pick_meshes[a], pick_meshes[b]);
    }
}

// Builds both meshes from the same chunk state before uploading them. The atlas layout goes only
// to the terrain, as the pick mesh needs no texture.
void world_renderer::rebuild_slot(int slot) {
    world.grid.chunks[slot].dirty = false;
    build_terrain_vertices(world.grid, slot, atlas_layout, terrain[slot].vertices);
    build_pick_vertices(world.grid, slot, pick_meshes[slot].vertices);
    terrain[slot].upload();
    pick_meshes[slot].upload();
    rebuilds++;
}

// Runs at the start of draw and of both pick functions, so whichever comes first after a change
// does the work and the others leave at the dirty test. A prepared window is tried first because
// it replaces all nine slots without building anything here. If it does not match, only the dirty
// slots are rebuilt.
void world_renderer::rebuild_dirty_chunks() {
    const bool any_dirty{ std::any_of(world.grid.chunks.begin(), world.grid.chunks.end(),
                                      [](const world_chunk& chunk) { return chunk.dirty; }) };
    if (!any_dirty || take_prepared_window()) {
        return;
    }
    for (int slot{ 0 }; slot < 9; slot++) {
        if (world.grid.chunks[slot].dirty) {
            rebuild_slot(slot);
        }
    }
}

// All or nothing: once the prepared window matches the grid, all nine slots are taken from it,
// including those that were not dirty. Clearing the flags keeps rebuild_dirty_chunks from building
// them again. Each slot still counts as a rebuild, so one taken window adds nine.
bool world_renderer::take_prepared_window() {
    if (!upcoming->matches(world.grid)) {
        return false;
    }
    for (int slot{ 0 }; slot < 9; slot++) {
        world.grid.chunks[slot].dirty = false;
        upcoming->hand_over(slot, terrain[slot], pick_meshes[slot]);
        rebuilds++;
    }
    prepared_shifts++;
    return true;
}

// A slot of the window ahead per frame, while a border is near.
void world_renderer::prepare_next_window() {
    const auto& focus = camera.transform.position;
    // Rounding down rather than casting keeps negative positions on the right tile: -0.5 belongs
    // to tile -1, where a cast would give 0.
    const auto target = upcoming->target(world.grid, static_cast<int>(std::floor(focus.x)), static_cast<int>(std::floor(focus.z)));
    if (target) {
        upcoming->step(world.grid, world.name, *target, atlas_layout);
    }
}

// The order of the passes matters: opaque objects and characters, then ground, then sky, and the
// blended water last, over what is already there. Blending is left on and face culling off at the
// end, and draw_tile_highlights relies on that state because it sets neither.
void world_renderer::draw() {
    rebuild_dirty_chunks();
    const no::vector3<float> light{ light_position };
    // Wraps once an hour, so 3,600,500 ms gives 0.5 s. The remainder is taken on the integer,
    // before the conversion, because a float loses fine steps as the running time grows.
    const float time{ static_cast<float>(clock.milliseconds() % 3600000) / 1000.0f };

    // Nearest first, and the ground after what stands on it: the depth test then drops the hidden
    // ground's pixels before they are shaded, and on a software rasteriser the ground's pixels
    // are most of the frame's work.
    const view_frustum frustum{ camera.projection() * camera.view() };
    // The ground, the objects, the characters and the sky are opaque: without blending the
    // rasteriser writes their pixels without reading the frame's back. The water and the tile
    // highlights blend.
    no::set_blending(false);
    // The models are closed and wound counter-clockwise outward: their back faces are hidden
    // behind their front ones, and skipping them halves their triangles. (The ground's tiles wind
    // their two triangles opposite ways, and the pick pass draws everything: both go unculled.)
    no::set_face_culling(true);
    no::bind_shader(diffuse_shader);
    no::set_shader_view_projection(camera);
    diffuse_light_position.set(light);
    diffuse_light_color.set(light_color);
    diffuse_color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    // Objects stand above the water; only the ground takes its colour.
    diffuse_water_level.set(no::vector3<float>{});
    draw_static_objects(frustum);

    no::bind_shader(animated_shader);
    no::set_shader_view_projection(camera);
    animated_light_position.set(light);
    animated_light_color.set(light_color);
    // Runs before the draw below so that the characters are drawn in this frame's state.
    character_drawer->update(attachments);
    character_drawer->draw(frustum, eye_position());
    // Has to be off before the ground, whose triangles wind both ways; with culling on, half of
    // each tile would vanish.
    no::set_face_culling(false);

    // The diffuse shader comes back for the ground after the characters used another one. This
    // time it gets the real water level and the tile atlas.
    no::bind_shader(diffuse_shader);
    no::set_shader_view_projection(camera);
    diffuse_light_position.set(light);
    diffuse_light_color.set(light_color);
    diffuse_color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    diffuse_water_level.set(water_level());
    no::bind_texture(atlas_texture_id);
    // Beyond the haze's end the ground shows the haze's colour alone: rows of blocks wholly beyond
    // it are left out.
    view_frustum hazed{ frustum };
    // Only the copy is shortened. The full frustum is passed along with it, and the objects above
    // were tested against the full one.
    hazed.limit_depth(camera.view(), world_haze_end);
    for (const int slot : slots_nearest_first(world.grid, eye_position())) {
        draw_blocks_in_view(terrain[slot], chunk_position(slot), frustum, hazed);
    }

    // The sky follows the camera. Its shader puts it on the far plane and it writes no depth, so
    // drawn after the opaque world it fills only the pixels they left, however far they reach.
    no::bind_shader(static_shader);
    no::set_shader_view_projection(camera);
    sky_light_color.set(light_color);
    no::bind_texture(skybox_texture);
    const auto& p = camera.transform.position;
    no::transform sky;
    // Half the size is subtracted so that the cube is centred on the camera's focus: with x at 100
    // it spans 4 to 196.
    sky.position = { p.x - 96.0f, p.y - 96.0f, p.z - 96.0f };
    sky.scale = { 192.0f, 192.0f, 192.0f };
    no::set_shader_model(sky);
    // Switched back on right after the sky, since later passes and the next frame count on depth
    // writes.
    no::set_depth_write(false);
    skybox.bind();
    skybox.draw();
    no::set_depth_write(true);

    no::bind_shader(water_shader);
    no::set_shader_view_projection(camera);
    water_light_position.set(light);
    water_light_color.set(light_color);
    water_time.set(no::vector3<float>{ time, 0.0f, 0.0f });
    no::set_blending(true);
    draw_water();

    // Done after the drawing, so the window prepared here can serve a later frame at the earliest.
    prepare_next_window();
}

int world_renderer::drawn_objects() const {
    return static_objects.drawn_objects();
}

int world_renderer::static_object_draws() const {
    return static_objects.draw_calls();
}

const static_batches& world_renderer::static_object_batches() const {
    return static_objects;
}

// Finds the water quad closest to the camera's focus across the ground and returns its height,
// with 1 in the second component to mark that there is water. With no quads the result stays all
// zero, the same value draw passes to turn the water colouring off for objects.
no::vector3<float> world_renderer::water_level() const {
    const auto& focus = camera.transform.position;
    float nearest{ -1.0f };
    no::vector3<float> level;
    for (const auto& chunk : world.grid.chunks) {
        for (const auto& quad : chunk.quads) {
            // Clamping the focus to the quad gives its nearest point, so the distance is zero when
            // the focus is over the water. A quad at x 10 with scale_x 4 reaches from 10 to 15; a
            // focus at x 18, level with it in z, is 3 away and scores 9. Squared distances are
            // enough for comparing.
            const float cx{ std::clamp(focus.x, static_cast<float>(quad.x), static_cast<float>(quad.x + quad.scale_x) + 1.0f) };
            const float cz{ std::clamp(focus.z, static_cast<float>(quad.z), static_cast<float>(quad.z + quad.scale_z) + 1.0f) };
            const float distance{ (cx - focus.x) * (cx - focus.x) + (cz - focus.z) * (cz - focus.z) };
            // The negative start value means that nothing has been found yet, which no squared
            // distance can be. On a tie the earlier quad is kept.
            if (nearest < 0.0f || distance < nearest) {
                nearest = distance;
                level = { quad.height, 1.0f, 0.0f };
            }
        }
    }
    return level;
}

void world_renderer::draw_static_objects(const view_frustum& frustum) {
    static_objects.draw(frustum, eye_position());
}

// Expects the water shader to be bound with its light and time already set, as draw does. Each
// quad costs one draw call.
void world_renderer::draw_water() {
    no::bind_vertex_array(water_quad);
    for (const auto& chunk : world.grid.chunks) {
        for (const auto& quad : chunk.quads) {
            no::transform surface;
            surface.position = { static_cast<float>(quad.x) + 0.5f, quad.height, static_cast<float>(quad.z) + 0.5f };
            surface.scale = { static_cast<float>(quad.scale_x) + 0.5f, 1.0f, static_cast<float>(quad.scale_z) + 0.5f };
            no::set_shader_model(surface);
            no::draw_vertex_array(water_quad);
        }
    }
}

// Draws a quad over each tile, shaped to the ground's corner heights. It should follow draw, which
// leaves blending on and fills the depth buffer the quads are tested against. An empty list
// returns before any shader state is touched.
void world_renderer::draw_tile_highlights(const std::vector<no::vector2<int>>& tiles, const no::vector4<float>& color) {
    if (tiles.empty()) {
        return;
    }
    const auto& grid = world.grid;
    no::bind_shader(diffuse_shader);
    no::set_shader_view_projection(camera);
    // The corners below are already in world coordinates, so the model matrix must not move them.
    no::set_shader_model(glm::mat4{ 1.0f });
    diffuse_color.set(color);
    diffuse_water_level.set(no::vector3<float>{});
    // The highlight takes the light of the ground it lies on.
    diffuse_light_position.set(light_position);
    diffuse_light_color.set(light_color);
    no::bind_texture(white_texture);
    no::bind_vertex_array(highlight_quad);
    uint16_t indices[]{ 0, 1, 2, 3, 2, 0 };
    bool indices_set{ false };
    for (const auto& tile : tiles) {
        const int x{ tile.x };
        const int z{ tile.y };
        // The far corner is tested as well because heights are read at x + 1 and z + 1. A tile on
        // the window's last row or column is therefore skipped.
        if (grid.is_out_of_bounds(x, z) || grid.is_out_of_bounds(x + 1, z + 1)) {
            continue;
        }
        // The small lift keeps the highlight from flickering against ground at the same depth.
        const auto h = [&](int tx, int tz) { return grid.walk_height(tx, tz) + 0.01f; };
        const float fx{ static_cast<float>(x) };
        const float fz{ static_cast<float>(z) };
        no::static_object_vertex quad[4]{
            { { fx, h(x, z), fz }, {}, { 0.0f, 0.0f } },
            { { fx + 1.0f, h(x + 1, z), fz }, {}, { 1.0f, 0.0f } },
            { { fx + 1.0f, h(x + 1, z + 1), fz + 1.0f }, {}, { 1.0f, 1.0f } },
            { { fx, h(x, z + 1), fz + 1.0f }, {}, { 0.0f, 1.0f } },
        };
        no::set_vertex_array_vertices(highlight_quad, reinterpret_cast<unsigned char*>(quad), sizeof(quad));
        // The indices are the same for every tile, so they are uploaded with the first one that is
        // drawn and reused for the rest of the call.
        if (!indices_set) {
            no::set_vertex_array_indices(highlight_quad, reinterpret_cast<unsigned char*>(indices), sizeof(indices));
            indices_set = true;
        }
        no::draw_vertex_array(highlight_quad);
    }
    diffuse_color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
}

world_renderer::static_model_entry* world_renderer::static_entry_of(int definition_id) {
    for (auto& entry : static_models) {
        if (entry->definition_id == definition_id) {
            return entry.get();
        }
    }
    return nullptr;
}

// Objects whose definition has no entry are passed over silently. The instance id is the key under
// which the batch later moves or removes the object.
void world_renderer::place_static_object(const game_object& object) {
    if (auto* entry = static_entry_of(object.definition_id)) {
        no::transform placement;
        placement.position = object.position;
        placement.rotation = object.rotation;
        placement.scale = object.scale;
        static_objects.add(object.instance_id, entry->batch_model, object.tile(), placement);
    }
}

// Can be called repeatedly for the same object: the visible flag ensures that its id enters the
// pick list once. An object outside the window is not added, but one already visible is not hidden
// here either; refresh_object and refresh_objects see to that. Types without a case are drawn by
// neither branch, yet still join the pick list.
void world_renderer::show_object(const game_object& object) {
    const int id{ object.instance_id };
    if (id < 0) {
        return;
    }
    if (is_visible(id)) {
        // A static object that moved since it was shown moves in its batch (nothing happens when
        // it did not, so refresh_objects after a window shift stays cheap).
        if (object.definition().type == 1) {
            place_static_object(object);
        }
        return;
    }
    const auto tile = object.tile();
    if (world.grid.is_out_of_bounds(tile.x, tile.y)) {
        return;
    }
    // The flags are indexed by instance id and grow on demand: id 5 with three flags extends the
    // list to six, the new ones false.
    if (static_cast<std::size_t>(id) >= visible.size()) {
        visible.resize(static_cast<std::size_t>(id) + 1, false);
    }
    visible[id] = true;
    pickable.push_back(id);
    switch (object.definition().type) {
    case 1:
        place_static_object(object);
        break;
    case character_object_type:
        character_drawer->add_character(object);
        break;
    default:
        break;
    }
}

// The test makes a second call, or one for an object that was never shown, do nothing. It also
// guards the index used in stop_drawing.
void world_renderer::hide_object(const game_object& object) {
    if (!is_visible(object.instance_id)) {
        return;
    }
    std::vector<int> leaving_statics;
    stop_drawing(object, leaving_statics);
    static_objects.remove(leaving_statics);
    std::erase(pickable, object.instance_id);
}

// Clears the flag and detaches the object from its renderer, but only collects static ids. The
// caller has to remove those from the batches and take the id out of the pick list. The object
// must be visible, because the flag is indexed without a range check.
void world_renderer::stop_drawing(const game_object& object, std::vector<int>& leaving_statics) {
    visible[object.instance_id] = false;
    switch (object.definition().type) {
    case 1:
        leaving_statics.push_back(object.instance_id);
        break;
    case character_object_type:
        character_drawer->remove_character(object);
        break;
    default:
        break;
    }
}

// For a single object that may have moved across the window's edge, where refresh_objects goes
// through them all.
void world_renderer::refresh_object(const game_object& object) {
    const auto tile = object.tile();
    if (world.grid.is_out_of_bounds(tile.x, tile.y)) {
        hide_object(object);
    } else {
        show_object(object);
    }
}

void world_renderer::refresh_objects() {
    // A window shift hides a thousand objects or so: the static ones leave their batches together
    // and the pick list is compacted once, where one at a time cost a pass over both per object.
    std::vector<int> leaving_statics;
    bool hid{ false };
    for (const auto& object : world.objects.objects) {
        if (object.instance_id < 0) {
            continue;
        }
        const auto tile = object.tile();
        if (!world.grid.is_out_of_bounds(tile.x, tile.y)) {
            show_object(object);
        } else if (is_visible(object.instance_id)) {
            stop_drawing(object, leaving_statics);
            hid = true;
        }
    }
    static_objects.remove(leaving_statics);
    if (hid) {
        // Works from the flags stop_drawing has just cleared, so objects shown in the same pass
        // stay in the list.
        std::erase_if(pickable, [this](int id) { return !is_visible(id); });
    }
}

// The range tests come before the index, so ids that were never shown simply count as not visible.
bool world_renderer::is_visible(int instance_id) const {
    return instance_id >= 0 && static_cast<std::size_t>(instance_id) < visible.size() && visible[instance_id];
}

const std::vector<int>& world_renderer::pick_list() const {
    return pickable;
}

const tile_atlas_layout& world_renderer::atlas() const {
    return atlas_layout;
}

int world_renderer::atlas_texture() const {
    return atlas_texture_id;
}

// Indexed by slot. A mesh keeps its id when a shift moves it, so the ids change places here along
// with the meshes.
std::array<int, 9> world_renderer::terrain_mesh_ids() const {
    std::array<int, 9> ids{};
    for (int slot{ 0 }; slot < 9; slot++) {
        ids[slot] = terrain[slot].id();
    }
    return ids;
}

std::array<int, 9> world_renderer::pick_mesh_ids() const {
    std::array<int, 9> ids{};
    for (int slot{ 0 }; slot < 9; slot++) {
        ids[slot] = pick_meshes[slot].id();
    }
    return ids;
}

// The slot must be 0 to 8, as nothing checks it. The vertices are those of the last rebuild or
// swap, so a dirty chunk still shows its old ones until the next draw or pick.
const std::vector<no::static_object_vertex>& world_renderer::terrain_vertices(int slot) const {
    return terrain[slot].vertices;
}

const std::vector<no::pick_vertex>& world_renderer::pick_vertices(int slot) const {
    return pick_meshes[slot].vertices;
}

// Counts slots rather than frames, and includes the nine of each prepared window taken over.
int world_renderer::rebuild_count() const {
    return rebuilds;
}

int world_renderer::prepared_shift_count() const {
    return prepared_shifts;
}

const next_window& world_renderer::upcoming_window() const {
    return *upcoming;
}

character_renderer& world_renderer::characters() {
    return *character_drawer;
}

const std::vector<no::attachment_entry>& world_renderer::attachment_table() const {
    return attachments;
}
