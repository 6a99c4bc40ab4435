// The world renderer under a real window with an OpenGL 4.5 core context: the shader assets link,
// the pick pass names the tile that the camera shows under a pixel, markers exist only in the pick
// pass, a window shift moves and rebuilds the meshes (or swaps in those prepared while the player
// neared the border), and the picture has sky above and ground below with a character where it
// stands.

#include "client/render/world_renderer.hpp"
#include "game/definitions.hpp"
#include "no/gl.hpp"
#include "no/platform.hpp"
#include "private_log.hpp"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <memory>
#include <string>

namespace {

constexpr int screen_width{ 480 };
constexpr int screen_height{ 360 };

// A window with a 4.5 core context and four samples per pixel, as the game asks for (the pick
// pass must read back exact tile colours from a multisampled frame).
class core_context {
public:
    core_context() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
        window = SDL_CreateWindow("render test", 0, 0, screen_width, screen_height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
            return;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            ADD_FAILURE() << "no 4.5 core context: " << SDL_GetError();
            return;
        }
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) {
            ADD_FAILURE() << "glewInit failed";
        }
        while (glGetError() != GL_NO_ERROR) {
        }
        glViewport(0, 0, screen_width, screen_height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_MULTISAMPLE);
    }

    core_context(const core_context&) = delete;
    core_context& operator=(const core_context&) = delete;

    ~core_context() {
        if (context) {
            SDL_GL_DeleteContext(context);
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    bool ready() const {
        return context != nullptr;
    }

private:
    SDL_Window* window{ nullptr };
    SDL_GLContext context{ nullptr };
};

class render_window_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_private_log_folder(); // also points the asset path at bin/assets
        load_game_definitions();
        context = std::make_unique<core_context>();
    }

    static void TearDownTestSuite() {
        context.reset();
    }

    void TearDown() override {
        renderer.reset();
        world.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(context && context->ready());
        int major{ 0 };
        int profile{ 0 };
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        ASSERT_GE(major, 4);
        ASSERT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
        int samples{ 0 };
        glGetIntegerv(GL_SAMPLES, &samples);
        ASSERT_EQ(samples, 4);
    }

    // The world "main" with the window at chunks 1-3 x 0-2 (origin tile (64, 0)); objects only
    // when asked for.
    void open_world(bool with_objects, int column = 2, int row = 1) {
        renderer.reset(); // it listens to the world it was made for
        world = std::make_unique<world_state>();
        world->name = "main";
        if (with_objects) {
            world->objects.load();
        }
        world->grid.load_window(column, row);
        renderer = std::make_unique<world_renderer>(*world);
    }

    void aim(no::vector2<float> focus, float yaw, float pitch, float distance) {
        auto& camera = renderer->camera;
        camera.width = static_cast<float>(screen_width);
        camera.height = static_cast<float>(screen_height);
        camera.transform.position = { focus.x, world->grid.walk_height(static_cast<int>(focus.x), static_cast<int>(focus.y)),
                                      focus.y };
        camera.transform.rotation = { pitch, yaw, 0.0f };
        camera.distance = distance;
        camera.update();
        renderer->light_position = { focus.x, 32.0f, focus.y };
    }

    void draw_frame() {
        no::clear_frame({ 0.0f, 0.0f, 0.0f });
        renderer->draw();
    }

    // The height of the pick surface at a point, as its two triangles per tile lay it: (x, z),
    // (x + 1, z), (x + 1, z + 1) and (x, z), (x, z + 1), (x + 1, z + 1).
    float surface_height(float x, float z) const {
        const int tx{ static_cast<int>(std::floor(x)) };
        const int tz{ static_cast<int>(std::floor(z)) };
        const float u{ x - static_cast<float>(tx) };
        const float w{ z - static_cast<float>(tz) };
        const auto& grid = world->grid;
        const float h0{ grid.walk_height(tx, tz) };
        const float h1{ grid.walk_height(tx + 1, tz) };
        const float h2{ grid.walk_height(tx + 1, tz + 1) };
        const float h3{ grid.walk_height(tx, tz + 1) };
        return u >= w ? h0 + u * (h1 - h0) + w * (h2 - h1) : h0 + w * (h3 - h0) + u * (h2 - h3);
    }

    // Where the ray through a pixel (origin bottom left) first meets the ground, if it does.
    std::optional<glm::vec3> ground_under(int px, int py) const {
        const auto& camera = renderer->camera;
        const glm::mat4 inverse{ glm::inverse(camera.projection() * camera.view()) };
        const float nx{ (static_cast<float>(px) + 0.5f) / screen_width * 2.0f - 1.0f };
        const float ny{ (static_cast<float>(py) + 0.5f) / screen_height * 2.0f - 1.0f };
        glm::vec4 near_point{ inverse * glm::vec4{ nx, ny, -1.0f, 1.0f } };
        glm::vec4 far_point{ inverse * glm::vec4{ nx, ny, 1.0f, 1.0f } };
        const glm::vec3 from{ glm::vec3{ near_point } / near_point.w };
        const glm::vec3 to{ glm::vec3{ far_point } / far_point.w };
        const glm::vec3 direction{ glm::normalize(to - from) };
        const float length{ glm::length(to - from) };
        const auto below = [&](const glm::vec3& p) { return p.y < surface_height(p.x, p.z); };
        float previous{ 0.0f };
        for (float t{ 0.02f }; t < length; t += 0.02f) {
            const glm::vec3 point{ from + direction * t };
            if (world->grid.is_out_of_bounds(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.z)))) {
                previous = t;
                continue;
            }
            if (below(point)) {
                float a{ previous };
                float b{ t };
                for (int i{ 0 }; i < 30; i++) {
                    const float middle{ (a + b) * 0.5f };
                    (below(from + direction * middle) ? b : a) = middle;
                }
                return from + direction * b;
            }
            previous = t;
        }
        return std::nullopt;
    }

    enum class pick_kind { whole_frame, one_pixel };

    // A grid of pixels whose ray meets the ground read back as the tile it meets: after a pick pass
    // over the whole frame, or by the pass limited to each pixel (pick_tile, as the game asks).
    // Returns the number of pixels checked.
    int check_picks(const std::string& what, pick_kind kind = pick_kind::whole_frame) const {
        int checked{ 0 };
        for (int py{ 10 }; py < screen_height; py += 37) {
            for (int px{ 7 }; px < screen_width; px += 41) {
                const auto hit = ground_under(px, py);
                if (!hit) {
                    continue;
                }
                // Pixels whose ray meets the ground right at a tile border may fall either way.
                const float fx{ hit->x - std::floor(hit->x) };
                const float fz{ hit->z - std::floor(hit->z) };
                if (fx < 0.06f || fx > 0.94f || fz < 0.06f || fz > 0.94f) {
                    continue;
                }
                const no::vector2<int> expected{ static_cast<int>(std::floor(hit->x)), static_cast<int>(std::floor(hit->z)) };
                const auto picked = kind == pick_kind::one_pixel ? renderer->pick_tile({ px, py })
                                                                 : renderer->tile_at_pixel(no::read_pixel_at({ px, py }));
                EXPECT_EQ(picked, std::optional{ expected }) << "pixel " << px << ", " << py << ", " << what;
                checked++;
            }
        }
        return checked;
    }

    static inline std::unique_ptr<core_context> context;
    std::unique_ptr<world_state> world;
    std::unique_ptr<world_renderer> renderer;
};

