#pragma once

// skeletal_animator: plays the keyframed animations of one skinned model for any number of
// instances of it. The game thread posts requests (which animation, where, attached to what) and
// draws the last finished pose; the animation thread evaluates the bones about sixty times a second.
// Each instance therefore exists three times: its request, its state (animation thread) and its
// draw state (game thread), handed over in `sync`.
//
// Locks: the update lock guards the states, the sync lock the requests' hand-over and the draw
// states. `sync` is the only path that holds both, always update lock first.
//   game thread:      add_instance, remove_instance (update lock); set_animation, is_done, draw
//                     (sync lock); sync (both); the setters and node_transform/attachment_of (none:
//                     what they touch is read by the other thread only inside sync).
//   animation thread: animate (update lock).
//
// A model the fixed arrays cannot hold (more than 48 nodes or bones) is refused with a logged error:
// its instances exist but are never evaluated and draw in the identity pose. Child lists that point
// outside the node list or back up the hierarchy are cut where they do, with a logged error, so
// evaluation always ends.
//
// Key search keeps one cursor per channel and track kind, so channels whose keys fall at
// different times still interpolate between the right pair of keys.

#include "no/gl.hpp"
#include "no/model.hpp"
#include "no/transform.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace no {

// The shorter-way spherical interpolation between two unit quaternions, as a polynomial in their
// dot product: no acos or sin, within 2e-5 of the trigonometric form (a thousandth of a degree),
// normalised.
// The animator samples its rotation key pairs with the same arithmetic, four pairs at a time.
glm::quat interpolate_rotation(const glm::quat& from, const glm::quat& to, float factor);

// out = a x b for column-major 4x4 matrices; out may be a or b.
void multiply_matrices(const glm::mat4& a, const glm::mat4& b, glm::mat4& out);

constexpr int max_animated_nodes{ 48 };
constexpr int max_animated_bones{ 48 };

// How a model hangs on a node of another model (from the attachment table).
struct attachment {
    int node{ -1 };
    glm::mat4 offset{ 1.0f }; // bone offset of that node in the carrying model
    glm::mat4 local{ 1.0f };  // translate(position) x rotation
    vector3<float> position;
    glm::quat rotation{ 1.0f, 0.0f, 0.0f, 0.0f };
};

// Looks up (parent model, its animation `animation`, child name) in the table, first match in file
// order. On a match fills node, offset (the parent's bone offset of the bone that the animation's
// channel for the node drives; identity when it drives none), position, rotation and local, and
// returns true. Without one (or with a negative animation) `result` keeps its values.
bool find_attachment(const std::vector<attachment_entry>& table, const model& parent, int animation,
                     const std::string& child, attachment& result);

// Microseconds on some monotonic clock; the animator's instance timers read it.
using animation_clock = std::function<int64_t()>;

// Started when an animation is (re)started; an unstarted timer reads 0.
struct animation_timer {
    int64_t started_at{ 0 };
    bool started{ false };
};

struct skeletal_animation_state {
    bool active{ false };
    int id{ -1 };
    int animation{ -1 };
    no::attachment attachment;
    float time{ 0.0f };
    animation_timer timer;
    bool attached{ false };
    int bone_count{ 0 };
    int node_count{ 0 };
    glm::mat4 root{ 1.0f };
    // The animation the cursors belong to; a change resets them like a wrap does.
    int evaluated_animation{ -1 };
    std::array<std::array<uint16_t, 3>, max_animated_nodes> cursors{};
    std::array<glm::mat4, max_animated_bones> bones;
    std::array<glm::mat4, max_animated_nodes> node_transforms;

    skeletal_animation_state();
};

struct skeletal_animation_update {
    bool attached{ false };
    glm::mat4 root{ 1.0f };
    no::attachment attachment;
    int animation{ -1 };
    bool restart{ false };
};

class skeletal_animator {
public:
    explicit skeletal_animator(const model& model);
    skeletal_animator(const skeletal_animator&) = delete;
    skeletal_animator& operator=(const skeletal_animator&) = delete;

