/*
 * Animates and draws the characters of a world together with the items they wear or hold. Each
 * character has an entry that names its model, its animation and its attached items, and that owns
 * instances in the animators of those models. Listeners on the character change the entry when
 * something happens, update turns the entries into transforms and animations for the animators,
 * and a separate thread advances the animators. draw then poses the instances in view on the
 * processor and sends them to the graphics card in as few calls as 16-bit indices allow. The
 * models have to be loaded before the thread starts, and the thread has to stop before they go.
 */
#include "client/render/character_renderer.hpp"

#include "no/debug.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int fishing_rod_item{ 5 };
// Stands in for models that are not loaded. The constructor makes sure it is registered, so
// looking up the result of model_of finds an entry.
const std::string default_character_model{ "character" };

}

// Vertex colours mark the parts of the body: nearly pure red is a leg, so 1, 0, 0 matches and 1,
// 0.5, 0 does not. load_variants uses this to pick triangles.
bool is_leg_color(const no::vector4<float>& color) {
    return color.x > 0.9f && color.y < 0.1f && color.z < 0.1f;
}

// The same test for nearly pure blue, which marks the body.
bool is_body_color(const no::vector4<float>& color) {
    return color.x < 0.1f && color.y < 0.1f && color.z > 0.9f;
}

// The names must match those under which load_variants registers its models, because set_variant
// looks the result up without a fallback. With the legs hidden and the body shown it gives
// character_no_legs.
std::string character_variant(bool legs_visible, bool body_visible) {
    if (legs_visible && body_visible) {
        return "character";
    }
    if (body_visible) {
        return "character_no_legs";
    }
    if (legs_visible) {
        return "character_no_body";
    }
    return "character_no_legs_body";
}

character_renderer::character_renderer(world_state& world, resources kind, no::animation_clock clock)
    : world{ world }, kind{ kind }, clock{ std::move(clock) } {
    // Definitions that share a model share one entry, and so one animator with an instance for
    // each character.
    for (const auto& definition : find_definitions(character_object_type)) {
        if (!character_models.contains(definition.model)) {
            load_character_model(definition.model);
        }
    }
    if (!character_models.contains(default_character_model)) {
        load_character_model(default_character_model);
    }
    load_variants();
    load_item_models();
    // Last, because animate_all walks both model maps without a lock; they must be filled by then.
    thread.start([this] { animate_all(); });
}

character_renderer::~character_renderer() {
    // First, because the thread works on the animators that are destroyed with the model maps.
    thread.stop();
    for (auto& entry : character_entries) {
        // Entries of removed characters have a negative id and no listeners left to take off.
        if (entry.object_id >= 0) {
            // The characters belong to the world and can outlive the renderer. Their listeners
            // refer to this renderer's entries, so they must not remain.
            if (auto* character = world.objects.find_character(entry.object_id)) {
                character->equipped_listeners.ignore(entry.listeners[0]);
                character->unequipped_listeners.ignore(entry.listeners[1]);
                character->attack_listeners.ignore(entry.listeners[2]);
                character->defend_listeners.ignore(entry.listeners[3]);
                character->stop_listeners.ignore(entry.listeners[4]);
                character->move_listeners.ignore(entry.listeners[5]);
                character->fishing_start_listeners.ignore(entry.listeners[6]);
                character->fishing_stop_listeners.ignore(entry.listeners[7]);
            }
        }
    }
    // Frees only what lives on the graphics card; the entries themselves go with the maps. A
    // texture of -1 means none was created.
    const auto release = [](model_entry& entry) {
        if (entry.texture != -1) {
            no::delete_texture(entry.texture);
        }
        for (const int id : entry.vertex_arrays) {
            no::delete_vertex_array(id);
        }
    };
    for (auto& [name, entry] : character_models) {
        release(*entry);
    }
    for (auto& [id, entry] : item_models) {
        release(*entry);
    }
}

