// Looks at the game's models: one model on a turntable playing an animation, or contact sheets
// written as PNG files (for people, and for the tests that check the pixels).
//
// Usage, from the folder that holds "assets":
//   model_viewer NAME [ANIMATION] [--hold ITEM]...    a window with NAME turning, ANIMATION playing;
//                                                      items hang where the attachment table says
//   model_viewer --sheet OUT.png                       every model, one cell each
//   model_viewer --animations OUT.png [--model NAME] [--hold ITEM]...
//                                                      every animation at four moments, a row each
//   model_viewer --still OUT.png [--model NAME] [--animation NAME] [--cut legs|body|legs_body]
//                                                      one front view on black, the mesh variant cut
//                                                      by the vertex colours as the game cuts it
// Skinned models (120-byte vertices) use shaders/animatediffuse, static ones shaders/staticdiffuse.

#include "no/debug.hpp"
#include "no/gl.hpp"
#include "no/loop.hpp"
#include "no/model.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/skeletal_animator.hpp"
#include "no/window.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The first match wins. The scan stops one short of the end, so a name given as the very last
// argument counts as absent and yields the fallback, as there is no value to read after it.
std::string option_value(const std::string& name, const std::string& fallback = {}) {
    const auto arguments = no::platform::arguments();
    for (std::size_t i{ 0 }; i + 1 < arguments.size(); i++) {
        if (arguments[i] == name) {
            return arguments[i + 1];
        }
    }
    return fallback;
}

// Keeps command-line order and duplicates: "--hold sword --hold shield" gives { sword, shield },
// which the constructor then loads as models[1] and models[2].
std::vector<std::string> option_values(const std::string& name) {
    std::vector<std::string> values;
    const auto arguments = no::platform::arguments();
    for (std::size_t i{ 0 }; i + 1 < arguments.size(); i++) {
        if (arguments[i] == name) {
            values.push_back(arguments[i + 1]);
        }
    }
    return values;
}

// The mesh variants: triangles with a vertex of the cut colour go (red legs, blue body).
std::vector<uint16_t> cut_triangles(const no::model_data<no::animated_mesh_vertex>& data, bool legs, bool body) {
    // The limits leave a little slack around the pure red and pure blue written by skinned_model
    // for region::legs and region::body. The white of region::other fails both tests, because all
    // of its channels are high.
    auto red = [](const no::vector4<float>& c) { return c.x > 0.9f && c.y < 0.1f && c.z < 0.1f; };
    auto blue = [](const no::vector4<float>& c) { return c.x < 0.1f && c.y < 0.1f && c.z > 0.9f; };
    std::vector<uint16_t> kept;
    // Adding 2 to the index, rather than subtracting from the unsigned size, keeps an empty list
    // from wrapping around, and leaves out an incomplete last triangle.
    for (std::size_t i{ 0 }; i + 2 < data.indices.size(); i += 3) {
        bool drop{ false };
        for (std::size_t k{ 0 }; k < 3; k++) {
            const auto& color = data.vertices[data.indices[i + k]].color;
            // One marked corner is enough to drop the whole triangle. Vertices are left in place
            // and only indices go, so the indices that are kept still point at the right vertices.
            drop = drop || (legs && red(color)) || (body && blue(color));
        }
        if (!drop) {
            kept.insert(kept.end(), { data.indices[i], data.indices[i + 1], data.indices[i + 2] });
        }
    }
    return kept;
}

// A loaded model with its texture, and for skinned ones an animator with one instance.
struct shown_model {
    no::model model;
    bool skinned{ false };
    int texture{ -1 };
    std::unique_ptr<no::skeletal_animator> animator;
    // Meaningful only while `animator` is set; static models keep -1.
    int instance{ -1 };

    shown_model() = default;
    // The destructor deletes the texture id, so a copy would delete it twice. Declaring this also
    // rules out moving, which is why these are held by unique_ptr: the address of `model`, from
    // which the animator is made, stays put.
    shown_model(const shown_model&) = delete;
    ~shown_model() {
        // The animator was made from `model`, so it goes first, while the model and its texture
        // still exist.
        animator.reset();
        no::delete_texture(texture);
    }
};

// The scene clock: the animators read it, so sheets can show exact moments.
std::atomic<int64_t> scene_microseconds{ 0 };

