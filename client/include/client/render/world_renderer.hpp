#pragma once

// world_renderer: draws the client's 3 x 3 chunk window of a world: the sky around the camera, the
// terrain textured from the tile atlas, the static objects, the characters (character_renderer),
// the water, and highlighted tiles; and the pick pass that tells which tile is under a pixel.
//
// How the game state uses it (everything on the GL thread, after the world is loaded):
//
//   world_renderer renderer{ world };          // after world.grid.load_window(...)
//   each frame:
//     renderer.camera.transform.position = player position; ...; renderer.camera.update();
//     renderer.pick();                                     // clears to black, draws flat colours
//     auto tile = renderer.tile_at_pixel(read_pixel_at({ mouse x, window height - mouse y }));
//     window clear;  renderer.light_position = { player x, 32, player z };
//     renderer.draw();
//     renderer.draw_tile_highlights({ *tile }, { 0.3f, 0.4f, 0.8f, 0.4f });
//   after the window moved (chunk_grid::shift_to changed the chunk): renderer.refresh_objects();
//   key 7: renderer.load_shaders();
//
// Pick encoding: a pick-pass pixel has red = window-local tile x + 1, green = window-local tile
// z + 1, blue 0; (0, 0, 0) where nothing is. pick_to_tile turns it back into a world tile.
//
// Sources: world_renderer.cpp (construction, the world pass, objects, highlights), world_pick.cpp
// (the pick pass and its encoding, world_pick.hpp), world_culling.cpp (frustum, terrain blocks,
// the haze's cut, the slots' order).
//
// The renderer follows the world's add and remove lists and its window shifts by itself; objects
// are shown only while their tile is inside the window. While the camera's focus nears a border of
// the window, each draw prepares a slot of the window beyond it (next_window), so that crossing
// the border swaps ready meshes in instead of rebuilding nine in that frame.

#include "client/render/character_renderer.hpp"
#include "client/render/chunk_mesh.hpp"
#include "client/render/next_window.hpp"
#include "client/render/static_batches.hpp"
#include "client/render/tile_atlas.hpp"
#include "client/render/world_culling.hpp"
#include "client/render/world_pick.hpp"
#include "game/world.hpp"
#include "no/camera.hpp"
#include "no/gl.hpp"
#include "no/model.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The skybox cube: 24 vertices and 36 indices in the unit cube, texture coordinates in the 4 x 3
// cross layout of the sky image.
no::model_data<no::static_vertex> skybox_model_data();

// Slot swaps that keep every mesh with its chunk after the window moved one chunk.
enum class window_shift { west, east, north, south };
const std::array<std::array<int, 2>, 6>& mesh_swaps(window_shift shift);

class world_renderer {
public:
    no::vector3<float> light_position;
    no::vector3<float> light_color{ 1.0f, 1.0f, 1.0f };
    // The world's view; the game state drives it (focus on the player, pitch, yaw, distance).
    no::perspective_camera camera;

    // Loads the models, the atlas, the sky and the shaders, builds the meshes, starts the character
    // renderer's animation thread and shows every object of the world inside its window.
    explicit world_renderer(world_state& world);
    world_renderer(const world_renderer&) = delete;
    world_renderer& operator=(const world_renderer&) = delete;
    ~world_renderer();

    // (Re)creates the characters' (posed on the processor), pick, static-diffuse and water programs
    // and their uniforms.
    void load_shaders();

    // The world pass: sky, terrain (rebuilding dirty chunks), static objects, characters, water.
    // The caller has cleared the frame.
    void draw();
    // The pick pass: clears to black and draws the terrain and a box per pickable object in their
    // pick colours. Read a pixel with read_pixel_at, then clear before the world pass.
    void pick();
    // The same pass limited to the pixels around `pixel` (origin bottom left): the rest of the frame
    // is left as it was. Enough for reading that one pixel back, and much cheaper.
    void pick(no::vector2<int> pixel);
    // Tiles in world coordinates; tiles at the window's far edge or outside it are skipped.
    void draw_tile_highlights(const std::vector<no::vector2<int>>& tiles, const no::vector4<float>& color);

    // The world tile a pick value names, with this world's window origin.
    std::optional<no::vector2<int>> tile_at_pixel(no::vector3<int> pixel) const;
    // pick(), then the value under a window pixel (origin bottom left), then tile_at_pixel.
    std::optional<no::vector2<int>> pick_tile(no::vector2<int> pixel);

    void show_object(const game_object& object);
    void hide_object(const game_object& object);
    // Hides the object when its tile left the window, shows it otherwise. A static object's
    // placement is read only here and in show_object: code that moves one calls this after.
    void refresh_object(const game_object& object);
    // refresh_object over every object of the world (after the window moved).
    void refresh_objects();