TEST_F(render_window_test, shader_assets_link_with_their_vertex_formats) {
    struct shader_case {
        const char* folder;
        int attributes;
    };
    const shader_case cases[]{ { "shaders/static", 2 }, { "shaders/staticdiffuse", 3 }, { "shaders/animatediffuse", 10 },
                               { "shaders/animatediffuse_placed", 3 }, { "shaders/pick", 2 }, { "shaders/water", 1 }, { "shaders/sprite", 3 } };
    for (const auto& c : cases) {
        const int id{ no::create_shader(no::asset_path(c.folder)) };
        const GLuint program{ no::renderer_state().shaders[id].id };
        GLint linked{ GL_FALSE };
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        char log[1024]{};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        EXPECT_EQ(linked, GL_TRUE) << c.folder << ": " << log;
        const auto names = no::shader_attribute_names(no::read_file(no::asset_path(std::string{ c.folder } + "/vertex.glsl")));
        EXPECT_EQ(static_cast<int>(names.size()), c.attributes) << c.folder;
        // Inputs a program does not use are inactive (-1); the others sit at their format's place.
        int active{ 0 };
        for (int location{ 0 }; location < static_cast<int>(names.size()); location++) {
            const GLint found{ glGetAttribLocation(program, names[location].c_str()) };
            EXPECT_TRUE(found == -1 || found == location) << c.folder << " " << names[location] << " at " << found;
            active += found == location ? 1 : 0;
        }
        EXPECT_GE(active, 1) << c.folder;
        EXPECT_NE(no::renderer_state().shaders[id].model_view_projection_location, -1) << c.folder;
        no::delete_shader(id);
    }
}