// The file is tried as a skinned model first. An empty stream or a refusal by read_model means it
// is loaded as a static one instead, and then `cut` has no effect.
std::unique_ptr<shown_model> load_shown(const std::string& name, const std::string& cut = {}) {
    const std::string path{ no::asset_path("models/" + name + ".nom") };
    auto shown = std::make_unique<shown_model>();
    no::model_data<no::animated_mesh_vertex> skinned;
    no::io_stream stream;
    no::read_file(path, stream);
    if (stream.size() > 0 && no::read_model(stream, skinned)) {
        // Searching for each word lets "legs", "body" and "legs_body" share one path, the last
        // matching both. The cut has to come before load, so that the model is built from the
        // shortened index list.
        if (!cut.empty()) {
            skinned.indices = cut_triangles(skinned, cut.find("legs") != std::string::npos, cut.find("body") != std::string::npos);
        }
        shown->model.load(skinned);
        shown->skinned = true;
        shown->animator = std::make_unique<no::skeletal_animator>(shown->model);
        // Every animator reads the same counter, so setting it once moves the subject and its held
        // items to the same moment.
        shown->animator->set_clock([] { return scene_microseconds.load(); });
        shown->instance = shown->animator->add_instance();
    } else {
        shown->model.load<no::static_object_vertex>(path);
    }
    // The texture is named by the loaded model itself, so this must follow the load.
    // Nearest-neighbour sampling keeps the small palette swatches from blending into each other.
    shown->texture = no::create_texture(no::load_png(no::asset_path("textures/" + shown->model.texture() + ".png")),
                                        no::scale_option::nearest_neighbour, false);
    return shown;
}

// The order here is the order of the cells on the sheet, from left to right and starting at the
// top row.
const std::vector<std::string> every_model{ "character", "goblin", "armour_body", "armour_legs", "boots", "sword",
                                            "shield", "axe", "spear", "fishing_rod", "helmet", "tree_oak", "tree_pine",
                                            "rock", "house", "well", "signpost", "fence", "stall", "tent", "campfire",
                                            "bush" };

// A turntable runs until it is closed; the other three draw, write one PNG and stop by themselves.
enum class mode { turntable, sheet, animations, still };

// Shows one subject, models[0], with any held items after it. The constructor picks the mode from
// the arguments and loads the models, and draw poses them and renders them. On a turntable a
// separate thread evaluates the animators against the running clock; in the other modes draw sets
// the scene clock itself, so a picture shows exact moments.
class viewer_state : public no::program_state {
public:
    viewer_state() {
        window().set_clear_color({ 0.55f, 0.62f, 0.7f });
        skinned_shader = no::create_shader(no::asset_path("shaders/animatediffuse"));
        // The lookup takes no shader argument, so each group of variables is fetched right after
        // its own shader is created. Both shaders have a uni_LightPosition, hence the separate
        // handles.
        skinned_light = no::get_shader_variable("uni_LightPosition");
        skinned_light_color = no::get_shader_variable("uni_LightColor");
        bones = no::get_shader_variable("uni_Bones");
        static_shader = no::create_shader(no::asset_path("shaders/staticdiffuse"));
        static_light = no::get_shader_variable("uni_LightPosition");
        static_light_color = no::get_shader_variable("uni_LightColor");
        static_color = no::get_shader_variable("uni_Color");
        table = no::load_attachment_table(no::asset_path("models/attachments.noma"));

        output = option_value("--sheet");
        if (!output.empty()) {
            current_mode = mode::sheet;
            for (const auto& name : every_model) {
                models.push_back(load_shown(name));
            }
            // The sheet poses each model on its own in draw_sheet, so it needs neither a chosen
            // animation nor held items nor the animation thread.
            return;
        }
        // Each test overwrites `output`, so --animations wins over --still. With neither given it
        // ends up empty and the mode stays turntable.
        if (output = option_value("--animations"); !output.empty()) {
            current_mode = mode::animations;
        } else if (output = option_value("--still"); !output.empty()) {
            current_mode = mode::still;
            window().set_clear_color({ 0.0f, 0.0f, 0.0f });
        }
        std::string name{ option_value("--model", "character") };
        animation = option_value("--animation", current_mode == mode::still ? "idle" : "");
        const auto arguments = no::platform::arguments();
        // Plain arguments count only on the turntable, and only before the first option:
        // "model_viewer goblin walk" shows the goblin walking. A name given this way overrides
        // --model.
        if (current_mode == mode::turntable && arguments.size() > 1 && arguments[1].rfind("--", 0) != 0) {
            name = arguments[1];
            if (arguments.size() > 2 && arguments[2].rfind("--", 0) != 0) {
                animation = arguments[2];
            }
        }
        // The subject must be the first entry, since pose_all, hang and draw treat models[0] as
        // the carrier. The cut applies to it alone, not to the items.
        models.push_back(load_shown(name, option_value("--cut")));
        for (const auto& item : option_values("--hold")) {
            models.push_back(load_shown(item));
        }
        // With no animation asked for, a skinned subject plays its first one. A static subject
        // leaves the name empty.
        if (animation.empty() && models[0]->skinned && models[0]->model.total_animations() > 0) {
            animation = models[0]->model.animation(0).name;
        }
        // Started after the last push_back, because the thread walks `models` and the vector must
        // not change under it.
        if (current_mode == mode::turntable) {
            animation_loop.start([this] {
                scene_microseconds = clock.microseconds();
                for (auto& shown : models) {
                    if (shown->animator) {
                        shown->animator->animate();
                    }
                }
            });
            clock.start();
        }
    }

