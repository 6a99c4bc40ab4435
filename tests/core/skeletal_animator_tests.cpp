// The skeletal animator on hand-made skeletons with a clock of the test's own: requests, restarts,
// timing, key sampling, slot reuse, damaged hierarchies.

#include "log_capture.hpp"

#include "no/skeletal_animator.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <atomic>
#include <memory>

namespace {

using no::model_data;
using no::animated_mesh_vertex;

// Node 0 "root" -> node 1 "a" -> node 2 "b"; each node drives the bone of its index. Animation
// "move" (duration 40 ticks, 20 per second): channel 0 moves along x from 0 to 4 over 40 ticks with
// keys every 10 ticks; channel 1 has keys at 0 and 40 only (different key times); channel 2 one
// rotation key and nothing else. Animation "idle": channels for node 0 only (fewer than nodes).
model_data<animated_mesh_vertex> skeleton() {
    model_data<animated_mesh_vertex> data;
    data.name = "skeleton";
    data.nodes = { { "root", glm::mat4{ 1.0f }, { 1 } },
                   { "a", glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, 1.0f, 0.0f }), { 2 } },
                   { "b", glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, 2.0f, 0.0f }), {} } };
    data.bones = { glm::mat4{ 1.0f }, glm::mat4{ 1.0f }, glm::mat4{ 1.0f } };

    no::model_animation move;
    move.name = "move";
    move.duration = 40.0f;
    move.ticks_per_second = 20.0f;
    move.channels.resize(3);
    for (int key{ 0 }; key <= 4; key++) {
        move.channels[0].positions.push_back({ 10.0f * key, { static_cast<float>(key), 0.0f, 0.0f } });
    }
    move.channels[0].bone = 0;
    move.channels[1].positions = { { 0.0f, { 0.0f, 0.0f, 0.0f } }, { 40.0f, { 0.0f, 0.0f, 8.0f } } };
    move.channels[1].bone = 1;
    move.channels[2].rotations = { { 5.0f, glm::angleAxis(glm::radians(90.0f), glm::vec3{ 0.0f, 0.0f, 1.0f }) } };
    move.channels[2].bone = 2;

    no::model_animation idle;
    idle.name = "idle";
    idle.duration = 10.0f;
    idle.ticks_per_second = 10.0f;
    idle.channels.resize(1);
    idle.channels[0].positions = { { 2.0f, { 0.0f, 1.0f, 0.0f } }, { 6.0f, { 0.0f, 3.0f, 0.0f } } };
    idle.channels[0].bone = 0;

    data.animations = { move, idle };
    return data;
}

glm::vec3 origin_of(const glm::mat4& matrix) {
    return glm::vec3{ matrix[3] };
}

