#pragma once

// character_renderer: every character of the world as a skinned, animated model with its
// equipment. It loads the character models (and the three variants of the character mesh that hide
// the legs, the body or both under worn armour) and a model per equipment item, keeps one animator
// per model, runs the animation thread that evaluates them, follows each character's events to
// choose its animation, and hangs held items on the skeleton by the attachment table.
//
// The world renderer owns it: it adds and removes characters as they enter and leave the window and
// calls update and draw once per frame. Everything but the animation thread runs on the game thread.
//
// Drawing poses the meshes on the processor (character_skinning): each model's characters in view
// are placed into one vertex array and drawn in one call.

#include "client/render/character_skinning.hpp"
#include "client/render/world_culling.hpp"
#include "game/world.hpp"
#include "no/model.hpp"
#include "no/model_data.hpp"
#include "no/skeletal_animator.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The mesh variant test: leg vertices are painted pure red, body vertices pure blue.
bool is_leg_color(const no::vector4<float>& color);
bool is_body_color(const no::vector4<float>& color);

// The index list without the triangles that have a vertex for which `drop` holds.
template<typename Test>
std::vector<uint16_t> filter_triangles(const no::model_data<no::animated_mesh_vertex>& data, Test drop) {
    std::vector<uint16_t> kept;
    kept.reserve(data.indices.size());
    for (std::size_t i{ 0 }; i + 2 < data.indices.size(); i += 3) {
        bool dropped{ false };
        for (std::size_t corner{ 0 }; corner < 3 && !dropped; corner++) {
            const uint16_t index{ data.indices[i + corner] };
            dropped = index < data.vertices.size() && drop(data.vertices[index].color);
        }
        if (!dropped) {
            kept.insert(kept.end(), data.indices.begin() + static_cast<std::ptrdiff_t>(i),
                        data.indices.begin() + static_cast<std::ptrdiff_t>(i) + 3);
        }
    }
    return kept;
}

// The variant that shows what worn armour leaves visible.
std::string character_variant(bool legs_visible, bool body_visible);

struct character_attachment {
    int instance{ -1 };
    int item_id{ -1 };
};

struct character_entry {
    int object_id{ -1 };
    int instance{ -1 };
    std::string model_name;
    std::string animation;
    int listeners[8]{ -1, -1, -1, -1, -1, -1, -1, -1 };
    std::vector<character_attachment> attachments;
    bool changed{ false };
    bool one_shot{ false };
    bool legs_visible{ true };
    bool body_visible{ true };
};

class character_renderer {
public:
    // gpu: models with vertex arrays and textures (needs a GL context). skeletons: only what the
    // animators need, for tests and benchmarks of the animation logic without a window.
    enum class resources { gpu, skeletons };

    struct model_entry {
        // The skeleton and animations (no vertex array: the mesh is posed on the processor).
        no::model model;
        int texture{ -1 };
        std::unique_ptr<no::skeletal_animator> animator;
        // With the gpu resources: the mesh, and the arrays the posed characters go into.
        skinned_mesh mesh;
        std::vector<int> vertex_arrays;
    };

    // Loads every character model, the variants and the item models, then starts the animation
    // thread. `clock` replaces the animators' clock (tests); empty keeps the steady clock.
    explicit character_renderer(world_state& world, resources kind = resources::gpu,
                                no::animation_clock clock = {});
    character_renderer(const character_renderer&) = delete;
    character_renderer& operator=(const character_renderer&) = delete;
    ~character_renderer();

    void add_character(const game_object& object);
    void remove_character(const game_object& object);
    // The per-frame animation choice; ends with sync on every animator.
    void update(const std::vector<no::attachment_entry>& table);
    // Poses and draws the characters that meet the frustum, their faces turned to `eye` only, with
    // "shaders/animatediffuse_placed" bound and the camera and light set. Sets the model matrix to
    // the identity.
    void draw(const view_frustum& frustum, const glm::vec3& eye);
    // Of the last draw: characters and items drawn, and the draw calls.
    int drawn_instances() const;
    int draw_calls() const;

    void on_equip(character_entry& entry, const item_instance& item);
    void on_unequip(character_entry& entry, equipment_slot slot);

    // Evaluates every animator once (what the animation thread does every 17 ms).
    void animate_all();

    const std::vector<character_entry>& entries() const;
    character_entry* find_entry(int object_id);
    // The model entries by name ("character", the variants, "goblin", ...) and by item id; null
    // when absent.
    const model_entry* character_model(const std::string& name) const;
    const model_entry* item_model(int item_id) const;

private:
    void load_character_model(const std::string& name);
    void load_variants();
    void load_item_models();
    void listen(int index, character_object& character);
    void set_variant(character_entry& entry);
    void draw_model(model_entry& entry, const view_frustum& frustum, const glm::vec3& eye);
    // The model a character draws with: its definition's, or "character" when that is not loaded.
    std::string model_of(const game_object& object) const;

    world_state& world;
    resources kind;
    no::animation_clock clock;
    std::map<std::string, std::unique_ptr<model_entry>> character_models;
    std::map<int, std::unique_ptr<model_entry>> item_models;
    std::vector<character_entry> character_entries;
    std::vector<no::static_object_vertex> posed;
    std::vector<uint16_t> front_faces;
    int instances_drawn{ 0 };
    int calls{ 0 };
    no::animation_thread thread;
};