namespace {

// Builds the model's skeleton and its animator from the data, and with the gpu resources its
// posable mesh (the triangles of `indices`) and texture.
void build_entry(character_renderer::model_entry& entry, const no::model_data<no::animated_mesh_vertex>& data,
                 const std::vector<uint16_t>& indices, const std::string& texture_name,
                 character_renderer::resources kind, const no::animation_clock& clock) {
    // The animator below is built from this skeleton, so it has to be loaded first.
    entry.model.load_skeleton(data);
    // Without gpu resources the mesh stays empty and draw_model returns early, while skeleton and
    // animator work as usual.
    if (kind == character_renderer::resources::gpu) {
        if (!data.vertices.empty()) {
            entry.mesh = make_skinned_mesh(data, indices);
        }
        entry.texture = no::create_texture(no::load_png(no::asset_path("textures/" + texture_name + ".png")),
                                           no::scale_option::nearest_neighbour, false);
    }
    entry.animator = std::make_unique<no::skeletal_animator>(entry.model);
    // An animator that is given no clock keeps the one it was made with.
    if (clock) {
        entry.animator->set_clock(clock);
    }
}

}

void character_renderer::load_character_model(const std::string& name) {
    const std::string path{ no::asset_path("models/" + name + ".nom") };
    no::model_data<no::animated_mesh_vertex> data;
    no::import_model(path, data);
    // Only a warning: the entry is still registered, so lookups by name succeed, and a model
    // without vertices is simply not drawn.
    if (data.vertices.empty()) {
        WARNING("Failed to load model: " << path);
    }
    auto entry = std::make_unique<model_entry>();
    build_entry(*entry, data, data.indices, data.texture, kind, clock);
    character_models[name] = std::move(entry);
}

// Makes the models for characters whose legs or body are covered by equipment. All three come from
// the same data and differ only in their triangles, so they keep the full skeleton and the same
// animations.
void character_renderer::load_variants() {
    const std::string path{ no::asset_path("models/character.nom") };
    no::model_data<no::animated_mesh_vertex> data;
    no::import_model(path, data);
    // legs and body name the parts the predicate picks out, which is the opposite sense to the
    // visible flags of character_variant: character_no_legs has legs set to true.
    struct variant {
        const char* name;
        bool legs;
        bool body;
    };
    for (const variant& cut : { variant{ "character_no_legs", true, false }, variant{ "character_no_body", false, true },
                                variant{ "character_no_legs_body", true, true } }) {
        const char* name{ cut.name };
        const auto kept = filter_triangles(data, [&cut](const no::vector4<float>& color) {
            return (cut.legs && is_leg_color(color)) || (cut.body && is_body_color(color));
        });
        auto entry = std::make_unique<model_entry>();
        build_entry(*entry, data, kept, "character", kind, clock);
        character_models[name] = std::move(entry);
    }
}

void character_renderer::load_item_models() {
    // Keyed by item id and not by model name, so two items with the same model still get an entry
    // each.
    for (const auto& definition : find_item_definitions(1)) {
        const std::string path{ no::asset_path("models/" + definition.model + ".nom") };
        no::model_data<no::animated_mesh_vertex> data;
        no::import_model(path, data);
        if (data.vertices.empty()) {
            WARNING("Failed to load model: " << path);
        }
        auto entry = std::make_unique<model_entry>();
        // An item without a texture name of its own uses the texture named after its model.
        build_entry(*entry, data, data.indices, definition.texture.empty() ? definition.model : definition.texture, kind,
                    clock);
        item_models[definition.id] = std::move(entry);
    }
}

// The model the object's definition asks for. It can differ from the entry's model_name, which
// set_variant changes when equipment hides a part of the body.
std::string character_renderer::model_of(const game_object& object) const {
    const std::string& name{ object.definition().model };
    return character_models.contains(name) ? name : default_character_model;
}

// Runs on the animation thread. It touches only the animators and never the character entries,
// which the listeners and update change.
void character_renderer::animate_all() {
    for (auto& [name, entry] : character_models) {
        entry->animator->animate();
    }
    for (auto& [id, entry] : item_models) {
        entry->animator->animate();
    }
}