    ~viewer_state() override {
        // The thread calls into the animators, so it is stopped before the models that own them
        // are destroyed.
        animation_loop.stop();
        models.clear();
        no::delete_shader(skinned_shader);
        no::delete_shader(static_shader);
    }

    void update() override {
        // Degrees per update: a full turn takes 600 updates.
        turn += 0.6f;
        updates++;
    }

    void draw() override {
        const int width{ window().width() };
        const int height{ window().height() };
        switch (current_mode) {
        case mode::turntable:
            // A negative time leaves the shared clock alone, since the animation thread is
            // advancing it. The still below passes 0 and so shows the first moment of the
            // animation.
            pose_all(animation, -1.0f);
            draw_cell(*models[0], 0, 0, width, height, turn, true);
            break;
        case mode::still:
            pose_all(animation, 0.0f);
            draw_cell(*models[0], 0, 0, width, height, 0.0f, true);
            break;
        case mode::sheet:
            draw_sheet(width, height);
            break;
        case mode::animations:
            draw_animation_sheet(width, height);
            break;
        }
        // The sheets leave the viewport at their last cell, so the full window is restored before
        // pixels are read or the next frame begins.
        window().set_viewport(0, 0, width, height);
        // Waits until three updates have run. `saved` is set before the write, so a later draw
        // does not write again, even after a failure.
        if (current_mode != mode::turntable && updates >= 3 && !saved) {
            saved = true;
            if (!no::save_png(no::read_pixels({ 0, 0 }, window().size()), output)) {
                exit_code = 1;
            }
            stop();
        }
    }

    // Static because main reads it after stop_all_states, when the state object can no longer be
    // asked.
    static inline int exit_code{ 0 };

private:
    // Requests the animation on every skinned model and evaluates it at `seconds` after its start
    // (negative: leave the clock to the animation thread).
    void pose_all(const std::string& name, float seconds) {
        for (auto& shown : models) {
            if (!shown->animator) {
                continue;
            }
            // Compares the addresses of the vector's elements, which works because the loop
            // variable is a reference. Items play their own "default" while the subject plays
            // `name`.
            const bool item{ &shown != &models[0] };
            shown->animator->set_animation(shown->instance, item ? "default" : name);
            if (item) {
                hang(*shown, name);
            }
        }
        if (seconds >= 0.0f) {
            // The request is handed over while the clock reads zero, so the value set next is the
            // time since the animation's start: 0.25 seconds becomes 250000 microseconds.
            scene_microseconds = 0;
            sync_all();
            scene_microseconds = static_cast<int64_t>(seconds * 1e6f);
            for (auto& shown : models) {
                if (shown->animator) {
                    shown->animator->animate();
                }
            }
            // Items hang from the pose just computed: hand it over, place them, evaluate them again.
            sync_all();
            // Starts at 1, as the subject's pose is already final. Without this second pass the
            // items would keep the place they got from the subject's previous pose.
            for (std::size_t i{ 1 }; i < models.size(); i++) {
                if (models[i]->animator) {
                    hang(*models[i], name);
                    models[i]->animator->sync();
                    models[i]->animator->animate();
                }
            }
        }
        // Hands the latest poses over for drawing. On the turntable this is the one sync of the
        // frame, and it picks up what the thread has evaluated.
        sync_all();
    }

