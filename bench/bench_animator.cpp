// The skeletal animator's animate over 300 walking instances of "character" (each at its own phase),
// next to a straightforward evaluation of the same poses measured in the same run: recursive over
// the hierarchy, every key search from the first key, fresh matrices from translate, mat4_cast and
// scale. Also the game thread's per-frame share: sync, and reading every instance's bone matrices
// as the draw's uniform upload does. Run from bin/ (it reads assets/models/character.nom).
// Usage: bench_animator [INSTANCES]

#include "no/model.hpp"
#include "no/skeletal_animator.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Measures on the steady clock, so a change of the system's time during the run can't make a span
// negative.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// ---- the straightforward evaluation ----------------------------------------------------------------

template<typename Key, typename Value, typename Mix>
Value sample_from_start(const std::vector<Key>& keys, float time, Value fallback, Value Key::*field, Mix mix) {
    // A list without keys has no first key to return, so the caller's neutral value stands in:
    // zero for a position, identity for a rotation, one for a scale.
    if (keys.empty()) {
        return fallback;
    }
    // Starts at 1 because each step looks at the pair (i - 1, i). With a single key the loop body
    // never runs and that key's value is returned below.
    for (std::size_t i{ 1 }; i < keys.size(); i++) {
        if (keys[i].time > time) {
            // The fraction of the way between the two keys: with keys at 10 and 20 and a time of
            // 15 it is 0.5.
            const float f{ (time - keys[i - 1].time) / (keys[i].time - keys[i - 1].time) };
            return mix(keys[i - 1].*field, keys[i].*field, f);
        }
    }
    // Reached with one key, or when no later key lies beyond the time; the result is then the
    // first key's value, not the last one's.
    return keys[0].*field;
}

// Goes down the hierarchy parent first, since a node's global matrix needs its parent's finished
// one. Each call writes at most one entry of bones and passes its global matrix on to the
// children.
void evaluate_node(const no::model& model, const no::model_animation& animation, float time, int node,
                   const glm::mat4& parent, std::vector<glm::mat4>& bones) {
    glm::mat4 local{ model.node(node).transform };
    // Channels are indexed by node number. A node past the end of the list has neither keys nor a
    // bone, but still passes its own transform on to its children.
    const bool has_channel{ node < static_cast<int>(animation.channels.size()) };
    if (has_channel) {
        const auto& channel = animation.channels[static_cast<std::size_t>(node)];
        // A channel without any keys keeps the node's own transform. As soon as one list has keys,
        // the whole local matrix is rebuilt, and the lists that are empty give their neutral
        // values.
        if (!channel.positions.empty() || !channel.rotations.empty() || !channel.scales.empty()) {
            auto lerp = [](const glm::vec3& a, const glm::vec3& b, float f) { return a + f * (b - a); };
            auto slerp = [](const glm::quat& a, const glm::quat& b, float f) { return glm::normalize(glm::slerp(a, b, f)); };
            const glm::vec3 position{ sample_from_start(channel.positions, time, glm::vec3{ 0.0f }, &no::model_position_key::position, lerp) };
            const glm::quat rotation{ sample_from_start(channel.rotations, time, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f },
                                                        &no::model_rotation_key::rotation, slerp) };
            const glm::vec3 scale{ sample_from_start(channel.scales, time, glm::vec3{ 1.0f }, &no::model_scale_key::scale, lerp) };
            // Read from right to left: scale first, then rotate, then move. Another order would
            // scale or rotate the translation as well.
            local = glm::translate(glm::mat4{ 1.0f }, position) * glm::mat4_cast(rotation) * glm::scale(glm::mat4{ 1.0f }, scale);
        }
    }
    const glm::mat4 global{ parent * local };
    if (has_channel) {
        const int bone{ animation.channels[static_cast<std::size_t>(node)].bone };
        // Skips nodes that drive no bone of this model, which also keeps the write inside the
        // array.
        if (bone >= 0 && bone < model.total_bones()) {
            // The model's own transform is applied here and not in global; otherwise it would pile
            // up once per level of the hierarchy.
            bones[static_cast<std::size_t>(bone)] = model.transform() * global * model.bone(bone);
        }
    }
    for (const int child : model.node(node).children) {
        evaluate_node(model, animation, time, child, global, bones);
    }
}

// Fresh bone arrays every time, as a first version would.
std::vector<std::vector<glm::mat4>> evaluate_all(const no::model& model, int animation, const std::vector<float>& times) {
    std::vector<std::vector<glm::mat4>> poses;
    const auto& record = model.animation(animation);
    for (const float time : times) {
        // Identity is what remains for a bone that no channel names.
        std::vector<glm::mat4> bones(static_cast<std::size_t>(model.total_bones()), glm::mat4{ 1.0f });
        // Node 0 is the root, so the model must have at least one node; main checks that before it
        // gets here.
        evaluate_node(model, record, time, 0, glm::mat4{ 1.0f }, bones);
        poses.push_back(std::move(bones));
    }
    return poses;
}

}