void character_renderer::add_character(const game_object& object) {
    const int index{ static_cast<int>(character_entries.size()) };
    character_entry entry;
    entry.object_id = object.instance_id;
    entry.model_name = model_of(object);
    entry.animation = "idle";
    entry.changed = true;
    entry.instance = character_models.at(entry.model_name)->animator->add_instance();
    // Stored before listen and on_equip run, because both reach the entry through its index.
    character_entries.push_back(std::move(entry));
    auto* character = world.objects.find_character(object.instance_id);
    if (!character) {
        return;
    }
    listen(index, *character);
    // Equipment put on before the listeners existed raised no event for this entry, so it is
    // attached here. A definition_id of -1 is an empty slot.
    for (int slot{ 0 }; slot < equipment_slot_count; slot++) {
        const auto& item = character->equipment.items[slot];
        if (item.definition_id != -1) {
            on_equip(character_entries[index], item);
        }
    }
}

// Connects the character's events to its entry. The position of each id in listeners matters:
// remove_character and the destructor take them off by the same numbers. The callbacks mostly just
// note the wanted animation, and update passes it on.
void character_renderer::listen(int index, character_object& character) {
    auto& listeners = character_entries[index].listeners;
    // Entries are never erased, so the index stays valid while the listeners live.
    auto at = [this, index]() -> character_entry& { return character_entries[index]; };
    listeners[0] = character.equipped_listeners.listen([this, at](const item_instance& item) {
        auto& entry = at();
        on_equip(entry, item);
        entry.changed = true;
    });
    listeners[1] = character.unequipped_listeners.listen([this, at](const equipment_slot& slot) {
        auto& entry = at();
        on_unequip(entry, slot);
        entry.changed = true;
    });
    listeners[2] = character.attack_listeners.listen([at] {
        auto& entry = at();
        entry.animation = "attack";
        entry.changed = true;
        // A one-shot animation plays to its end, after which update puts the entry back to idle.
        // Stopping or moving clears the flag and so cuts it short.
        entry.one_shot = true;
    });
    listeners[3] = character.defend_listeners.listen([at] {
        auto& entry = at();
        entry.animation = "defend";
        entry.changed = true;
        entry.one_shot = true;
    });
    listeners[4] = character.stop_listeners.listen([at] {
        auto& entry = at();
        entry.animation = "idle";
        entry.changed = true;
        entry.one_shot = false;
    });
    listeners[5] = character.move_listeners.listen([at](const bool& running) {
        auto& entry = at();
        entry.animation = running ? "run" : "walk";
        entry.changed = true;
        entry.one_shot = false;
    });
    // Casting plays once, then update falls back to idle and, as the character is still fishing,
    // goes on to the fishing animation.
    listeners[6] = character.fishing_start_listeners.listen([this, at] {
        auto& entry = at();
        entry.animation = "fishing_casting";
        entry.changed = true;
        entry.one_shot = true;
        // The rod replaces the held item only in this entry; the character's equipment is
        // untouched, and update reads the real item back from there when the catch is over.
        on_unequip(entry, equipment_slot::main_hand);
        on_equip(entry, item_instance{ fishing_rod_item, 1 });
    });
    listeners[7] = character.fishing_stop_listeners.listen([at] {
        auto& entry = at();
        entry.animation = "fishing_catching";
        entry.changed = true;
        entry.one_shot = true;
    });
}

// Moves the entry to the model that fits its visible parts. The old instance must be removed while
// model_name still names the animator that owns it. The new instance gets its transform and
// animation in the next update.
void character_renderer::set_variant(character_entry& entry) {
    character_models.at(entry.model_name)->animator->remove_instance(entry.instance);
    entry.model_name = character_variant(entry.legs_visible, entry.body_visible);
    entry.instance = character_models.at(entry.model_name)->animator->add_instance();
}