void expect_near(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// A model, its animator and a clock the test moves by hand.
class animator_test : public testing::Test {
protected:
    void SetUp() override {
        model.load_skeleton(skeleton());
        animator = std::make_unique<no::skeletal_animator>(model);
        animator->set_clock([this] { return now_us.load(); });
    }

    void advance_ms(int64_t milliseconds) {
        now_us += milliseconds * 1000;
    }

    // One frame: hand the requests over, evaluate, hand the pose back.
    void frame() {
        animator->sync();
        animator->animate();
        animator->sync();
    }

    glm::vec3 node_origin(int id, int node) {
        return origin_of(animator->node_transform(id, node));
    }

    no::model model;
    std::unique_ptr<no::skeletal_animator> animator;
    std::atomic<int64_t> now_us{ 1'000'000 };
};

TEST_F(animator_test, repeated_request_keeps_running_and_a_change_restarts) {
    const int id{ animator->add_instance() };
    animator->set_animation(id, "move");
    frame();
    advance_ms(500); // 10 ticks
    animator->set_animation(id, "move");
    frame();
    EXPECT_FLOAT_EQ(animator->draw_state(id).time, 10.0f);
    expect_near(node_origin(id, 0), { 1.0f, 0.0f, 0.0f });

    animator->set_animation(id, "idle");
    frame();
    advance_ms(250);
    animator->set_animation(id, "move");
    frame();
    EXPECT_FLOAT_EQ(animator->draw_state(id).time, 0.0f);
    advance_ms(250); // 5 ticks since the restart
    frame();
    EXPECT_FLOAT_EQ(animator->draw_state(id).time, 5.0f);
    expect_near(node_origin(id, 0), { 0.5f, 0.0f, 0.0f });
}

TEST_F(animator_test, is_done_after_one_play_while_the_pose_loops) {
    const int id{ animator->add_instance() };
    EXPECT_FALSE(animator->is_done(id)); // no animation
    animator->set_animation(id, "move");
    frame();
    advance_ms(1990);
    frame();
    EXPECT_FALSE(animator->is_done(id));
    advance_ms(10);
    EXPECT_TRUE(animator->is_done(id));
    advance_ms(250); // 2.25 s: 45 ticks, looped to 5
    frame();
    EXPECT_TRUE(animator->is_done(id));
    EXPECT_FLOAT_EQ(animator->draw_state(id).time, 5.0f);
    expect_near(node_origin(id, 0), { 0.5f, 0.0f, 0.0f });
}

// Channel 0 has keys every 10 ticks, channel 1 only at 0 and 40: at tick 25 channel 0 has moved its
// cursor to key 3, and channel 1 must still interpolate between its keys 0 and 1 (z = 5), not fall
// back to key 0 as one cursor shared by all channels would.
TEST_F(animator_test, channels_with_different_key_times_sample_their_own_keys) {
    const int id{ animator->add_instance() };
    animator->set_animation(id, "move");
    frame();
    for (int step{ 0 }; step < 5; step++) {
        advance_ms(250);
        frame();
    }
    ASSERT_FLOAT_EQ(animator->draw_state(id).time, 25.0f);
    expect_near(node_origin(id, 0), { 2.5f, 0.0f, 0.0f });
    // Node 1 = node 0 x its channel's translation (its stored transform is replaced by the keys).
    expect_near(node_origin(id, 1), { 2.5f, 0.0f, 5.0f });
    // After a wrap the cursors start again.
    advance_ms(1000); // 45 ticks -> 5
    frame();
    expect_near(node_origin(id, 1), { 0.5f, 0.0f, 1.0f });
}

TEST_F(animator_test, one_key_holds_and_time_before_key_zero_extrapolates) {
    const int id{ animator->add_instance() };
    animator->set_animation(id, "move");
    frame();
    for (const int64_t ms : { 0, 100, 1900 }) {
        advance_ms(ms);
        frame();
        // Node 2's single rotation key (at tick 5, after time 0 too) turns x into y whatever the time.
        const glm::mat4 local{ glm::inverse(animator->node_transform(id, 1)) * animator->node_transform(id, 2) };
        expect_near(glm::vec3{ local * glm::vec4{ 1.0f, 0.0f, 0.0f, 0.0f } }, { 0.0f, 1.0f, 0.0f });
    }

    // "idle" keys start at tick 2: at tick 1 the value continues the line through keys 0 and 1.
    const int other{ animator->add_instance() };
    animator->set_animation(other, "idle");
    frame();
    advance_ms(100);
    frame();
    expect_near(node_origin(other, 0), { 0.0f, 0.5f, 0.0f });
    // "idle" has no channel for nodes 1 and 2: they keep their stored transforms.
    expect_near(node_origin(other, 1), { 0.0f, 1.5f, 0.0f });
    expect_near(node_origin(other, 2), { 0.0f, 3.5f, 0.0f });
    // Bones follow the nodes that drive them; nodes without a channel drive none.
    const auto state = animator->draw_state(other);
    expect_near(origin_of(state.bones[0]), { 0.0f, 0.5f, 0.0f });
    EXPECT_EQ(state.bones[1], glm::mat4{ 1.0f });
}

TEST_F(animator_test, unknown_names_and_reused_slots) {
    const int id{ animator->add_instance() };
    animator->set_animation(id, "Move"); // names compare exactly
    frame();
    advance_ms(300);
    frame();
    EXPECT_EQ(animator->draw_state(id).animation, -1);
    EXPECT_EQ(animator->draw_state(id).bones[0], glm::mat4{ 1.0f });
    EXPECT_EQ(animator->draw_state(id).bone_count, 3);

    animator->set_animation(id, "move");
    frame();
    advance_ms(1000);
    frame();
    const int second{ animator->add_instance() };
    EXPECT_EQ(second, 1);
    animator->remove_instance(id);
    EXPECT_EQ(animator->count(), 1);
    EXPECT_FALSE(animator->draw_state(id).active);

    // The slot comes back with no request: "move" again restarts from time 0.
    EXPECT_EQ(animator->add_instance(), id);
    EXPECT_EQ(animator->count(), 2);
    EXPECT_EQ(animator->draw_state(id).animation, -1);
    animator->set_animation(id, "move");
    frame();
    EXPECT_FLOAT_EQ(animator->draw_state(id).time, 0.0f);
}

TEST_F(animator_test, attached_instances_hang_from_their_root) {
    const int id{ animator->add_instance() };
    no::attachment attachment;
    attachment.node = 2;
    attachment.offset = glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, -3.0f, 0.0f });
    attachment.local = glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, 3.0f, 0.0f });
    animator->set_attached(id, true);
    animator->set_attachment(id, attachment);
    animator->set_root(id, glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 5.0f, 0.0f, 0.0f }));
    animator->set_animation(id, "idle");
    frame();
    advance_ms(200); // tick 2: channel 0 at (0, 1, 0)
    frame();
    const auto state = animator->draw_state(id);
    EXPECT_EQ(animator->attachment_of(id).node, 2);
    // bone 0 = node 0 (root x keys) x offset x local: the offset and local cancel here.
    expect_near(origin_of(state.bones[0]), { 5.0f, 1.0f, 0.0f });
}