TEST_F(render_window_test, the_pick_pass_names_the_tile_the_camera_shows) {
    open_world(false);
    struct camera_case {
        no::vector2<float> focus;
        float yaw;
        float pitch;
        float distance;
    };
    const camera_case cases[]{
        { { 100.5f, 100.5f }, 0.0f, 40.0f, 12.0f },   { { 100.5f, 100.5f }, 135.0f, 25.0f, 20.0f },
        { { 150.0f, 100.0f }, -70.0f, 30.0f, 25.0f }, // over the lake: the water surface is picked
        { { 120.3f, 60.7f }, 60.0f, 70.0f, 9.0f },    { { 180.5f, 40.5f }, 20.0f, 35.0f, 14.0f }, // the ridge
    };
    for (const auto& c : cases) {
        aim(c.focus, c.yaw, c.pitch, c.distance);
        const auto eye = renderer->camera.transform.position + renderer->camera.offset;
        ASSERT_GT(eye.y, surface_height(eye.x, eye.z) + 0.5f) << "the camera of yaw " << c.yaw << " is under the ground";
        const std::string what{ "yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch) };
        renderer->pick();
        EXPECT_GE(check_picks(what), 25);
        // The sky reads as nothing when the camera looks over the horizon.
        if (c.pitch < 20.0f) {
            EXPECT_EQ(renderer->tile_at_pixel(no::read_pixel_at({ screen_width / 2, screen_height - 2 })), std::nullopt);
        }
        // The pass limited to a pixel draws only what lies along its ray, and reads the same.
        EXPECT_GE(check_picks(what + ", one pixel", pick_kind::one_pixel), 25);
    }
    // Through the renderer's own helper as the game state uses it.
    aim({ 100.5f, 100.5f }, 0.0f, 60.0f, 10.0f);
    EXPECT_EQ(renderer->pick_tile({ screen_width / 2, screen_height / 2 }), (no::vector2<int>{ 100, 100 }));
}

TEST_F(render_window_test, markers_are_drawn_only_in_the_pick_pass) {
    open_world(false);
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    const no::surface before{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };

    ASSERT_EQ(get_definition(0).type, 3);
    // A new object stands at the origin, outside this window, until it is placed.
    const int id{ world->objects.add_object(0) };
    auto* object = world->objects.get_object(id);
    EXPECT_FALSE(renderer->is_visible(id));
    object->position = { 101.5f, world->grid.walk_height(101, 100), 100.5f };
    renderer->refresh_object(*object);
    EXPECT_TRUE(renderer->is_visible(id));
    ASSERT_EQ(renderer->pick_list().size(), 1u);

    draw_frame();
    const no::surface after{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    int different{ 0 };
    for (int i{ 0 }; i < screen_width * screen_height; i++) {
        different += before.data()[i] != after.data()[i] ? 1 : 0;
    }
    EXPECT_EQ(different, 0);

    // In the pick pass its box stands over its tile.
    const auto top = renderer->camera.world_to_screen({ 101.5f, object->position.y + 0.8f, 100.5f });
    const no::vector2<int> pixel{ static_cast<int>(top.x), screen_height - 1 - static_cast<int>(top.y) };
    renderer->pick();
    EXPECT_EQ(renderer->tile_at_pixel(no::read_pixel_at(pixel)), (no::vector2<int>{ 101, 100 }));
    // Not pickable: the pass shows the ground behind it.
    object->pickable = false;
    renderer->pick();
    EXPECT_NE(renderer->tile_at_pixel(no::read_pixel_at(pixel)), (no::vector2<int>{ 101, 100 }));
}

TEST_F(render_window_test, a_west_shift_moves_the_meshes_and_rebuilds_all_nine) {
    open_world(false);
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    EXPECT_EQ(renderer->rebuild_count(), 9);
    draw_frame();
    EXPECT_EQ(renderer->rebuild_count(), 9); // nothing dirty, nothing rebuilt
    const auto terrain = renderer->terrain_mesh_ids();
    const auto pick = renderer->pick_mesh_ids();
    world->grid.shift_to(96, 96); // window from chunk column 1 to 0
    ASSERT_EQ(world->grid.chunks[0].x, 0);
    const auto moved = renderer->terrain_mesh_ids();
    const auto moved_pick = renderer->pick_mesh_ids();
    for (int row{ 0 }; row < 3; row++) {
        EXPECT_EQ(moved[row * 3 + 1], terrain[row * 3 + 0]);
        EXPECT_EQ(moved[row * 3 + 2], terrain[row * 3 + 1]);
        EXPECT_EQ(moved[row * 3 + 0], terrain[row * 3 + 2]);
        EXPECT_EQ(moved_pick[row * 3 + 1], pick[row * 3 + 0]);
        EXPECT_EQ(moved_pick[row * 3 + 0], pick[row * 3 + 2]);
    }
    renderer->pick();
    EXPECT_EQ(renderer->rebuild_count(), 18);
    for (const auto& chunk : world->grid.chunks) {
        EXPECT_FALSE(chunk.dirty);
    }
    // Every slot now holds its new chunk's terrain.
    for (int slot{ 0 }; slot < 9; slot++) {
        auto expected = renderer->terrain_vertices(slot);
        build_terrain_vertices(world->grid, slot, renderer->atlas(), expected);
        EXPECT_EQ(std::memcmp(expected.data(), renderer->terrain_vertices(slot).data(), expected.size() * sizeof(expected[0])), 0)
            << "slot " << slot;
    }
}

// A shift hides the objects of the chunks that left the window and shows those of the chunks that
// came, in the pick list and in the static batches alike; an object removed from an area that
// keeps others leaves only itself.
TEST_F(render_window_test, a_shift_hides_the_objects_that_left_and_shows_those_that_came) {
    open_world(false); // window x 64-255, z 0-191
    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const auto place = [&](int x, int z) {
        const int id{ world->objects.add_object(rock->id) };
        auto* object = world->objects.get_object(id);
        object->position = { static_cast<float>(x) + 0.5f, 0.0f, static_cast<float>(z) + 0.5f };
        renderer->refresh_object(*object);
        return id;
    };
    // Three in one area and one in another of the east column, one in the middle column, one in
    // the column west of the window.
    const std::vector<int> east_area{ place(200, 100), place(201, 100), place(205, 101) };
    const int east_other{ place(230, 40) };
    const int middle{ place(100, 100) };
    const int west{ place(30, 100) };
    const auto& batches = renderer->static_object_batches();
    const auto expect_shown = [&](const std::vector<int>& shown, const std::vector<int>& hidden, int areas, const char* when) {
        auto picks = renderer->pick_list();
        std::sort(picks.begin(), picks.end());
        auto expected = shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(picks, expected) << when;
        for (const int id : shown) {
            EXPECT_TRUE(batches.contains(id)) << when << ", object " << id;
        }
        for (const int id : hidden) {
            EXPECT_FALSE(batches.contains(id)) << when << ", object " << id;
        }
        EXPECT_EQ(batches.area_count(), areas) << when;
    };
    std::vector<int> east{ east_area };
    east.push_back(east_other);
    std::vector<int> before{ east };
    before.push_back(middle);
    expect_shown(before, { west }, 3, "before the shift");

    world->grid.shift_to(96, 96); // window x 0-191
    renderer->refresh_objects();
    expect_shown({ middle, west }, east, 2, "after the west shift");
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    EXPECT_EQ(no::gl_error_count(), 0);

    world->grid.shift_to(160, 96); // back to x 64-255
    renderer->refresh_objects();
    expect_shown(before, { west }, 3, "after the shift back");

    world->objects.remove_object(east_area[1]);
    expect_shown({ east_area[0], east_area[2], east_other, middle }, { east_area[1], west }, 3, "after a removal");
}

TEST_F(render_window_test, a_border_ahead_is_prepared_and_its_crossing_swaps_ready_meshes_in) {
    struct crossing_case {
        no::vector2<float> approach; // where the player walks for ten frames
        no::vector2<float> crossing; // where the window is then moved
        bool prepared;               // whether the crossing found its meshes ready
    };
    // The window starts at (0, 0): its borders are at x = 160 and z = 160.
    const crossing_case cases[]{
        { { 150.5f, 100.5f }, { 160.5f, 100.5f }, true },
        { { 110.5f, 151.5f }, { 110.5f, 162.5f }, true },
        // Prepared eastward, then moved south: built in the frame, as without preparation.
        { { 150.5f, 100.5f }, { 120.5f, 170.5f }, false },
    };
    for (const auto& c : cases) {
        const std::string what{ "crossing to " + std::to_string(c.crossing.x) + ", " + std::to_string(c.crossing.y) };
        open_world(false, 1, 1);
        aim(c.approach, 90.0f, 40.0f, 12.0f);
        draw_frame(); // builds the nine meshes, and takes the chunks of the window ahead
        ASSERT_EQ(renderer->rebuild_count(), 9);
        for (int frame{ 0 }; frame < 9; frame++) {
            draw_frame();
        }
        EXPECT_EQ(renderer->upcoming_window().slots_built(), 9) << what;
        EXPECT_EQ(renderer->rebuild_count(), 9) << what;

        world->grid.shift_to(static_cast<int>(c.crossing.x), static_cast<int>(c.crossing.y));
        aim(c.crossing, 90.0f, 40.0f, 12.0f);
        renderer->pick();
        EXPECT_EQ(renderer->prepared_shift_count(), c.prepared ? 1 : 0) << what;
        EXPECT_EQ(renderer->rebuild_count(), 18) << what;
        for (const auto& chunk : world->grid.chunks) {
            EXPECT_FALSE(chunk.dirty) << what;
        }
        // Whichever way they came, the meshes are what a rebuild makes now, and picks name the
        // tiles the camera shows right in the crossing frame.
        for (int slot{ 0 }; slot < 9; slot++) {
            auto terrain = renderer->terrain_vertices(slot);
            build_terrain_vertices(world->grid, slot, renderer->atlas(), terrain);
            EXPECT_EQ(std::memcmp(terrain.data(), renderer->terrain_vertices(slot).data(), terrain.size() * sizeof(terrain[0])), 0)
                << what << ", slot " << slot;
            auto pick = renderer->pick_vertices(slot);
            build_pick_vertices(world->grid, slot, pick);
            EXPECT_EQ(std::memcmp(pick.data(), renderer->pick_vertices(slot).data(), pick.size() * sizeof(pick[0])), 0)
                << what << ", slot " << slot;
        }
        EXPECT_GE(check_picks(what), 25);
        // The picture has no hole where a slot's mesh was replaced: ground fills the lower half.
        draw_frame();
        const no::surface frame{ no::read_pixels({ 0, 0 }, { screen_width, screen_height / 2 }) };
        int black{ 0 };
        for (int i{ 0 }; i < screen_width * screen_height / 2; i++) {
            black += (frame.data()[i] & 0x00FFFFFFu) == 0 ? 1 : 0;
        }
        EXPECT_EQ(black, 0) << what;
    }
}

struct region_colour {
    double r{ 0.0 };
    double g{ 0.0 };
    double b{ 0.0 };
};

// Mean colour of a block of a screenshot (row 0 at the top).
region_colour mean_colour(const no::surface& image, int x0, int y0, int x1, int y1) {
    region_colour mean;
    int count{ 0 };
    for (int y{ std::max(y0, 0) }; y < std::min(y1, image.height()); y++) {
        for (int x{ std::max(x0, 0) }; x < std::min(x1, image.width()); x++) {
            const uint32_t pixel{ image.data()[y * image.width() + x] };
            mean.r += pixel & 0xFF;
            mean.g += (pixel >> 8) & 0xFF;
            mean.b += (pixel >> 16) & 0xFF;
            count++;
        }
    }
    if (count > 0) {
        mean.r /= count;
        mean.g /= count;
        mean.b /= count;
    }
    return mean;
}

// Static objects are drawn from per-area copies: one shows where it stands, follows a move into
// another area, and leaves the picture as it was when removed.
TEST_F(render_window_test, a_static_object_shows_where_it_stands_and_follows_its_moves) {
    open_world(false);
    aim({ 100.5f, 100.5f }, 0.0f, 35.0f, 10.0f);
    draw_frame();
    const no::surface empty{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };

    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const int id{ world->objects.add_object(rock->id) };
    auto* object = world->objects.get_object(id);
    const auto place = [&](no::vector2<int> tile) {
        object->position = { static_cast<float>(tile.x) + 0.5f, world->grid.walk_height(tile.x, tile.y),
                             static_cast<float>(tile.y) + 0.5f };
        renderer->refresh_object(*object);
        draw_frame();
        return no::read_pixels({ 0, 0 }, { screen_width, screen_height });
    };
    // How much the picture differs from the empty one around a point a little above a tile's middle.
    const auto change_at = [&](const no::surface& picture, no::vector2<int> tile) {
        const float x{ static_cast<float>(tile.x) + 0.5f };
        const float z{ static_cast<float>(tile.y) + 0.5f };
        const auto point = renderer->camera.world_to_screen({ x, world->grid.walk_height(tile.x, tile.y) + 0.2f, z });
        const int px{ static_cast<int>(point.x) };
        const int py{ static_cast<int>(point.y) };
        const auto before = mean_colour(empty, px - 4, py - 4, px + 4, py + 4);
        const auto after = mean_colour(picture, px - 4, py - 4, px + 4, py + 4);
        return std::abs(after.r - before.r) + std::abs(after.g - before.g) + std::abs(after.b - before.b);
    };
    // Tiles 101 and 94 lie in neighbouring areas.
    const no::vector2<int> east{ 101, 100 };
    const no::vector2<int> west{ 94, 100 };
    const auto at_east = place(east);
    EXPECT_GT(change_at(at_east, east), 30.0);
    EXPECT_LT(change_at(at_east, west), 1.0);
    EXPECT_EQ(renderer->drawn_objects(), 1);
    const auto at_west = place(west);
    EXPECT_GT(change_at(at_west, west), 30.0);
    EXPECT_LT(change_at(at_west, east), 1.0);
    EXPECT_EQ(renderer->static_object_batches().area_count(), 1);

    world->objects.remove_object(id);
    draw_frame();
    const no::surface removed{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    int different{ 0 };
    for (int i{ 0 }; i < screen_width * screen_height; i++) {
        different += empty.data()[i] != removed.data()[i] ? 1 : 0;
    }
    EXPECT_EQ(different, 0);
    EXPECT_EQ(renderer->drawn_objects(), 0);
}

// A rock drawn from afar takes its far version, and its full one as the camera nears; inside the
// band between the two distances it keeps the version it drew, also when it moves a little or
// the window shifts.
TEST_F(render_window_test, static_objects_draw_their_far_version_by_distance) {
    open_world(false);
    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const int id{ world->objects.add_object(rock->id) };
    auto* object = world->objects.get_object(id);
    const no::vector2<float> focus{ 100.5f, 100.5f };
    object->position = { focus.x, world->grid.walk_height(100, 100), focus.y };
    renderer->refresh_object(*object);
    const auto& batches = renderer->static_object_batches();
    // Looks at the rock from `distance` (from the eye to the rock's centre, a little above it),
    // and returns whether it drew far.
    const auto far_from = [&](float distance) {
        const auto& camera = renderer->camera;
        const glm::vec3 centre{ object->position.x, object->position.y + 1.2f, object->position.z };
        aim(focus, 0.0f, 30.0f, distance);
        for (int i{ 0 }; i < 6; i++) {
            const glm::vec3 eye{ camera.transform.position.x + camera.offset.x, camera.transform.position.y + camera.offset.y,
                                 camera.transform.position.z + camera.offset.z };
            aim(focus, 0.0f, 30.0f, camera.distance + distance - glm::length(centre - eye));
        }
        draw_frame();
        EXPECT_EQ(batches.drawn_objects(), 1) << "at " << distance;
        const bool far{ batches.drawn_far_objects() == 1 };
        // Of its version, exactly the triangles that face the eye are drawn (the rest are culled
        // anyway).
        no::model_data<no::static_object_vertex> data;
        no::import_model(no::asset_path(std::string{ "models/rock" } + (far ? "_far" : "") + ".nom"), data);
        no::transform placement;
        placement.position = object->position;
        placement.rotation = object->rotation;
        placement.scale = object->scale;
        const glm::mat4 matrix{ placement.to_matrix() };
        const glm::vec3 eye{ camera.transform.position.x + camera.offset.x, camera.transform.position.y + camera.offset.y,
                             camera.transform.position.z + camera.offset.z };
        int facing{ 0 };
        for (std::size_t i{ 0 }; i + 2 < data.indices.size(); i += 3) {
            glm::vec3 corners[3];
            for (std::size_t k{ 0 }; k < 3; k++) {
                const auto& p = data.vertices[data.indices[i + k]].position;
                corners[k] = glm::vec3{ matrix * glm::vec4{ p.x, p.y, p.z, 1.0f } };
            }
            facing += glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), eye - corners[0]) > 0.0f ? 1 : 0;
        }
        EXPECT_EQ(batches.drawn_triangles(), facing) << "at " << distance;
        return far;
    };
    const float middle{ (far_version_from + near_version_from) * 0.5f };
    EXPECT_FALSE(far_from(20.0f));
    EXPECT_FALSE(far_from(middle + 1.0f));
    EXPECT_TRUE(far_from(far_version_from + 1.0f));
    EXPECT_TRUE(far_from(middle - 1.0f));
    // Moved a tile on, inside the band: still far, where a new object there would draw full.
    object->position.x += 1.0f;
    renderer->refresh_object(*object);
    EXPECT_TRUE(far_from(middle - 1.0f));
    world->grid.shift_to(96, 96);
    renderer->refresh_objects();
    EXPECT_TRUE(far_from(middle - 1.0f));
    EXPECT_FALSE(far_from(near_version_from - 1.0f));
    EXPECT_FALSE(far_from(middle + 1.0f));
}

// Areas never drawn that come into view in the haze (as a window shift brings them) are built two
// a frame, so that the frame of the shift does not build them all; a new one near the eye is built
// at once.
TEST_F(render_window_test, new_areas_in_the_haze_are_built_a_few_a_frame_and_near_ones_at_once) {
    open_world(false);
    const auto statics = find_definitions(1);
    const auto rock = std::find_if(statics.begin(), statics.end(), [](const auto& d) { return d.model == "rock"; });
    ASSERT_NE(rock, statics.end());
    const no::vector2<float> focus{ 100.5f, 100.5f };
    aim(focus, 0.0f, 25.0f, 12.0f);
    const auto& camera = renderer->camera;
    const glm::vec3 eye{ camera.transform.position.x + camera.offset.x, camera.transform.position.y + camera.offset.y,
                         camera.transform.position.z + camera.offset.z };
    // The axis the camera looks along on the ground, and the one across it.
    const glm::vec2 toward{ focus.x - eye.x, focus.y - eye.z };
    const glm::vec2 ahead{ std::abs(toward.x) > std::abs(toward.y) ? glm::vec2{ toward.x > 0.0f ? 1.0f : -1.0f, 0.0f }
                                                                   : glm::vec2{ 0.0f, toward.y > 0.0f ? 1.0f : -1.0f } };
    const glm::vec2 across{ ahead.y, -ahead.x };
    const auto place = [&](glm::vec2 at) {
        const int id{ world->objects.add_object(rock->id) };
        auto* object = world->objects.get_object(id);
        const no::vector2<int> tile{ static_cast<int>(std::floor(at.x)), static_cast<int>(std::floor(at.y)) };
        object->position = { static_cast<float>(tile.x) + 0.5f, world->grid.walk_height(tile.x, tile.y), static_cast<float>(tile.y) + 0.5f };
        renderer->refresh_object(*object);
        return glm::length(glm::vec3{ object->position.x, object->position.y, object->position.z } - eye);
    };
    const glm::vec2 middle{ focus.x, focus.y };
    place(middle);
    const auto& batches = renderer->static_object_batches();
    draw_frame();
    ASSERT_EQ(batches.drawn_objects(), 1);
    // Five new areas in the haze, 16 tiles apart across the view, and one near the eye.
    for (int k{ -2 }; k <= 2; k++) {
        EXPECT_GT(place(middle + ahead * 40.0f + across * (16.0f * static_cast<float>(k))), world_haze_start + 12.0f) << k;
    }
    EXPECT_LT(place(middle + ahead * 12.0f), world_haze_start);
    const int rebuilds_before{ batches.rebuild_count() };
    const int per_frame{ static_batches::new_far_areas_per_frame };
    draw_frame();
    EXPECT_EQ(batches.drawn_objects(), 2 + per_frame);
    EXPECT_EQ(batches.rebuild_count() - rebuilds_before, 1 + per_frame);
    draw_frame();
    EXPECT_EQ(batches.drawn_objects(), std::min(7, 2 + 2 * per_frame));
    for (int frame{ 0 }; frame < 5; frame++) {
        draw_frame();
    }
    EXPECT_EQ(batches.drawn_objects(), 7);
    EXPECT_EQ(batches.marked_area_count(), 0);
}

TEST_F(render_window_test, the_village_shows_sky_above_ground_below_and_a_character) {
    open_world(true, 1, 1);
    // Looking north over the meadow west of the village square, low enough to see the sky.
    aim({ 88.5f, 100.5f }, 0.0f, 12.0f, 7.0f);
    draw_frame();
    const no::surface empty{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    const auto sky = mean_colour(empty, 0, 0, screen_width, screen_height / 8);
    EXPECT_GT(sky.b, sky.r) << "sky " << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(sky.b, 120.0);
    const auto ground = mean_colour(empty, 0, screen_height * 7 / 8, screen_width, screen_height);
    EXPECT_GT(ground.g, ground.b) << "ground " << ground.r << " " << ground.g << " " << ground.b;
    EXPECT_GT(ground.g, 50.0);

    const int id{ world->objects.add_character(1) };
    auto* object = world->objects.get_object(id);
    object->position = { 88.5f, world->grid.walk_height(88, 99), 99.5f };
    renderer->refresh_object(*object);
    ASSERT_NE(renderer->characters().find_entry(id), nullptr);
    draw_frame();
    const no::surface with_character{ no::read_pixels({ 0, 0 }, { screen_width, screen_height }) };
    const auto chest = renderer->camera.world_to_screen({ 88.5f, object->position.y + 1.1f, 99.5f });
    const int cx{ static_cast<int>(chest.x) };
    const int cy{ static_cast<int>(chest.y) };
    const auto without = mean_colour(empty, cx - 6, cy - 10, cx + 6, cy + 10);
    const auto with = mean_colour(with_character, cx - 6, cy - 10, cx + 6, cy + 10);
    const double change{ std::abs(with.r - without.r) + std::abs(with.g - without.g) + std::abs(with.b - without.b) };
    EXPECT_GT(change, 40.0) << "at " << cx << ", " << cy;
    // Away from it the picture is the same.
    const auto corner_before = mean_colour(empty, 0, screen_height - 40, 40, screen_height);
    const auto corner_after = mean_colour(with_character, 0, screen_height - 40, 40, screen_height);
    EXPECT_NEAR(corner_before.g, corner_after.g, 1.0);
}

}