void character_renderer::on_equip(character_entry& entry, const item_instance& item) {
    const equipment_slot slot{ item.definition().equipment_slot };
    // Keeps one attachment per slot. Swapping leg armour therefore shows the legs again for a
    // moment, going back to the full model, and then hides them once more below.
    on_unequip(entry, slot);
    const auto found = item_models.find(item.definition_id);
    // Items without a loaded model leave the slot bare and hide nothing.
    if (found == item_models.end()) {
        return;
    }
    entry.attachments.push_back({ found->second->animator->add_instance(), item.definition_id });
    // Only a change of visibility needs another model; other slots leave here with the attachment
    // alone.
    if (slot == equipment_slot::legs && entry.legs_visible) {
        entry.legs_visible = false;
    } else if (slot == equipment_slot::body && entry.body_visible) {
        entry.body_visible = false;
    } else {
        return;
    }
    set_variant(entry);
}

void character_renderer::on_unequip(character_entry& entry, equipment_slot slot) {
    // Attachments store no slot, so it is taken from the item's definition.
    const auto found = std::find_if(entry.attachments.begin(), entry.attachments.end(), [slot](const auto& attached) {
        return get_item_definition(attached.item_id).equipment_slot == slot;
    });
    if (found == entry.attachments.end()) {
        return;
    }
    if (const auto model = item_models.find(found->item_id); model != item_models.end()) {
        // Before the erase, which would destroy the instance id this needs.
        model->second->animator->remove_instance(found->instance);
    }
    entry.attachments.erase(found);
    if (slot == equipment_slot::legs && !entry.legs_visible) {
        entry.legs_visible = true;
    } else if (slot == equipment_slot::body && !entry.body_visible) {
        entry.body_visible = true;
    } else {
        return;
    }
    set_variant(entry);
}

void character_renderer::remove_character(const game_object& object) {
    const auto found = std::find_if(character_entries.begin(), character_entries.end(),
                                    [&](const auto& entry) { return entry.object_id == object.instance_id; });
    // A negative id must not match, since the blank entries left by earlier removals would be
    // found by it.
    if (found == character_entries.end() || object.instance_id < 0) {
        return;
    }
    auto& entry = *found;
    // The character may have left the world already, and its listeners with it; the animator
    // instances still have to be released.
    if (auto* character = world.objects.find_character(entry.object_id)) {
        character->equipped_listeners.ignore(entry.listeners[0]);
        character->unequipped_listeners.ignore(entry.listeners[1]);
        character->attack_listeners.ignore(entry.listeners[2]);
        character->defend_listeners.ignore(entry.listeners[3]);
        character->stop_listeners.ignore(entry.listeners[4]);
        character->move_listeners.ignore(entry.listeners[5]);
        character->fishing_start_listeners.ignore(entry.listeners[6]);
        character->fishing_stop_listeners.ignore(entry.listeners[7]);
    }
    for (const auto& attached : entry.attachments) {
        if (const auto model = item_models.find(attached.item_id); model != item_models.end()) {
            model->second->animator->remove_instance(attached.instance);
        }
    }
    if (const auto model = character_models.find(entry.model_name); model != character_models.end()) {
        model->second->animator->remove_instance(entry.instance);
    }
    // Blanked in place, because the listeners of later entries hold their index. The slot is not
    // used again, as add_character appends.
    entry = character_entry{};
}