TEST(animator_limits, oversized_and_cyclic_skeletons_are_handled) {
    test::log_capture log;
    auto data = skeleton();
    data.nodes.resize(49);
    no::model big;
    big.load_skeleton(data);
    no::skeletal_animator refused{ big };
    EXPECT_FALSE(refused.is_supported());
    const int id{ refused.add_instance() };
    refused.set_animation(id, "move");
    refused.sync();
    refused.animate();
    refused.sync();
    EXPECT_EQ(refused.draw_state(id).bones[0], glm::mat4{ 1.0f });
    EXPECT_FALSE(log.find(no::debug::message_type::critical, "Model skeleton has 49 nodes").empty());

    // Node 2 lists the root as its child, node 1 lists itself and a node that does not exist.
    data = skeleton();
    data.nodes[2].children = { 0 };
    data.nodes[1].children = { 2, 1, 77, -4 };
    no::model cyclic;
    cyclic.load_skeleton(data);
    no::skeletal_animator animator{ cyclic };
    EXPECT_TRUE(animator.is_supported());
    const int instance{ animator.add_instance() };
    animator.set_animation(instance, "idle"); // nodes 1 and 2 keep their stored transforms
    animator.sync();
    animator.animate();
    animator.sync();
    expect_near(origin_of(animator.node_transform(instance, 2)), { 0.0f, 3.0f, 0.0f });
    EXPECT_FALSE(log.find(no::debug::message_type::critical, "Model skeleton has child links").empty());
}