    // Replaces the clock of the instance timers (tests, benchmarks). Set it before other threads
    // use the animator.
    void set_clock(animation_clock clock);

    int add_instance();
    void remove_instance(int id);

    // Requests the animation by exact name (-1 when the model lacks it). Asking again for the
    // animation already requested changes nothing, so a looping cycle is not restarted.
    void set_animation(int id, const std::string& name);
    void set_transform(int id, const transform& transform);
    void set_root(int id, const glm::mat4& root);
    void set_attachment(int id, const no::attachment& attachment);
    void set_attached(int id, bool attached);

    // From the draw state: the node's global transform, and the attachment.
    glm::mat4 node_transform(int id, int node) const;
    no::attachment attachment_of(int id) const;
    // True once the draw state's animation has played through once since its last (re)start.
    bool is_done(int id);

    // Game thread, once per frame before drawing: requests into states, states into draw states.
    void sync();
    // Animation thread: evaluates every active instance that has an animation.
    void animate();
    // Game thread, with the skinned shader, texture and camera set.
    void draw();
    // Game thread: what draw would draw, handed to `pose` instead (for skinning elsewhere): each
    // active instance's placement and its draw state's bone matrices, `bone_count` of them (none
    // before the instance's first evaluation: the model's rest pose). Holds the sync lock meanwhile.
    void visit_poses(const std::function<void(const transform& placement, const glm::mat4* bones, int bone_count)>& pose) const;

    int count() const;
    // Whether the model fits the fixed arrays; an unsupported model's instances are never evaluated.
    bool is_supported() const;
    // For tests and tools: copies of one instance's draw state.
    skeletal_animation_state draw_state(int id) const;

    shader_variable bones_uniform;

private:
    struct node_step {
        int node{ 0 };
        int parent{ 0 };
    };

    // One node of one animation as the evaluation meets it. Channels whose tracks hold one key or
    // none give the same local transform at every time; it is composed once, here.
    struct planned_node {
        glm::mat4 local{ 1.0f }; // the node's local transform unless `animated`
        int node{ 0 };
        int parent{ 0 };
        int bone{ -1 };          // the bone the node drives, -1 for none
        bool animated{ false };  // some track has two keys or more: sampled at every evaluation
        bool scaled{ false };    // some scale key differs from 1
        bool local_is_affine{ true };
        bool offset_is_affine{ true };
    };

    void plan_animations(const std::vector<node_step>& order);
    void evaluate(skeletal_animation_state& state) const;
    int64_t milliseconds(const animation_timer& timer) const;
    void reset_entry(std::size_t index);
    bool in_range(int id) const;

    const no::model& animated_model;
    animation_clock clock;
    std::vector<node_step> evaluation_order; // pre-order walk of the hierarchy from node 0
    std::vector<std::vector<planned_node>> plans; // per animation, in evaluation order
    bool supported{ false };
    bool transform_is_identity{ true };
    int model_bone_count{ 0 };

    mutable std::mutex update_lock;
    mutable std::mutex sync_lock;
    std::vector<transform> transforms;
    std::vector<skeletal_animation_state> states;
    std::vector<skeletal_animation_state> draw_states;
    std::vector<skeletal_animation_update> requests;
    int instance_count{ 0 };
};

// The animation thread: until stopped, sleeps 17 milliseconds and then calls `animate_all` (which
// animates every animator of its owner). The owner keeps it as a member so that stopping happens
// before the animators go.
class animation_thread {
public:
    animation_thread() = default;
    animation_thread(const animation_thread&) = delete;
    animation_thread& operator=(const animation_thread&) = delete;
    ~animation_thread();

    void start(std::function<void()> animate_all);
    // Sets the stop flag and joins; does nothing when not running.
    void stop();
    bool is_running() const;

private:
    std::atomic<bool> stop_flag{ false };
    std::thread thread;
};

}
