// The character renderer's logic without a window: the mesh variants, the skinning on the
// processor, and equipment and animation choice (its models loaded as skeletons).

#include "client/render/character_renderer.hpp"
#include "client/render/character_skinning.hpp"
#include "game/definitions.hpp"
#include "no/platform.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

// ------------------------------------------------------------------------------ character renderer

TEST(character_variants, triangles_with_a_cut_colour_vertex_are_dropped) {
    no::model_data<no::animated_mesh_vertex> data;
    const no::vector4<float> white{ 1, 1, 1, 1 };
    const no::vector4<float> red{ 0.95f, 0.05f, 0.0f, 0.3f };
    const no::vector4<float> blue{ 0.0f, 0.05f, 0.95f, 1.0f };
    const no::vector4<float> almost_red{ 0.85f, 0.0f, 0.0f, 1.0f };
    // Taken in threes, these make a triangle with a red corner, one with a blue corner and one
    // with an almost red corner. The red one counts despite its 0.05 of green and low alpha, while
    // 0.85 of red falls short, so the third triangle survives each filter.
    for (const auto& color : { white, white, red, white, blue, white, almost_red, white, white }) {
        no::animated_mesh_vertex vertex;
        vertex.color = color;
        data.vertices.push_back(vertex);
    }
    data.indices = { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    const auto legs = filter_triangles(data, is_leg_color);
    const auto body = filter_triangles(data, is_body_color);
    // The filter takes any test on a colour, so both cuts can be made in one pass. A triangle goes
    // as soon as one of its corners matches either of them.
    const auto both = filter_triangles(data, [](const auto& c) { return is_leg_color(c) || is_body_color(c); });
    EXPECT_EQ(legs, (std::vector<uint16_t>{ 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(body, (std::vector<uint16_t>{ 0, 1, 2, 6, 7, 8 }));
    EXPECT_EQ(both, (std::vector<uint16_t>{ 6, 7, 8 }));
}

// A rigid placement: translate, turn about an axis, scale evenly.
glm::mat4 rigid(glm::vec3 position, float degrees, glm::vec3 axis, float scale = 1.0f) {
    // The matrices multiply from the right, so a point is scaled first, then turned, then moved.
    // The scale therefore never stretches the translation.
    return glm::scale(glm::rotate(glm::translate(glm::mat4{ 1.0f }, position), glm::radians(degrees), axis), glm::vec3{ scale });
}

TEST(character_skinning, posed_vertices_match_the_blended_bone_matrices) {
    // Bones 0 and 1 are evaluated; bone 2 is past the evaluated count and stands at rest.
    const glm::mat4 bones[2]{ rigid({ 0.0f, 1.0f, 0.0f }, 30.0f, { 0.0f, 0.0f, 1.0f }),
                              rigid({ 0.5f, 0.0f, -1.0f }, -50.0f, { 1.0f, 0.0f, 0.0f }) };
    const glm::mat4 placement{ rigid({ 100.5f, 3.0f, 80.5f }, 120.0f, { 0.0f, 1.0f, 0.0f }, 1.5f) };
    struct vertex_case {
        std::array<int, 6> bones;
        std::array<float, 6> weights;
    };
    const vertex_case cases[]{
        { { 0, 0, 0, 0, 0, 0 }, { 1.0f, 0, 0, 0, 0, 0 } },       // one bone
        { { 1, 0, 0, 0, 0, 1 }, { 0.25f, 0, 0, 0, 0, 0.75f } },  // weights in both halves, zeros between
        { { 2, 1, 0, 0, 0, 0 }, { 0.5f, 0.5f, 0, 0, 0, 0 } },    // an unevaluated bone
        { { 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0 } },          // no weight: the placement alone
        { { 60, 1, 0, 0, 0, 0 }, { 0.0f, 1.0f, 0, 0, 0, 0 } },   // a weightless bone beyond the array
    };
    no::model_data<no::animated_mesh_vertex> data;
    // Each vertex gets its own x position, so none of them merge and posed[i] can be compared with
    // cases[i] below.
    for (int i{ 0 }; i < 5; i++) {
        no::animated_mesh_vertex vertex;
        vertex.position = { 0.3f * static_cast<float>(i), 1.0f, -0.2f };
        vertex.normal = { 0.0f, 0.6f, 0.8f };
        vertex.tex_coords = { 0.1f * static_cast<float>(i), 0.5f };
        const auto& c = cases[i];
        // A vertex holds six bone slots, split over a group of four and a group of two. The second
        // case puts its weights in slots 0 and 5, so that code reading only the first group would
        // fail.
        vertex.bones = { c.bones[0], c.bones[1], c.bones[2], c.bones[3] };
        vertex.bones2 = { c.bones[4], c.bones[5] };
        vertex.weights = { c.weights[0], c.weights[1], c.weights[2], c.weights[3] };
        vertex.weights2 = { c.weights[4], c.weights[5] };
        data.vertices.push_back(vertex);
    }
    // The index list is empty, yet the five vertices must all come through, as the next check
    // requires.
    const auto mesh = make_skinned_mesh(data, {});
    ASSERT_EQ(mesh.vertices.size(), 5u);
    std::vector<no::static_object_vertex> posed(5);
    // The bone count of 2 is what makes bone 2 count as unevaluated. The output array must already
    // have room for one entry per mesh vertex.
    pose_skinned_mesh(mesh, placement, bones, 2, posed.data());
    for (int i{ 0 }; i < 5; i++) {
        // The skinned shader's way: blend the matrices, then place.
        glm::mat4 blended{ 0.0f };
        float total{ 0.0f };
        for (int k{ 0 }; k < 6; k++) {
            const int bone{ cases[i].bones[k] };
            // A bone at or past the count stands in as the identity. In the third case the blend
            // is half the identity and half bone 1.
            blended += cases[i].weights[k] * (bone < 2 ? bones[bone] : glm::mat4{ 1.0f });
            total += cases[i].weights[k];
        }
        // Without weights the sum is a zero matrix, which would squash the vertex onto the
        // placement's origin. The identity leaves the placement alone to move it.
        if (total < 0.001f) {
            blended = glm::mat4{ 1.0f };
        }
        const auto& source = data.vertices[i];
        const glm::vec3 position{ placement * blended * glm::vec4{ source.position.x, source.position.y, source.position.z, 1.0f } };
        // The normal is not brought back to unit length. It starts with length 1, so on a vertex
        // with a single bone it comes out 1.5 long from the placement's scale, and the posed mesh
        // must match that.
        const glm::vec3 normal{ glm::mat3{ placement * blended } * glm::vec3{ 0.0f, 0.6f, 0.8f } };
        const auto& out = posed[i];
        EXPECT_NEAR(out.position.x, position.x, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.position.y, position.y, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.position.z, position.z, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.normal.x, normal.x, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.normal.y, normal.y, 1e-4f) << "case " << i;
        EXPECT_NEAR(out.normal.z, normal.z, 1e-4f) << "case " << i;
        EXPECT_EQ(out.tex_coords, source.tex_coords) << "case " << i;
    }
}

TEST(character_skinning, identical_records_merge_and_the_triangles_keep_their_corners) {
    no::model_data<no::animated_mesh_vertex> data;
    // Two triangles over four distinct records (the shared edge written out twice), and a third
    // triangle that the index list leaves out.
    const no::vector3<float> corners[]{ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 1, 1, 0 },
                                        { 5, 5, 5 }, { 6, 5, 5 }, { 5, 6, 5 } };
    for (const auto& corner : corners) {
        no::animated_mesh_vertex vertex;
        vertex.position = corner;
        vertex.weights = { 1.0f, 0.0f, 0.0f, 0.0f };
        data.vertices.push_back(vertex);
    }
    // Records 2 and 3 are equal, and so are 1 and 4, which leaves four of the six listed. Records
    // 6 to 8 are not in the list and must add no vertices.
    const auto mesh = make_skinned_mesh(data, { 0, 1, 2, 3, 4, 5 });
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.indices.size(), 6u);
    for (std::size_t i{ 0 }; i < 6; i++) {
        // The corners are looked up through the merged indices, so the test does not depend on the
        // order in which the merged vertices are stored.
        const auto& merged = mesh.vertices[mesh.indices[i]].position;
        EXPECT_EQ((no::vector3<float>{ merged.x, merged.y, merged.z }), corners[i]) << "corner " << i;
    }
    // Only bones that carry weight are counted: the other three weights set above are zero.
    EXPECT_EQ(mesh.vertices[0].bone_count, 1);
}

TEST(character_skinning, only_the_faces_turned_to_the_eye_are_kept) {
    // Two triangles in the plane z = 0: the first counter-clockwise seen from +z, the second from -z.
    skinned_mesh mesh;
    // The mesh vertices stay at their defaults, because the facing is judged from the posed
    // positions passed beside them.
    mesh.vertices.resize(6);
    mesh.indices = { 0, 1, 2, 3, 4, 5 };
    const std::vector<no::static_object_vertex> posed{
        { { 0, 0, 0 }, {}, {} }, { { 1, 0, 0 }, {}, {} }, { { 0, 1, 0 }, {}, {} },
        { { 0, 0, 0 }, {}, {} }, { { 0, 1, 0 }, {}, {} }, { { 1, 0, 0 }, {}, {} },
    };
    struct eye_case {
        glm::vec3 eye;
        std::vector<uint16_t> kept;
    };
    const eye_case cases[]{
        { { 0.2f, 0.2f, 5.0f }, { 100, 101, 102 } },
        { { 0.2f, 0.2f, -5.0f }, { 103, 104, 105 } },
        { { 9.0f, 3.0f, 0.0f }, {} }, // edge-on: neither
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> indices;
        // The 100 is added to each index, as when the mesh's vertices start at 100 in a shared
        // buffer: 0, 1, 2 become 100, 101, 102. The return value counts triangles, not indices. An
        // eye in the plane itself sees neither side, so zero counts as turned away.
        const int kept{ append_front_faces(mesh, posed.data(), c.eye, 100, indices) };
        EXPECT_EQ(indices, c.kept) << c.eye.z;
        EXPECT_EQ(kept, static_cast<int>(c.kept.size()) / 3);
    }
}

// The generated definitions and models from the asset folder, with the animators' clock in the
// test's hand and the models loaded as skeletons only.
class character_renderer_test : public testing::Test {
protected:
    // Microseconds. It is static so that the renderer's clock function can read it without
    // capturing anything, and it is not reset between tests, so time runs on from one test to the
    // next.
    static inline std::atomic<int64_t> now{ 0 };

    void SetUp() override {
        no::set_asset_path("assets");
        load_game_definitions();
        // The tests below use item ids up to 8. A failure here is fatal and keeps the test body
        // from running without definitions.
        ASSERT_GE(item_definition_count(), 9) << "the generated items.data (run from build/bin)";
        world = std::make_unique<world_state>();
        renderer = std::make_unique<character_renderer>(*world, character_renderer::resources::skeletons,
                                                        [] { return now.load(); });
        id = world->objects.add_character(1);
        // The renderer has to be told about the character on its own: adding the object to the
        // world comes first, because the renderer is handed that object.
        renderer->add_character(*world->objects.get_object(id));
        character = world->objects.find_character(id);
    }

    void TearDown() override {
        // The renderer was built on a reference to the world, so it goes while the world still
        // exists.
        renderer.reset();
    }

    // Looks the entry up anew on each call, so a test need not hold a reference across steps that
    // change the entries.
    character_entry& entry() {
        EXPECT_NE(renderer->find_entry(id), nullptr);
        return *renderer->find_entry(id);
    }

    void equip(int item_id) {
        item_instance item{ item_id, 1 };
        character->equipment.put(item);
        // Changing the equipment does not reach the renderer by itself here; the event does. It
        // carries a newly built instance with a count of 1, whatever put has left in the first
        // one.
        character->equipped_listeners.emit(item_instance{ item_id, 1 });
    }

    void unequip(equipment_slot slot) {
        // The id is read before the item is taken, while the slot still holds it. The stack starts
        // at 0 and is there to receive the one item.
        item_instance taken{ character->equipment.get(slot).definition_id, 0 };
        character->equipment.take(1, taken);
        character->unequipped_listeners.emit(slot);
    }

    // One frame after `seconds` more: evaluate, then the renderer's update (which syncs).
    void frame(float seconds = 0.0f) {
        // Seconds become microseconds, so 0.05 is about 50,000. The second round below runs with
        // the clock standing still, which gives changes made in the first update a chance to be
        // evaluated and synced before the test looks.
        now += static_cast<int64_t>(seconds * 1e6f);
        renderer->animate_all();
        renderer->update(table);
        renderer->animate_all();
        renderer->update(table);
    }

    std::string playing() {
        const auto* model = renderer->character_model(entry().model_name);
        // Asks the animator what it is really playing, which can differ from the animation named
        // in the entry until a frame has run. A negative index means none and gives an empty
        // string.
        const int animation{ model->animator->draw_state(entry().instance).animation };
        return animation < 0 ? std::string{} : model->model.animation(animation).name;
    }

    std::vector<no::attachment_entry> table{ no::load_attachment_table(no::asset_path("models/attachments.noma")) };
    std::unique_ptr<world_state> world;
    std::unique_ptr<character_renderer> renderer;
    character_object* character{ nullptr };
    int id{ -1 };
};

TEST_F(character_renderer_test, armour_switches_the_mesh_variant) {
    ASSERT_EQ(entry().model_name, "character");
    const auto instances = [&](const std::string& name) { return renderer->character_model(name)->animator->count(); };
    equip(6); // body
    EXPECT_EQ(entry().model_name, "character_no_body");
    // Changing the variant moves the character's animation instance to the other model. The old
    // model must drop to 0, or instances would pile up with each change of armour.
    EXPECT_EQ(instances("character"), 0);
    EXPECT_EQ(instances("character_no_body"), 1);
    equip(7); // legs
    EXPECT_EQ(entry().model_name, "character_no_legs_body");
    // Taking the body armour off while the legs stay on must lead to the legs variant, not back to
    // the full mesh.
    unequip(equipment_slot::body);
    EXPECT_EQ(entry().model_name, "character_no_legs");
    EXPECT_EQ(instances("character_no_legs"), 1);
    EXPECT_EQ(instances("character_no_legs_body"), 0);
    ASSERT_EQ(entry().attachments.size(), 1u);
    EXPECT_EQ(entry().attachments[0].item_id, 7);
    EXPECT_EQ(renderer->item_model(6)->animator->count(), 0);
}

TEST_F(character_renderer_test, a_second_item_for_a_slot_replaces_the_first) {
    // Calls the renderer directly, without equipment or events, so only its own replacing of items
    // is tested. Putting on item 6 twice must leave one attachment and one instance.
    renderer->on_equip(entry(), { 6, 1 });
    renderer->on_equip(entry(), { 6, 1 });
    EXPECT_EQ(entry().model_name, "character_no_body");
    EXPECT_EQ(entry().attachments.size(), 1u);
    EXPECT_EQ(renderer->item_model(6)->animator->count(), 1);
    renderer->on_equip(entry(), { 1, 1 });
    renderer->on_equip(entry(), { 3, 1 }); // the axe takes the sword's hand
    ASSERT_EQ(entry().attachments.size(), 2u);
    // The body armour keeps place 0, and the axe ends up at place 1 where the sword was. The
    // sword's instance must be released as well, which the next line checks.
    EXPECT_EQ(entry().attachments[1].item_id, 3);
    EXPECT_EQ(renderer->item_model(1)->animator->count(), 0);
}

TEST_F(character_renderer_test, a_helmet_hangs_on_the_head_node) {
    equip(8);
    // The item takes the node's transform from the last pose handed to the game thread, so its
    // placement follows one frame behind: two frames at a standing clock settle it.
    frame(0.1f);
    frame();
    const auto& parent = renderer->character_model("character")->model;
    int head{ -1 };
    for (int node{ 0 }; node < parent.total_nodes(); node++) {
        if (parent.node(node).name == "head") {
            head = node;
        }
    }
    ASSERT_NE(head, -1);
    ASSERT_EQ(entry().attachments.size(), 1u);
    const auto* helmet = renderer->item_model(8)->animator.get();
    const auto state = helmet->draw_state(entry().attachments[0].instance);
    EXPECT_TRUE(state.attached);
    EXPECT_EQ(state.attachment.node, head);
    // The helmet's root has to equal the head's transform in all sixteen numbers, so a wrong turn
    // or scale fails as well as a wrong position.
    const auto head_transform = renderer->character_model("character")->animator->node_transform(entry().instance, head);
    for (int c{ 0 }; c < 4; c++) {
        for (int r{ 0 }; r < 4; r++) {
            EXPECT_NEAR(state.root[c][r], head_transform[c][r], 1e-4f);
        }
    }
}

TEST_F(character_renderer_test, animation_follows_the_characters_events) {
    frame();
    EXPECT_EQ(playing(), "idle");
    character->move_listeners.emit(true);
    frame(0.05f);
    EXPECT_EQ(playing(), "run");
    // Another step with the same running flag goes on with the cycle instead of restarting it.
    const auto run_started = [&] {
        return renderer->character_model(entry().model_name)->animator->draw_state(entry().instance).timer.started_at;
    };
    const int64_t started{ run_started() };
    character->move_listeners.emit(true);
    frame(0.3f);
    // The clock has moved on by 0.3 seconds since the start was noted, so a restart would have
    // given a later time.
    EXPECT_EQ(run_started(), started);
    character->move_listeners.emit(false);
    frame(0.05f);
    EXPECT_EQ(playing(), "walk");
    EXPECT_NE(run_started(), started);
    character->stop_listeners.emit();
    frame(0.05f);
    EXPECT_EQ(playing(), "idle");
    // A hit plays "defend" once, then "idle" again.
    character->defend_listeners.emit();
    frame(0.05f);
    EXPECT_EQ(playing(), "defend");
    EXPECT_TRUE(entry().one_shot);
    // Five seconds carry the clock past the end of "defend", and the short frame after it lets the
    // follow-up animation show.
    frame(5.0f);
    frame(0.05f);
    EXPECT_EQ(playing(), "idle");
    EXPECT_EQ(entry().animation, "idle");
}

TEST_F(character_renderer_test, a_spear_gives_the_spear_animations) {
    equip(4);
    character->attack_listeners.emit();
    frame(0.05f);
    EXPECT_EQ(entry().animation, "attack_spear");
    EXPECT_EQ(playing(), "attack_spear");
    character->defend_listeners.emit();
    frame(0.05f);
    // With the spear in hand the same defend event chooses "attack_idle_spear", where the
    // character without a weapon got "defend".
    EXPECT_EQ(entry().animation, "attack_idle_spear");
    character->move_listeners.emit(true);
    frame(0.05f);
    EXPECT_EQ(playing(), "run_spear");
}

TEST_F(character_renderer_test, fishing_shows_the_rod_then_the_held_item_again) {
    equip(1);
    frame();
    // The flag is set before the event, so a listener that looks at the character already finds it
    // fishing. The stop below keeps the same order.
    character->fishing = true;
    character->fishing_start_listeners.emit();
    frame(0.05f);
    ASSERT_EQ(entry().attachments.size(), 1u);
    // The rod, item 5, takes the place of item 1 in the attachments only. The equipment still
    // holds item 1, which is how it can come back after the catch.
    EXPECT_EQ(entry().attachments[0].item_id, 5);
    EXPECT_EQ(playing(), "fishing_casting");
    frame(5.0f);
    frame(0.05f);
    EXPECT_EQ(playing(), "fishing");
    character->fishing = false;
    character->fishing_stop_listeners.emit();
    frame(0.05f);
    EXPECT_EQ(playing(), "fishing_catching");
    // The rod stays until the catching animation has run out, so the clock must pass its end
    // before the held item is checked.
    frame(5.0f);
    frame(0.05f);
    ASSERT_EQ(entry().attachments.size(), 1u);
    EXPECT_EQ(entry().attachments[0].item_id, 1);
    EXPECT_EQ(playing(), "idle");
}

TEST_F(character_renderer_test, removal_releases_instances_and_listeners) {
    equip(1);
    equip(6);
    // This removes the character from the renderer only. The world still owns the object, so its
    // pointer can be used for the events below.
    renderer->remove_character(*world->objects.get_object(id));
    EXPECT_EQ(renderer->find_entry(id), nullptr);
    EXPECT_EQ(renderer->character_model("character_no_body")->animator->count(), 0);
    EXPECT_EQ(renderer->item_model(1)->animator->count(), 0);
    // Events of the removed character no longer reach the renderer.
    character->attack_listeners.emit();
    character->equipped_listeners.emit(item_instance{ 2, 1 });
    // The entry's place stays in the list after the removal, marked free by an object id of -1,
    // which is why find_entry gives null while the size is still 1. Code that walks the entries
    // must skip such places.
    ASSERT_EQ(renderer->entries().size(), 1u);
    EXPECT_EQ(renderer->item_model(2)->animator->count(), 0);
    EXPECT_EQ(renderer->entries().front().object_id, -1);
    // An attack event that still got through would have put an animation name here.
    EXPECT_EQ(renderer->entries().front().animation, "");
}

}