// Settles each entry's animation, passes it with the placement to the character's instance and its
// attachments, and finally syncs the animators. Run it before draw, so that the poses follow the
// objects.
void character_renderer::update(const std::vector<no::attachment_entry>& table) {
    for (auto& entry : character_entries) {
        if (entry.object_id < 0) {
            continue;
        }
        const game_object* object{ world.objects.get_object(entry.object_id) };
        const character_object* character{ world.objects.find_character(entry.object_id) };
        if (!object || !character) {
            continue;
        }
        // The attachment table is searched with the model from the object's definition, while the
        // instance belongs to the animator of the variant now shown.
        const auto& parent = character_models.at(model_of(*object))->model;
        auto* animator = character_models.at(entry.model_name)->animator.get();

        // While changed is set, the animator has not yet been given the new animation, and is_done
        // would answer for the one before.
        if (!entry.changed && entry.one_shot && animator->is_done(entry.instance)) {
            // The catch is over: the rod comes off, and whatever the character really holds is
            // attached again.
            if (entry.animation == "fishing_catching") {
                on_unequip(entry, equipment_slot::main_hand);
                const auto held = character->equipment.get(equipment_slot::main_hand);
                if (held.definition_id != -1) {
                    on_equip(entry, held);
                }
                // Attaching and detaching can switch the variant, which moves the instance to
                // another animator.
                animator = character_models.at(entry.model_name)->animator.get();
            }
            entry.animation = "idle";
            entry.changed = true;
            entry.one_shot = false;
        }
        // Idle is refined by what the character is doing, and combat goes before fishing.
        if (entry.animation == "idle") {
            if (character->in_combat()) {
                entry.animation = "attack_idle";
                entry.changed = true;
            } else if (character->is_fishing()) {
                entry.animation = "fishing";
                entry.changed = true;
            }
        }
        // While fishing the rod is shown and not the held item, so a spear must not affect the
        // animation's name.
        if (!character->is_fishing() && entry.animation != "fishing_catching") {
            const auto held = character->equipment.get(equipment_slot::main_hand);
            // Tied to changed because the suffix is appended to the stored name: walk becomes
            // walk_spear, and without this condition the name would grow in every update.
            if (entry.changed && held.definition_id != -1 && held.definition().equipment_kind == 3) {
                entry.animation += "_spear";
            }
            if (entry.animation == "defend_spear") {
                entry.animation = "attack_idle_spear";
            }
        }
        entry.changed = false;

        no::transform placement;
        placement.position = object->position;
        placement.rotation = object->rotation;
        placement.scale = object->scale;
        animator->set_transform(entry.instance, placement);
        animator->set_animation(entry.instance, entry.animation);

        for (const auto& attached : entry.attachments) {
            const auto found = item_models.find(attached.item_id);
            if (found == item_models.end()) {
                continue;
            }
            auto& item = *found->second;
            item.animator->set_transform(attached.instance, placement);
            // Worn items without the flag have a skeleton that plays the animation of the same
            // name as the character, so they move along with it.
            if (!get_item_definition(attached.item_id).attach_flag) {
                item.animator->set_animation(attached.instance, entry.animation);
                continue;
            }
            // Items with the flag play their own default animation and hang from one node of the
            // character, looked up for the current animation. The root is set in every update
            // because that node moves.
            item.animator->set_animation(attached.instance, "default");
            item.animator->set_attached(attached.instance, true);
            auto attachment = item.animator->attachment_of(attached.instance);
            no::find_attachment(table, parent, parent.index_of_animation(entry.animation), item.model.name(), attachment);
            item.animator->set_attachment(attached.instance, attachment);
            item.animator->set_root(attached.instance, animator->node_transform(entry.instance, attachment.node));
        }
    }
    // After the loop above, so that one sync per animator covers all of its instances.
    for (auto& [name, entry] : character_models) {
        entry->animator->sync();
    }
    for (auto& [id, entry] : item_models) {
        entry->animator->sync();
    }
}

void character_renderer::draw(const view_frustum& frustum, const glm::vec3& eye) {
    instances_drawn = 0;
    calls = 0;
    // The vertices are posed straight into world space, so the shader must not move them again.
    no::set_shader_model(glm::mat4{ 1.0f });
    for (auto& [name, entry] : character_models) {
        draw_model(*entry, frustum, eye);
    }
    for (auto& [id, entry] : item_models) {
        draw_model(*entry, frustum, eye);
    }
}