// The evaluation against the textbook form (recursive, slerp, full 4x4 products) on a skeleton that
// takes every branch of the fast one: more rotation tracks than one batch of four holds, keys close
// together, far apart and on opposite hemispheres, scale keys, constant channels, a channel without
// keys, a stored transform and a bone offset that are not affine, and a model transform.
//   0 root -> 1 -> 2 -> 3,  0 -> 4 -> 5, 4 -> 6
no::model_data<animated_mesh_vertex> posed_skeleton() {
    no::model_data<animated_mesh_vertex> data;
    data.name = "posed";
    data.transform = glm::translate(glm::scale(glm::mat4{ 1.0f }, glm::vec3{ 0.5f }), glm::vec3{ 0.0f, 0.0f, 2.0f });
    const auto up = [](float y) { return glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, y, 0.0f }); };
    glm::mat4 projective{ up(0.7f) };
    projective[1][3] = 0.2f;
    data.nodes = { { "root", glm::mat4{ 1.0f }, { 1, 4 } }, { "a", up(1.0f), { 2 } }, { "b", up(0.8f), { 3 } },
                   { "c", up(0.6f), {} },                    { "d", up(0.5f), { 5, 6 } }, { "e", projective, {} },
                   { "f", up(0.4f), {} } };
    for (int bone{ 0 }; bone < 7; bone++) {
        data.bones.push_back(glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.1f * bone, -0.3f * bone, 0.0f }));
    }
    data.bones[6][0][3] = -0.1f;

    const auto turn = [](float degrees, glm::vec3 axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); };
    no::model_animation swing;
    swing.name = "swing";
    swing.duration = 30.0f;
    swing.ticks_per_second = 10.0f;
    swing.channels.resize(7);
    for (int node{ 0 }; node < 7; node++) {
        swing.channels[static_cast<std::size_t>(node)].bone = node;
    }
    auto& channels = swing.channels;
    channels[0].positions = { { 0.0f, { 0.0f, 0.0f, 0.0f } }, { 30.0f, { 3.0f, 0.0f, -1.0f } } };
    channels[1].positions = { { 0.0f, { 0.0f, 1.0f, 0.0f } } };
    channels[1].rotations = { { 0.0f, turn(0.0f, { 1, 0, 0 }) }, { 10.0f, turn(20.0f, { 1, 0, 0 }) }, { 30.0f, turn(-15.0f, { 1, 0.2f, 0 }) } };
    channels[2].rotations = { { 0.0f, turn(10.0f, { 0, 1, 0 }) }, { 30.0f, turn(160.0f, { 0, 1, 1 }) } };
    channels[3].rotations = { { 0.0f, turn(30.0f, { 0, 0, 1 }) }, { 30.0f, -turn(45.0f, { 0, 0.3f, 1 }) } };
    channels[4].rotations = { { 0.0f, turn(-5.0f, { 1, 1, 0 }) }, { 15.0f, turn(25.0f, { 1, 1, 0 }) }, { 30.0f, turn(-5.0f, { 1, 1, 0 }) } };
    channels[4].scales = { { 0.0f, { 1.0f, 1.0f, 1.0f } }, { 30.0f, { 2.0f, 0.5f, 1.0f } } };
    channels[6].positions = { { 0.0f, { 0.2f, 0.4f, 0.0f } } };
    channels[6].rotations = { { 0.0f, turn(90.0f, { 0, 0, 1 }) } };
    channels[6].scales = { { 0.0f, { 1.5f, 1.5f, 1.5f } } };
    data.animations = { swing };
    return data;
}

template<typename Key, typename Value, typename Mix>
Value reference_sample(const std::vector<Key>& keys, float time, Value none, Value Key::*field, Mix mix) {
    if (keys.empty()) {
        return none;
    }
    for (std::size_t i{ 1 }; i < keys.size(); i++) {
        if (keys[i].time > time) {
            const float f{ (time - keys[i - 1].time) / (keys[i].time - keys[i - 1].time) };
            return mix(keys[i - 1].*field, keys[i].*field, f);
        }
    }
    return keys[0].*field;
}

void reference_pose(const no::model& model, const no::model_animation& animation, float time, int node,
                    const glm::mat4& parent, std::vector<glm::mat4>& globals, std::vector<glm::mat4>& bones) {
    const auto& channel = animation.channels[static_cast<std::size_t>(node)];
    glm::mat4 local{ model.node(node).transform };
    if (!channel.positions.empty() || !channel.rotations.empty() || !channel.scales.empty()) {
        const auto lerp = [](const glm::vec3& a, const glm::vec3& b, float f) { return a + f * (b - a); };
        const auto slerp = [](const glm::quat& a, const glm::quat& b, float f) { return glm::normalize(glm::slerp(a, b, f)); };
        local = glm::translate(glm::mat4{ 1.0f }, reference_sample(channel.positions, time, glm::vec3{ 0.0f }, &no::model_position_key::position, lerp)) *
                glm::mat4_cast(reference_sample(channel.rotations, time, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f }, &no::model_rotation_key::rotation, slerp)) *
                glm::scale(glm::mat4{ 1.0f }, reference_sample(channel.scales, time, glm::vec3{ 1.0f }, &no::model_scale_key::scale, lerp));
    }
    const glm::mat4 global{ parent * local };
    globals[static_cast<std::size_t>(node)] = global;
    bones[static_cast<std::size_t>(channel.bone)] = model.transform() * global * model.bone(channel.bone);
    for (const int child : model.node(node).children) {
        reference_pose(model, animation, time, child, global, globals, bones);
    }
}