int main(int argc, char** argv) {
    // Text that is no number gives 0 and is raised to 1, so the per-bone divisions and the medians
    // have something to work on.
    const int instances{ argc > 1 ? std::max(1, std::atoi(argv[1])) : 300 };
    no::model_data<no::animated_mesh_vertex> data;
    no::import_model("assets/models/character.nom", data);
    // The import's result is judged by its nodes: none means there was nothing to read.
    if (data.nodes.empty()) {
        std::fprintf(stderr, "assets/models/character.nom is missing: run from the build's bin folder\n");
        return 1;
    }
    no::model model;
    model.load_skeleton(data);
    const int walk{ model.index_of_animation("walk") };
    const auto& cycle = model.animation(walk);
    // The duration is in ticks: 30 ticks at 25 per second make a cycle of 1.2 seconds.
    const double cycle_seconds{ cycle.duration / cycle.ticks_per_second };
    const int bones_per_instance{ model.total_bones() };

    // Each instance starts walking at its own moment, so their phases spread over the cycle.
    std::atomic<int64_t> now{ 0 };
    no::skeletal_animator animator{ model };
    // The animator takes its time from now, in microseconds, instead of a real clock. That lets
    // both evaluations pose exactly the same moments however long each one takes.
    animator.set_clock([&now] { return now.load(); });
    for (int i{ 0 }; i < instances; i++) {
        const int id{ animator.add_instance() };
        // The clock is moved before the animation is set, so the start falls at this moment. With
        // a cycle of 1.2 s and 300 instances, instance 150 starts at 600000.
        now = static_cast<int64_t>(cycle_seconds * 1e6 * i / instances);
        animator.set_animation(id, "walk");
        animator.sync();
    }
    // Lies after the last instance's start, so the time since its start is positive for each
    // instance from the first period on.
    const int64_t start_of_run{ static_cast<int64_t>(cycle_seconds * 1e6) + 1 };

    constexpr int periods{ 600 }; // ten seconds of animation at 17 ms
    std::vector<double> fast_times, plain_times, sync_times, read_times;
    double checksum{ 0.0 };
    double largest_difference{ 0.0 };
    std::vector<float> phases(static_cast<std::size_t>(instances));
    std::vector<glm::mat4> upload(static_cast<std::size_t>(bones_per_instance));
    for (int period{ 0 }; period < periods; period++) {
        now = start_of_run + static_cast<int64_t>(period) * 17'000;

        auto start = clock_type::now();
        animator.animate();
        fast_times.push_back(seconds_since(start));

        // The same poses the simple way: each instance's time from its own start.
        for (int i{ 0 }; i < instances; i++) {
            // Must repeat the start time of the setup loop exactly, truncation included, or the
            // two evaluations would pose different moments.
            const double since{ static_cast<double>(now - static_cast<int64_t>(cycle_seconds * 1e6 * i / instances)) / 1000.0 };
            // Whole milliseconds only, then seconds: 1234.567 ms becomes 1.234 s.
            const double ms{ std::floor(since) * 0.001 };
            phases[static_cast<std::size_t>(i)] =
                static_cast<float>(std::fmod(ms * cycle.ticks_per_second, static_cast<double>(cycle.duration)));
        }
        // The phases are worked out before this timer starts, so only the evaluation itself is
        // charged.
        start = clock_type::now();
        const auto poses = evaluate_all(model, walk, phases);
        plain_times.push_back(seconds_since(start));

        // Comes after animate and before the draw states are read, so the states compared below
        // belong to the same period as poses.
        start = clock_type::now();
        animator.sync();
        sync_times.push_back(seconds_since(start));
        // An upper bound of what the draw reads for its uniform uploads: a whole copy of each draw
        // state (the draw itself reads only the bone-count matrices, in place).
        start = clock_type::now();
        for (int i{ 0 }; i < instances; i++) {
            const auto state = animator.draw_state(i);
            std::copy_n(state.bones.begin(), bones_per_instance, upload.begin());
            // Using a value from each copy, and printing the sum at the end, keeps the compiler
            // from dropping the copying. It needs a model with at least two bones.
            checksum += upload[1][3][1];
        }
        read_times.push_back(seconds_since(start));

        // A sample is enough and stays outside the timed spans: every 60th period, and with 300
        // instances the nine numbered 0, 37 and so on up to 296.
        if (period % 60 == 0) {
            for (int i{ 0 }; i < instances; i += 37) {
                const auto state = animator.draw_state(i);
                for (int b{ 0 }; b < bones_per_instance; b++) {
                    for (int c{ 0 }; c < 4; c++) {
                        for (int r{ 0 }; r < 4; r++) {
                            largest_difference = std::max(largest_difference,
                                static_cast<double>(std::abs(state.bones[static_cast<std::size_t>(b)][c][r] -
                                                             poses[static_cast<std::size_t>(i)][static_cast<std::size_t>(b)][c][r])));
                        }
                    }
                }
            }
        }
    }

    // Takes its list by value, so sorting leaves the caller's order alone. The list must not be
    // empty; with 600 values the result is the one at index 300.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // The bones posed in one period, which turns a median into a cost per bone: 0.12 ms over 6000
    // bones is 20 ns.
    const double bones{ static_cast<double>(instances) * bones_per_instance };
    std::printf("animate: %d instances of character walking, %d bones each, %d periods of 17 ms\n", instances,
                bones_per_instance, periods);
    std::printf("  animator (cursors, flat order):    %8.3f ms per period  %6.1f ns per bone\n", median(fast_times) * 1e3,
                median(fast_times) * 1e9 / bones);
    std::printf("  straightforward (recursive, scans): %8.3f ms per period  %6.1f ns per bone\n", median(plain_times) * 1e3,
                median(plain_times) * 1e9 / bones);
    std::printf("  largest difference between their bone matrices: %.2e\n", largest_difference);
    std::printf("game thread: sync %.3f ms per frame, copying every draw state out %.3f ms (median)\n",
                median(sync_times) * 1e3, median(read_times) * 1e3);
    std::printf("goals: <= 25 ns per bone, <= 0.5 ms per period, game thread share < 1 ms (checksum %.1f)\n", checksum);
    return 0;
}