    void sync_all() {
        for (auto& shown : models) {
            if (shown->animator) {
                shown->animator->sync();
            }
        }
    }

    // Places an item on the carrying model's node for the animation, as the game does.
    void hang(shown_model& item, const std::string& name) {
        const shown_model& carrier{ *models[0] };
        // A static carrier has no animated nodes to follow, so the item is left unattached.
        if (!carrier.animator) {
            return;
        }
        auto& animator = *item.animator;
        no::attachment attachment{ animator.attachment_of(item.instance) };
        // The entry is looked up by carrier, animation and item together, so one item can sit
        // differently in different animations of the same carrier.
        no::find_attachment(table, carrier.model, carrier.model.index_of_animation(name), item.model.name(), attachment);
        animator.set_attached(item.instance, true);
        animator.set_attachment(item.instance, attachment);
        // Reads the carrier's node as last evaluated and synced, so pose_all must sync the carrier
        // before calling this for an exact moment.
        animator.set_root(item.instance, carrier.animator->node_transform(carrier.instance, attachment.node));
    }

    // Draws the scene's models in a viewport cell, framed by the first model's box, seen from the
    // front turned by `yaw` degrees.
    void draw_cell(shown_model& shown, int x, int y, int width, int height, float yaw, bool with_items) {
        window().set_viewport(x, y, width, height);
        const glm::vec3 low{ shown.model.min().x, shown.model.min().y, shown.model.min().z };
        const glm::vec3 high{ shown.model.max().x, shown.model.max().y, shown.model.max().z };
        const glm::vec3 center{ (low + high) * 0.5f };
        // Half the diagonal of the box, so the sphere around the center holds the model at every
        // yaw. The lower limit keeps the camera from closing in on a tiny or empty box.
        const float radius{ std::max(0.3f, glm::length(high - low) * 0.5f) };
        const float fov{ 35.0f };
        // The distance at which a sphere of this radius just fits the vertical field of view, plus
        // 5 percent. For radius 1: 1 / sin(17.5 degrees) is about 3.33, and the margin makes it
        // 3.49.
        const float distance{ radius / std::sin(glm::radians(fov * 0.5f)) * 1.05f };
        const float yaw_radians{ glm::radians(yaw) };
        // 0.96 and 0.28 are the sides of a right triangle with hypotenuse 1, so the eye keeps the
        // same distance at every yaw, raised about 16 degrees. Yaw 0 looks from the +z side.
        const glm::vec3 eye{ center + distance * glm::vec3{ std::sin(yaw_radians) * 0.96f, 0.28f, std::cos(yaw_radians) * 0.96f } };
        const glm::mat4 view{ glm::lookAt(eye, center, glm::vec3{ 0.0f, 1.0f, 0.0f }) };
        const glm::mat4 projection{ glm::perspective(glm::radians(fov), static_cast<float>(width) / static_cast<float>(height),
                                                     0.05f, distance * 4.0f) };
        // Scaled by the radius, so large and small models are lit from the same direction. It does
        // not depend on yaw: the camera circles while model and light stand still.
        const glm::vec3 light{ center + glm::vec3{ 2.0f, 4.0f, 5.0f } * radius };
        draw_model(shown, view, projection, light);
        if (with_items) {
            for (std::size_t i{ 1 }; i < models.size(); i++) {
                draw_model(*models[i], view, projection, light);
            }
        }
    }

    void draw_model(shown_model& shown, const glm::mat4& view, const glm::mat4& projection, const glm::vec3& light) {
        if (!shown.model.is_drawable()) {
            return;
        }
        if (shown.skinned) {
            // The shader is bound first, because the matrices and light values that follow go to
            // the bound shader.
            no::bind_shader(skinned_shader);
            no::set_shader_view_projection(view, projection);
            skinned_light.set(no::vector3<float>{ light.x, light.y, light.z });
            skinned_light_color.set(no::vector3<float>{ 1.0f, 0.97f, 0.9f });
            no::bind_texture(shown.texture);
            shown.animator->bones_uniform = bones;
            shown.animator->draw();
        } else {
            no::bind_shader(static_shader);
            no::set_shader_view_projection(view, projection);
            static_light.set(no::vector3<float>{ light.x, light.y, light.z });
            static_light_color.set(no::vector3<float>{ 1.0f, 0.97f, 0.9f });
            static_color.set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
            no::bind_texture(shown.texture);
            no::set_shader_model(glm::mat4{ 1.0f });
            shown.model.bind();
            shown.model.draw();
        }
    }

