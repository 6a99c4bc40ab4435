// The animation thread against the game thread's calls: adds, removes, requests, syncs and reads of
// the draw states while the thread animates. Run under ThreadSanitizer (label tsan).

#include "no/skeletal_animator.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The root and its child tip share the same two position keys in both animations, moving from the
// origin at tick 0 to (1, 2, 3) at tick 10. A positive x therefore shows that an evaluated pose
// came through.
no::model_data<no::animated_mesh_vertex> two_bone_skeleton() {
    no::model_data<no::animated_mesh_vertex> data;
    data.name = "pair";
    data.nodes = { { "root", glm::mat4{ 1.0f }, { 1 } }, { "tip", glm::mat4{ 1.0f }, {} } };
    data.bones = { glm::mat4{ 1.0f }, glm::mat4{ 1.0f } };
    for (const char* name : { "walk", "attack" }) {
        no::model_animation animation;
        animation.name = name;
        animation.duration = 10.0f;
        animation.ticks_per_second = 30.0f;
        animation.channels.resize(2);
        for (int node{ 0 }; node < 2; node++) {
            animation.channels[node].bone = node;
            animation.channels[node].positions = { { 0.0f, glm::vec3{ 0.0f } }, { 10.0f, glm::vec3{ 1.0f, 2.0f, 3.0f } } };
        }
        data.animations.push_back(animation);
    }
    return data;
}

TEST(animation_thread, game_thread_calls_race_nothing_while_it_animates) {
    no::model model;
    model.load_skeleton(two_bone_skeleton());
    std::vector<std::unique_ptr<no::skeletal_animator>> animators;
    animators.push_back(std::make_unique<no::skeletal_animator>(model));
    animators.push_back(std::make_unique<no::skeletal_animator>(model));

    std::atomic<int> animate_calls{ 0 };
    no::animation_thread thread;
    // The callback walks the vector through a reference on the other thread, so both animators are
    // added before start and the vector keeps its size until stop returns.
    thread.start([&] {
        for (auto& animator : animators) {
            animator->animate();
        }
        animate_calls++;
    });
    EXPECT_TRUE(thread.is_running());

    std::vector<int> instances;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds{ 600 };
    int round{ 0 };
    while (std::chrono::steady_clock::now() < until) {
        auto& animator = *animators[round % 2];
        // Rounds 0 to 3 add an instance and round 4 removes the newest, so the list grows by three
        // every five rounds. The empty check protects back() and pop_back().
        if (round % 5 == 4 && !instances.empty()) {
            animator.remove_instance(instances.back());
            instances.pop_back();
        } else {
            instances.push_back(animator.add_instance());
        }
        for (const int id : instances) {
            animator.set_animation(id, round % 3 == 0 ? "attack" : "walk");
            animator.set_transform(id, no::transform{});
            animator.set_root(id, glm::mat4{ 1.0f });
            animator.is_done(id);
            animator.node_transform(id, 1);
        }
        animator.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds{ 2 });
        round++;
    }
    thread.stop();
    EXPECT_FALSE(thread.is_running());
    // Without this count the loop could pass while the thread did nothing at all.
    EXPECT_GT(animate_calls.load(), 5);

    // After the thread stopped, one last sync shows an evaluated pose.
    auto& animator = *animators[0];
    const int id{ animator.add_instance() };
    animator.set_animation(id, "walk");
    animator.sync();
    // At 30 ticks per second 50 ms is 1.5 ticks, past the key at the origin and well short of tick
    // 10.
    std::this_thread::sleep_for(std::chrono::milliseconds{ 50 });
    // The thread is stopped, so this thread animates by hand; the sync after it brings the result
    // to the reading side.
    animator.animate();
    animator.sync();
    EXPECT_GT(animator.node_transform(id, 1)[3].x, 0.0f);
}

}