// The model's characters in view posed one after another; an array holds as many as its 16-bit
// indices can reach, and each array draws in one call, of the faces turned to the eye.
void character_renderer::draw_model(model_entry& entry, const view_frustum& frustum, const glm::vec3& eye) {
    const std::size_t vertex_count{ entry.mesh.vertices.size() };
    if (vertex_count == 0 || entry.animator->count() == 0) {
        return;
    }
    // One buffer shared by all models and kept between frames, sized here as if every instance
    // were in view.
    posed.resize(vertex_count * static_cast<std::size_t>(entry.animator->count()));
    int instances{ 0 };
    entry.animator->visit_poses([&](const no::transform& placement, const glm::mat4* bones, int bone_count) {
        // A sphere that holds a character with anything it holds or wears, as for the objects.
        const float scale{ std::max({ std::abs(placement.scale.x), std::abs(placement.scale.y), std::abs(placement.scale.z), 1.0f }) };
        const glm::vec3 centre{ placement.position.x, placement.position.y + 1.2f * scale, placement.position.z };
        if (!frustum.contains_sphere(centre, 3.0f * scale)) {
            return;
        }
        // Guards against more instances being visited than count reported. The pointer below is
        // taken after this, as growing moves the buffer.
        if (posed.size() < vertex_count * static_cast<std::size_t>(instances + 1)) {
            posed.resize(vertex_count * static_cast<std::size_t>(instances + 1));
        }
        // The slot follows the number of instances accepted so far, so those out of view leave no
        // gaps.
        pose_skinned_mesh(entry.mesh, placement.to_matrix(), bones, bone_count, posed.data() + vertex_count * static_cast<std::size_t>(instances));
        instances++;
    });
    if (instances == 0) {
        return;
    }
    // Indices of 16 bits reach 65536 vertices: a model of 3000 fits 21 times, and 50 instances
    // split into 21, 21 and 8. At least 1, because a step of 0 would never end the loop.
    const int per_array{ static_cast<int>(std::max<std::size_t>(1, 65536 / vertex_count)) };
    no::bind_texture(entry.texture);
    for (int first{ 0 }, piece{ 0 }; first < instances; first += per_array, piece++) {
        const int count{ std::min(per_array, instances - first) };
        const no::static_object_vertex* piece_vertices{ posed.data() + vertex_count * static_cast<std::size_t>(first) };
        front_faces.clear();
        for (int k{ 0 }; k < count; k++) {
            // Counted from the start of the piece and not of the whole buffer, which keeps the
            // indices within 16 bits.
            const std::size_t base{ vertex_count * static_cast<std::size_t>(k) };
            append_front_faces(entry.mesh, piece_vertices + base, eye, base, front_faces);
        }
        if (front_faces.empty()) {
            continue;
        }
        if (piece >= static_cast<int>(entry.vertex_arrays.size())) {
            entry.vertex_arrays.push_back(no::create_vertex_array(no::vertex_attributes<no::static_object_vertex>()));
        }
        const int id{ entry.vertex_arrays[piece] };
        no::bind_vertex_array(id);
        no::set_vertex_array_vertices(id, reinterpret_cast<unsigned char*>(const_cast<no::static_object_vertex*>(piece_vertices)),
                                      static_cast<unsigned int>(vertex_count * static_cast<std::size_t>(count) * sizeof(no::static_object_vertex)));
        no::set_vertex_array_indices(id, reinterpret_cast<unsigned char*>(front_faces.data()),
                                     static_cast<unsigned int>(front_faces.size() * sizeof(uint16_t)));
        no::draw_vertex_array(id);
        calls++;
        instances_drawn += count;
    }
}

int character_renderer::drawn_instances() const {
    return instances_drawn;
}

int character_renderer::draw_calls() const {
    return calls;
}

// Includes the blank entries of removed characters, recognisable by their negative object_id.
const std::vector<character_entry>& character_renderer::entries() const {
    return character_entries;
}

// The pointer holds only until the next add_character, which can move the entries. Negative ids
// find nothing, or they would match blank entries.
character_entry* character_renderer::find_entry(int object_id) {
    for (auto& entry : character_entries) {
        if (entry.object_id == object_id && object_id >= 0) {
            return &entry;
        }
    }
    return nullptr;
}

// Returns nullptr for a name that is not loaded, without the fallback that model_of applies.
const character_renderer::model_entry* character_renderer::character_model(const std::string& name) const {
    const auto found = character_models.find(name);
    return found != character_models.end() ? found->second.get() : nullptr;
}

const character_renderer::model_entry* character_renderer::item_model(int item_id) const {
    const auto found = item_models.find(item_id);
    return found != item_models.end() ? found->second.get() : nullptr;
}