    void draw_sheet(int width, int height) {
        constexpr int columns{ 6 };
        // Rounds up, so a part-filled last row still counts: 22 models in 6 columns give (22 + 5)
        // / 6 = 4 rows.
        const int rows{ static_cast<int>((models.size() + columns - 1) / columns) };
        const int cell_width{ width / columns };
        const int cell_height{ height / rows };
        for (std::size_t i{ 0 }; i < models.size(); i++) {
            auto& shown = *models[i];
            if (shown.animator) {
                // A model with several animations is shown walking; one with a single animation is
                // asked for "default".
                shown.animator->set_animation(shown.instance, shown.model.total_animations() > 1 ? "walk" : "default");
                scene_microseconds = 0;
                shown.animator->sync();
                // 0.15 seconds after the start set above, so a walking model is caught in motion
                // rather than in its first pose.
                scene_microseconds = 150000;
                shown.animator->animate();
                shown.animator->sync();
            }
            const int column{ static_cast<int>(i) % columns };
            const int row{ static_cast<int>(i) / columns };
            // Viewport y counts from the bottom of the window, so the row is flipped. With a
            // height of 700 and rows of 175, row 0 starts at 525 and row 3 at 0.
            draw_cell(shown, column * cell_width, height - (row + 1) * cell_height, cell_width, cell_height, 35.0f, false);
        }
    }

    // Two animations a row, each at four moments of its duration.
    void draw_animation_sheet(int width, int height) {
        auto& main = *models[0];
        const int animations{ main.model.total_animations() };
        constexpr int moments{ 4 };
        constexpr int columns{ 2 * moments };
        const int rows{ (animations + 1) / 2 };
        const int cell_width{ width / columns };
        const int cell_height{ height / rows };
        for (int a{ 0 }; a < animations; a++) {
            const auto& record = main.model.animation(a);
            for (int m{ 0 }; m < moments; m++) {
                // Converts ticks to seconds and takes quarters of the length. An animation of 24
                // ticks at 24 per second is shown at 0, 0.25, 0.5 and 0.75 seconds; the end itself
                // is not shown.
                const float seconds{ record.duration / record.ticks_per_second * static_cast<float>(m) / moments };
                // Each cell is posed and drawn before the next, because all cells share the same
                // animators and clock.
                pose_all(record.name, seconds);
                // Odd animations take the right half of the row: animation 3 at moment 2 lands in
                // column 4 + 2 = 6 of row 1.
                const int column{ (a % 2) * moments + m };
                const int row{ a / 2 };
                draw_cell(main, column * cell_width, height - (row + 1) * cell_height, cell_width, cell_height, 40.0f, true);
            }
        }
    }

    mode current_mode{ mode::turntable };
    std::string output;
    std::string animation;
    std::vector<std::unique_ptr<shown_model>> models;
    std::vector<no::attachment_entry> table;
    int skinned_shader{ -1 };
    int static_shader{ -1 };
    no::shader_variable skinned_light, skinned_light_color, bones;
    no::shader_variable static_light, static_light_color, static_color;
    no::animation_thread animation_loop;
    no::timer clock;
    float turn{ 0.0f };
    int updates{ 0 };
    bool saved{ false };
};

}

int main(int argc, char** argv) {
    // Must come before the first option_value call, which reads the arguments from the platform.
    no::platform::set_arguments(argc, argv);
    no::set_asset_path("assets");
    no::startup_event().emit();
    const bool sheet{ !option_value("--sheet").empty() || !option_value("--animations").empty() };
    const bool still{ !option_value("--still").empty() };
    // The window size is also the size of the PNG, since the picture is read back from the window:
    // 1200x700 for the sheet, 1200x1120 for the animations and 400x600 for a still.
    const int width{ sheet ? 1200 : still ? 400 : 800 };
    const int height{ sheet ? (option_value("--sheet").empty() ? 1120 : 700) : 600 };
    no::create_state<viewer_state>("Model viewer", width, height, 4, false);
    no::run_loop();
    no::stop_all_states();
    return viewer_state::exit_code;
}