    bool is_visible(int instance_id) const;
    const std::vector<int>& pick_list() const;
    const tile_atlas_layout& atlas() const;
    int atlas_texture() const;
    // What the last pass drew after culling (for tests and the benchmark): static objects, and the
    // draw calls they took.
    int drawn_objects() const;
    int static_object_draws() const;
    const static_batches& static_object_batches() const;
    // Objects farther than this from the eye are skipped: the haze hides them completely.
    static constexpr float draw_distance{ object_draw_distance };
    // Depth at which the lit shaders' haze is complete (their fog_far).
    static constexpr float haze_end{ world_haze_end };
    // Vertex array ids of the slots' meshes, for tests of the window shifts.
    std::array<int, 9> terrain_mesh_ids() const;
    std::array<int, 9> pick_mesh_ids() const;
    const std::vector<no::static_object_vertex>& terrain_vertices(int slot) const;
    const std::vector<no::pick_vertex>& pick_vertices(int slot) const;
    // Chunk meshes rebuilt since construction (terrain and pick mesh of a slot count once; a slot
    // whose prepared mesh was swapped in counts as rebuilt).
    int rebuild_count() const;
    // Window shifts whose nine meshes were swapped in ready-made.
    int prepared_shift_count() const;
    const next_window& upcoming_window() const;
    character_renderer& characters();
    const std::vector<no::attachment_entry>& attachment_table() const;

private:
    struct static_model_entry {
        int definition_id{ -1 };
        int texture{ -1 };
        // The model's index in static_objects.
        int batch_model{ -1 };
    };

    void build_atlas();
    void rebuild_dirty_chunks();
    // Hands the nine prepared meshes over when they fit the grid's window; false otherwise.
    bool take_prepared_window();
    void prepare_next_window();
    void rebuild_slot(int slot);
    void swap_meshes(window_shift shift);
    void draw_static_objects(const view_frustum& frustum);
    // Places a static object into its batch, or moves it there when it moved.
    void place_static_object(const game_object& object);
    // Marks a shown object hidden and takes it from its drawer; a static one's id goes to
    // `leaving_statics` for static_batches::remove. The pick list is the caller's.
    void stop_drawing(const game_object& object, std::vector<int>& leaving_statics);
    // Draws what lies inside `frustum` (world_pick.cpp).
    void draw_pick_pass(const view_frustum& frustum);
    void draw_water();
    static_model_entry* static_entry_of(int definition_id);
    no::vector2<int> window_origin() const;
    // The world tile of slot `slot`'s first tile.
    no::vector2<int> chunk_position(int slot) const;
    glm::vec3 eye_position() const;
    // (surface height of the water quad nearest the camera's focus, 1) or (0, 0) without water.
    no::vector3<float> water_level() const;

    world_state& world;
    tile_atlas_layout atlas_layout;
    int atlas_texture_id{ -1 };
    int white_texture{ -1 };
    int skybox_texture{ -1 };

    int static_shader{ -1 };
    int animated_shader{ -1 };
    int diffuse_shader{ -1 };
    int pick_shader{ -1 };
    int water_shader{ -1 };
    no::shader_variable animated_light_position;
    no::shader_variable animated_light_color;
    no::shader_variable diffuse_light_position;
    no::shader_variable diffuse_light_color;
    no::shader_variable diffuse_color;
    no::shader_variable diffuse_water_level;
    no::shader_variable pick_color;
    no::shader_variable water_light_position;
    no::shader_variable water_light_color;
    no::shader_variable water_time;
    // The sky takes the light's mood (a warm horizon at dusk).
    no::shader_variable sky_light_color;

    std::vector<std::unique_ptr<static_model_entry>> static_models;
    static_batches static_objects;
    std::vector<no::attachment_entry> attachments;
    std::unique_ptr<character_renderer> character_drawer;
    std::vector<int> pickable;
    std::vector<bool> visible;
    no::model pick_box;
    no::model skybox;
    std::array<chunk_mesh<no::static_object_vertex>, 9> terrain;
    std::array<chunk_mesh<no::pick_vertex>, 9> pick_meshes;
    int water_quad{ -1 };
    int highlight_quad{ -1 };
    int rebuilds{ 0 };
    int prepared_shifts{ 0 };
    std::unique_ptr<next_window> upcoming;
    no::timer clock;

    int add_listener{ -1 };
    int remove_listener{ -1 };
    int shift_listeners[4]{ -1, -1, -1, -1 };
};