TEST(animator_evaluation, matches_the_textbook_form_on_every_path) {
    no::model model;
    model.load_skeleton(posed_skeleton());
    no::skeletal_animator animator{ model };
    std::atomic<int64_t> now_us{ 5'000'000 };
    animator.set_clock([&now_us] { return now_us.load(); });
    const int id{ animator.add_instance() };
    animator.set_animation(id, "swing");
    // Ticks 0, 7, 15 (on a key), 22.5, 29.9 and 4 again after a wrap.
    for (const int64_t step_ms : { 0, 700, 800, 750, 740, 1110 }) {
        now_us += step_ms * 1000;
        animator.sync();
        animator.animate();
        animator.sync();
        const auto state = animator.draw_state(id);
        std::vector<glm::mat4> globals(7), bones(7);
        reference_pose(model, model.animation(0), state.time, 0, glm::mat4{ 1.0f }, globals, bones);
        for (int n{ 0 }; n < 7; n++) {
            for (int c{ 0 }; c < 4; c++) {
                for (int r{ 0 }; r < 4; r++) {
                    const auto i = static_cast<std::size_t>(n);
                    EXPECT_NEAR(state.node_transforms[i][c][r], globals[i][c][r], 1e-4f) << "node " << n << " at tick " << state.time;
                    EXPECT_NEAR(state.bones[i][c][r], bones[i][c][r], 1e-4f) << "bone " << n << " at tick " << state.time;
                }
            }
        }
    }
}
}

// The animator's rotation interpolation and matrix product against the trigonometric and textbook
// forms, over key pairs from nearly equal to opposite and factors across [0, 1].
TEST(animator_math, rotation_interpolation_and_matrix_product_match_the_reference_forms) {
    const std::vector<glm::quat> keys{
        glm::angleAxis(0.0f, glm::vec3{ 0.0f, 1.0f, 0.0f }),
        glm::angleAxis(1e-4f, glm::vec3{ 1.0f, 0.0f, 0.0f }),
        glm::angleAxis(0.7f, glm::normalize(glm::vec3{ 1.0f, 2.0f, 3.0f })),
        glm::angleAxis(2.0f, glm::normalize(glm::vec3{ -1.0f, 0.5f, 0.2f })),
        glm::angleAxis(3.1f, glm::vec3{ 0.0f, 0.0f, 1.0f }),
        -glm::angleAxis(1.2f, glm::normalize(glm::vec3{ 0.3f, -0.4f, 1.0f })),
    };
    float largest{ 0.0f };
    for (const auto& from : keys) {
        for (const auto& to : keys) {
            for (float f : { 0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f }) {
                const glm::quat expected{ glm::normalize(glm::slerp(from, to, f)) };
                const glm::quat actual{ no::interpolate_rotation(from, to, f) };
                // q and -q are the same rotation.
                const float difference{ std::min(glm::length(expected - actual), glm::length(expected + actual)) };
                largest = std::max(largest, difference);
            }
        }
    }
    EXPECT_LT(largest, 3e-5f);
    EXPECT_NEAR(glm::length(no::interpolate_rotation(keys[2], keys[3], 0.5f)), 1.0f, 1e-6f);

    const glm::mat4 a{ glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 1.0f, -2.0f, 3.0f }) * glm::mat4_cast(keys[2]) };
    glm::mat4 b{ glm::scale(glm::mat4_cast(keys[3]), glm::vec3{ 2.0f, 0.5f, 1.0f }) };
    b[0][3] = 0.25f; // not affine: the product is the whole 4x4 one
    glm::mat4 product;
    no::multiply_matrices(a, b, product);
    const glm::mat4 expected{ a * b };
    for (int c{ 0 }; c < 4; c++) {
        for (int r{ 0 }; r < 4; r++) {
            EXPECT_NEAR(product[c][r], expected[c][r], 1e-5f) << c << ", " << r;
        }
    }
    glm::mat4 in_place{ a };
    no::multiply_matrices(in_place, b, in_place);
    EXPECT_NEAR(in_place[3][1], expected[3][1], 1e-5f);
}
