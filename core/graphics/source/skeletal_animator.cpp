/*
 * Plays the animations of one model for many instances, turning keyed tracks into bone matrices.
 * The constructor flattens the node hierarchy into a parent-first order and prepares a plan per
 * animation. Setters for animation, root and attachment leave requests; sync moves these into the
 * working states and copies the working states to the draw states, animate evaluates the working
 * states, and drawing reads the draw states. A newly evaluated pose therefore normally becomes
 * visible at the next sync. Evaluation holds update_lock and drawing holds sync_lock, so the two
 * can overlap, while sync takes both. A separate thread class repeats a given callback until
 * stopped.
 */
#include "no/skeletal_animator.hpp"

#include "animator_math.hpp"
#include "no/debug.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace no {

namespace {

using animator_math::affine_product;
using animator_math::interpolate_rotations;
using animator_math::is_affine;
using animator_math::product;
using animator_math::rotation_job;

// The default clock. A steady clock never runs backwards, and its arbitrary starting point does
// not matter because timers use differences.
int64_t steady_microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Everything of a state that drawing and the accessors need: bookkeeping, then only the matrices
// the model uses. The cursors stay behind; the draw state never evaluates.
void copy_for_draw(skeletal_animation_state& to, const skeletal_animation_state& from) {
    to.active = from.active;
    to.id = from.id;
    to.animation = from.animation;
    to.attachment = from.attachment;
    to.time = from.time;
    to.timer = from.timer;
    to.attached = from.attached;
    to.bone_count = from.bone_count;
    to.node_count = from.node_count;
    to.root = from.root;
    to.evaluated_animation = from.evaluated_animation;
    // Entries past the counts are left alone; they still hold the identity matrices that
    // reset_entry put there.
    std::copy_n(from.bones.begin(), from.bone_count, to.bones.begin());
    std::copy_n(from.node_transforms.begin(), from.node_count, to.node_transforms.begin());
}

// The search shared by the three track kinds. Returns the index i of the later key and the factor
// between key i - 1 and key i, or i = 0 when key 0 alone gives the value (no later key). The cursor
// is where this track's search starts; it never drops below 1, so key i - 1 always exists.
template<typename Key>
NO_ANIMATION_INLINE int find_key(const std::vector<Key>& keys, uint16_t& cursor, float time, float& factor) {
    // Scans forward for the first key strictly later than the time. With keys at 0, 10 and 20,
    // time 15 and cursor 1, key 1 is passed and key 2 found: the cursor becomes 2 and the factor
    // (15 - 10) / 10 = 0.5. Earlier keys are not revisited, so the caller must reset the cursor
    // when time goes back.
    const auto count = static_cast<int>(keys.size());
    for (int i{ cursor }; i < count; i++) {
        if (keys[i].time > time) {
            cursor = static_cast<uint16_t>(i);
            const float span{ keys[i].time - keys[i - 1].time };
            factor = span > 0.0f ? (time - keys[i - 1].time) / span : 0.0f;
            return i;
        }
    }
    // At or past the last key the track shows key 0 again, and the next search starts from the
    // front.
    cursor = 1;
    return 0;
}

// Linear between two keys: x going from 2 to 6 with factor 0.5 gives 2 + 0.5 * 4 = 4. A track
// without keys leaves the node unmoved.
NO_ANIMATION_INLINE glm::vec3 sample(const std::vector<model_position_key>& keys, uint16_t& cursor, float time) {
    if (keys.empty()) {
        return glm::vec3{ 0.0f };
    }
    float f{ 0.0f };
    const int i{ find_key(keys, cursor, time, f) };
    if (i == 0) {
        return keys[0].position;
    }
    return keys[i - 1].position + f * (keys[i].position - keys[i - 1].position);
}

// Same as for positions, except that a track without keys gives 1, since a scale of 0 would
// collapse the node.
NO_ANIMATION_INLINE glm::vec3 sample(const std::vector<model_scale_key>& keys, uint16_t& cursor, float time) {
    if (keys.empty()) {
        return glm::vec3{ 1.0f };
    }
    float f{ 0.0f };
    const int i{ find_key(keys, cursor, time, f) };
    if (i == 0) {
        return keys[0].scale;
    }
    return keys[i - 1].scale + f * (keys[i].scale - keys[i - 1].scale);
}

// The rotation at `time`: written now when one key gives it, else queued as a job of the batch.
NO_ANIMATION_INLINE void sample(const std::vector<model_rotation_key>& keys, uint16_t& cursor, float time, glm::quat& out,
                                rotation_job* jobs, int& queued) {
    if (keys.empty()) {
        out = glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f };
        return;
    }
    float f{ 0.0f };
    const int i{ find_key(keys, cursor, time, f) };
    if (i == 0) {
        out = keys[0].rotation;
        return;
    }
    // The job stores addresses, not values: the keys and the output must stay in place until
    // interpolate_rotations has run, and the output must not be read before that.
    jobs[queued++] = { &keys[static_cast<std::size_t>(i - 1)].rotation, &keys[static_cast<std::size_t>(i)].rotation, f, &out };
}


// translate(position) x mat4_cast(rotation) x scale(scale), written out.
NO_ANIMATION_INLINE glm::mat4 compose(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
    const glm::mat3 turn{ glm::mat3_cast(rotation) };
    // A scale applied on the right multiplies whole columns of the rotation, which saves two full
    // matrix products.
    return glm::mat4{ glm::vec4{ turn[0] * scale.x, 0.0f }, glm::vec4{ turn[1] * scale.y, 0.0f },
                      glm::vec4{ turn[2] * scale.z, 0.0f }, glm::vec4{ position, 1.0f } };
}

// The same without the scale, for channels whose scale stays 1.
NO_ANIMATION_INLINE glm::mat4 compose(const glm::vec3& position, const glm::quat& rotation) {
    const glm::mat3 turn{ glm::mat3_cast(rotation) };
    return glm::mat4{ glm::vec4{ turn[0], 0.0f }, glm::vec4{ turn[1], 0.0f }, glm::vec4{ turn[2], 0.0f },
                      glm::vec4{ position, 1.0f } };
}

// One node's samples between the two passes of evaluate. The scale is written just for nodes whose
// plan says they scale.
struct sampled_pose {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

// A track with a single key gives the same value at all times, so it takes at least two keys in
// one track to need sampling.
bool changes_over_time(const model_channel& channel) {
    return channel.positions.size() > 1 || channel.rotations.size() > 1 || channel.scales.size() > 1;
}

// False for an empty track and for keys that are all exactly 1; evaluate then skips both the
// scale's sampling and its multiplication.
bool scales_anything(const model_channel& channel) {
    return std::any_of(channel.scales.begin(), channel.scales.end(),
                       [](const model_scale_key& key) { return key.scale != glm::vec3{ 1.0f }; });
}

}

skeletal_animation_state::skeletal_animation_state() {
    bones.fill(glm::mat4{ 1.0f });
    node_transforms.fill(glm::mat4{ 1.0f });
    // Cursors start at 1, not 0, because find_key reads the key before the cursor.
    for (auto& channel : cursors) {
        channel = { 1, 1, 1 };
    }
}

// The first entry matching parent model, animation name and child wins. When it returns false, the
// result is untouched.
bool find_attachment(const std::vector<attachment_entry>& table, const model& parent, int animation,
                     const std::string& child, attachment& result) {
    if (animation < 0 || animation >= parent.total_animations()) {
        return false;
    }
    const model_animation& parent_animation{ parent.animation(animation) };
    for (const auto& entry : table) {
        if (entry.parent_model != parent.name() || entry.animation != parent_animation.name ||
            entry.child_model != child) {
            continue;
        }
        result.node = entry.node;
        // With node -1 the offset already in the result is kept. Other nodes get the matrix of the
        // bone their channel drives, or the identity when there is no such channel or bone.
        if (entry.node != -1) {
            result.offset = glm::mat4{ 1.0f };
            if (entry.node >= 0 && entry.node < static_cast<int>(parent_animation.channels.size())) {
                const int bone{ parent_animation.channels[static_cast<std::size_t>(entry.node)].bone };
                if (bone >= 0 && bone < parent.total_bones()) {
                    result.offset = parent.bone(bone);
                }
            }
        }
        result.position = entry.position;
        result.rotation = entry.rotation;
        // The cast to a matrix needs a unit quaternion, so a length of 2 is divided out, and a
        // zero quaternion becomes no rotation instead of a division by zero. The result's rotation
        // field keeps the raw value.
        const float length{ glm::length(entry.rotation) };
        const glm::quat turn{ length > 0.0f ? entry.rotation / length : glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f } };
        result.local = glm::translate(glm::mat4{ 1.0f }, glm::vec3{ entry.position.x, entry.position.y, entry.position.z }) *
                       glm::mat4_cast(turn);
        return true;
    }
    return false;
}

skeletal_animator::skeletal_animator(const model& model) : animated_model{ model }, clock{ steady_microseconds } {
    const int nodes{ model.total_nodes() };
    model_bone_count = model.total_bones();
    transform_is_identity = model.transform() == glm::mat4{ 1.0f };
    // States hold fixed-size arrays, so a larger model cannot be evaluated. Instances can still be
    // added and drawn, with a bone count of 0 and no plan to run.
    if (nodes > max_animated_nodes || model_bone_count > max_animated_bones) {
        CRITICAL("Model " << model.name() << " has " << nodes << " nodes and " << model_bone_count
                          << " bones; the animator supports at most " << max_animated_nodes << " of each. It is not animated.");
        model_bone_count = 0;
        return;
    }
    supported = true;
    if (nodes == 0) {
        return;
    }
    // Pre-order walk from the root with an explicit stack: children in their listed order, each node
    // at most once, children outside the list dropped.
    std::vector<bool> visited(static_cast<std::size_t>(nodes), false);
    // The root is entered as its own parent as a placeholder; evaluate recognises node 0 and uses
    // the instance's root matrix instead.
    std::vector<node_step> stack{ { 0, 0 } };
    visited[0] = true;
    bool damaged{ false };
    while (!stack.empty()) {
        const node_step step{ stack.back() };
        stack.pop_back();
        evaluation_order.push_back(step);
        const auto& children = model.node(step.node).children;
        // Children are pushed in reverse so that the first is popped first: for children 1 and 2,
        // node 1 and its whole subtree come before node 2.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            // Nodes are marked when pushed, not when popped, so a node listed twice or a link back
            // to an ancestor cannot be queued again and the walk ends.
            if (*child < 0 || *child >= nodes || visited[static_cast<std::size_t>(*child)]) {
                damaged = true;
                continue;
            }
            visited[static_cast<std::size_t>(*child)] = true;
            stack.push_back({ *child, step.node });
        }
    }
    if (damaged) {
        CRITICAL("Model " << model.name() << " has child links outside its node list or back into its hierarchy; they are ignored.");
    }
    plan_animations(evaluation_order);
}

// Works out once, per animation, what does not depend on time. Plans are indexed like the model's
// animations and keep the walk's order, so a parent's entry precedes its children's.
void skeletal_animator::plan_animations(const std::vector<node_step>& order) {
    std::vector<bool> offset_is_affine;
    for (const auto& offset : animated_model.bones()) {
        offset_is_affine.push_back(is_affine(offset));
    }
    for (const auto& animation : animated_model.animations()) {
        auto& plan = plans.emplace_back();
        for (const node_step& step : order) {
            planned_node& planned{ plan.emplace_back() };
            planned.node = step.node;
            planned.parent = step.parent;
            // The node's own transform is the fallback for a node with no channel or a channel
            // without keys.
            planned.local = animated_model.node(step.node).transform;
            const auto n = static_cast<std::size_t>(step.node);
            if (n >= animation.channels.size()) {
                planned.local_is_affine = is_affine(planned.local);
                continue;
            }
            const model_channel& channel{ animation.channels[n] };
            // A bone index outside the model is not taken over, so evaluate can index offsets and
            // bones without checking again.
            if (channel.bone >= 0 && channel.bone < model_bone_count) {
                planned.bone = channel.bone;
                planned.offset_is_affine = offset_is_affine[static_cast<std::size_t>(channel.bone)];
            }
            planned.animated = changes_over_time(channel);
            planned.scaled = scales_anything(channel);
            if (!planned.animated && (!channel.positions.empty() || !channel.rotations.empty() || !channel.scales.empty())) {
                // One key or none per track: the same pose at every time.
                const auto first = [](const auto& keys, auto none, auto field) { return keys.empty() ? none : keys[0].*field; };
                // The keys replace the node's own transform entirely, and missing tracks are
                // neutral: a lone position key of (0, 2, 0) gives a pure translation by 2 along y.
                planned.local = compose(first(channel.positions, glm::vec3{ 0.0f }, &model_position_key::position),
                                        first(channel.rotations, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f }, &model_rotation_key::rotation),
                                        first(channel.scales, glm::vec3{ 1.0f }, &model_scale_key::scale));
            }
            // An animated node's matrix comes from compose, which always writes 0, 0, 0, 1 as the
            // last row, so it needs no test.
            planned.local_is_affine = planned.animated || is_affine(planned.local);
        }
    }
}

// The clock must count microseconds. Timers already started keep a start value from the old clock,
// so it should be set before animations begin.
void skeletal_animator::set_clock(animation_clock new_clock) {
    clock = std::move(new_clock);
}

// Also true for the id of a removed instance, since its slot stays; callers that care check active
// as well.
bool skeletal_animator::in_range(int id) const {
    return id >= 0 && id < static_cast<int>(states.size());
}

// Wipes what the slot's former owner left, including requests that sync had not picked up yet. The
// caller holds update_lock.
void skeletal_animator::reset_entry(std::size_t index) {
    transforms[index] = transform{};
    states[index] = skeletal_animation_state{};
    states[index].active = true;
    states[index].id = static_cast<int>(index);
    states[index].bone_count = model_bone_count;
    states[index].node_count = supported ? animated_model.total_nodes() : 0;
    // A full copy, unlike copy_for_draw, so no matrix of a former owner survives in the draw
    // state.
    draw_states[index] = states[index];
    requests[index] = skeletal_animation_update{};
}

// Takes the lowest free slot before growing: with ids 0, 1 and 2 and 1 removed, the next instance
// gets id 1. An id held after its removal may thus come to mean another instance.
int skeletal_animator::add_instance() {
    std::lock_guard lock{ update_lock };
    std::size_t index{ 0 };
    while (index < states.size() && states[index].active) {
        index++;
    }
    // The four vectors share one index and must grow together.
    if (index == states.size()) {
        transforms.emplace_back();
        states.emplace_back();
        draw_states.emplace_back();
        requests.emplace_back();
    }
    reset_entry(index);
    instance_count++;
    return static_cast<int>(index);
}

void skeletal_animator::remove_instance(int id) {
    std::lock_guard lock{ update_lock };
    // A second removal of the same id does nothing, so the count is not lowered twice.
    if (!in_range(id) || !states[static_cast<std::size_t>(id)].active) {
        return;
    }
    states[static_cast<std::size_t>(id)].active = false;
    // Copied at once so that drawing skips the instance without waiting for a sync. The slot is
    // not erased, which keeps the other ids valid.
    draw_states[static_cast<std::size_t>(id)] = states[static_cast<std::size_t>(id)];
    instance_count--;
}

void skeletal_animator::set_animation(int id, const std::string& name) {
    const int index{ animated_model.index_of_animation(name) };
    std::lock_guard lock{ sync_lock };
    if (!in_range(id)) {
        return;
    }
    auto& request = requests[static_cast<std::size_t>(id)];
    // Asking for the animation already requested changes nothing, so callers may repeat the call
    // every frame without restarting it.
    if (request.animation != index) {
        request.animation = index;
        request.restart = true;
    }
}

// Bypasses the requests: drawing uses the new placement directly, without a sync.
void skeletal_animator::set_transform(int id, const transform& transform) {
    if (in_range(id)) {
        transforms[static_cast<std::size_t>(id)] = transform;
    }
}

// The matrix reaches the working state at the next sync, but the bones follow it after the next
// animate and one more sync.
void skeletal_animator::set_root(int id, const glm::mat4& root) {
    if (in_range(id)) {
        requests[static_cast<std::size_t>(id)].root = root;
    }
}

void skeletal_animator::set_attachment(int id, const no::attachment& attachment) {
    if (in_range(id)) {
        requests[static_cast<std::size_t>(id)].attachment = attachment;
    }
}

void skeletal_animator::set_attached(int id, bool attached) {
    if (in_range(id)) {
        requests[static_cast<std::size_t>(id)].attached = attached;
    }
}

// Gives the node's matrix from the last synced pose. It includes the instance's root but neither
// its placement nor the model's own transform.
glm::mat4 skeletal_animator::node_transform(int id, int node) const {
    if (!in_range(id) || node < 0 || node >= max_animated_nodes) {
        return glm::mat4{ 1.0f };
    }
    return draw_states[static_cast<std::size_t>(id)].node_transforms[static_cast<std::size_t>(node)];
}

attachment skeletal_animator::attachment_of(int id) const {
    if (!in_range(id)) {
        return {};
    }
    return draw_states[static_cast<std::size_t>(id)].attachment;
}

// Whole milliseconds, with the rest dropped: 2500 microseconds give 2. A timer not yet started
// reads 0, which holds the animation at its beginning.
int64_t skeletal_animator::milliseconds(const animation_timer& timer) const {
    if (!timer.started) {
        return 0;
    }
    return (clock() - timer.started_at) / 1000;
}

bool skeletal_animator::is_done(int id) {
    std::lock_guard lock{ sync_lock };
    if (!in_range(id)) {
        return false;
    }
    // Reads the synced state, so after set_animation the answer still concerns the previous
    // animation until sync runs.
    const auto& state = draw_states[static_cast<std::size_t>(id)];
    if (state.animation < 0 || state.animation >= animated_model.total_animations()) {
        return false;
    }
    const model_animation& animation{ animated_model.animation(state.animation) };
    // The ticks are not wrapped as they are in evaluate, so the answer stays true once reached: at
    // 30 ticks per second and a duration of 60, 1999 ms give 59.97 and 2000 ms give 60.
    const double played{ static_cast<double>(animation.ticks_per_second) *
                         (static_cast<double>(milliseconds(state.timer)) * 0.001) };
    return played >= static_cast<double>(animation.duration);
}

void skeletal_animator::sync() {
    // Code that needs both locks must take them in this order, or it could deadlock with sync.
    std::lock_guard update{ update_lock };
    std::lock_guard synchronise{ sync_lock };
    // One reading for all instances keeps those restarted in the same sync exactly in step.
    const int64_t now{ clock() };
    for (std::size_t i{ 0 }; i < states.size(); i++) {
        auto& state = states[i];
        auto& request = requests[i];
        state.attached = request.attached;
        state.root = request.root;
        state.attachment = request.attachment;
        state.animation = request.animation;
        // The timer starts here rather than in set_animation, and clearing the flag stops later
        // syncs from restarting it.
        if (request.restart) {
            state.timer.started = true;
            state.timer.started_at = now;
            request.restart = false;
        }
        copy_for_draw(draw_states[i], state);
    }
}

void skeletal_animator::animate() {
    std::lock_guard lock{ update_lock };
    if (!supported || evaluation_order.empty()) {
        return;
    }
    for (auto& state : states) {
        // Instances that are removed or have no valid animation are skipped and keep their last
        // matrices.
        if (state.active && state.animation >= 0 && state.animation < animated_model.total_animations()) {
            evaluate(state);
        }
    }
}

void skeletal_animator::evaluate(skeletal_animation_state& state) const {
    const model_animation& animation{ animated_model.animation(state.animation) };
    const double seconds{ static_cast<double>(milliseconds(state.timer)) * 0.001 };
    double ticks{ 0.0 };
    // A zero duration would make fmod return NaN, which would spread into all the matrices; such
    // animations stay at time 0.
    if (animation.duration > 0.0f && std::isfinite(animation.duration) && std::isfinite(animation.ticks_per_second)) {
        // Wraps the time so the animation loops: 2.5 seconds at 30 ticks per second are 75 ticks,
        // which a duration of 60 turns into 15.
        ticks = std::fmod(seconds * static_cast<double>(animation.ticks_per_second),
                          static_cast<double>(animation.duration));
        if (!std::isfinite(ticks)) {
            ticks = 0.0;
        }
    }
    const auto time = static_cast<float>(ticks);
    // Time falls back when the animation loops, say from 58 to 3, or restarts. Cursors only search
    // forward, and those of another animation belong to other tracks, so both cases start over.
    if (state.time > time || state.evaluated_animation != state.animation) {
        for (auto& channel : state.cursors) {
            channel = { 1, 1, 1 };
        }
    }
    state.time = time;
    state.evaluated_animation = state.animation;
    state.bone_count = model_bone_count;
    state.node_count = animated_model.total_nodes();

    // First every sampled pose, then the matrices. The samples of different nodes do not depend on
    // each other, so the processor overlaps their long chains of arithmetic; the matrices must wait
    // for their parents anyway.
    const auto& plan = plans[static_cast<std::size_t>(state.animation)];
    // Indexed by position in the plan, not by node. Entries of nodes that are not animated stay
    // unwritten, and the second pass does not read them.
    std::array<sampled_pose, max_animated_nodes> poses;
    // A node queues one rotation at most, so one job per possible node is enough.
    std::array<rotation_job, max_animated_nodes> jobs;
    static_assert(max_animated_nodes % animator_math::rotation_batch == 0, "the rotation batch fills the jobs up to a whole batch");
    int queued{ 0 };
    for (std::size_t i{ 0 }; i < plan.size(); i++) {
        const planned_node& step{ plan[i] };
        if (!step.animated) {
            continue;
        }
        const auto n = static_cast<std::size_t>(step.node);
        const model_channel& channel{ animation.channels[n] };
        auto& cursor = state.cursors[n];
        poses[i].position = sample(channel.positions, cursor[0], time);
        sample(channel.rotations, cursor[1], time, poses[i].rotation, jobs.data(), queued);
        if (step.scaled) {
            poses[i].scale = sample(channel.scales, cursor[2], time);
        }
    }
    // Fills in the queued rotations; the second pass would otherwise compose matrices from
    // unwritten values.
    interpolate_rotations(jobs.data(), queued);

    const auto& offsets = animated_model.bones();
    const glm::mat4& model_transform{ animated_model.transform() };
    for (std::size_t i{ 0 }; i < plan.size(); i++) {
        const planned_node& step{ plan[i] };
        const auto n = static_cast<std::size_t>(step.node);
        // The plan's order guarantees that the parent's matrix was already written in this pass.
        const glm::mat4& parent{ step.node == 0 ? state.root : state.node_transforms[static_cast<std::size_t>(step.parent)] };
        glm::mat4& global{ state.node_transforms[n] };
        if (step.animated) {
            const sampled_pose& pose{ poses[i] };
            const glm::mat4 local{ step.scaled ? compose(pose.position, pose.rotation, pose.scale)
                                               : compose(pose.position, pose.rotation) };
            // The shorter product is chosen when the right-hand matrix is known to be affine;
            // other matrices take the general one below.
            affine_product(parent, local, global);
        } else if (step.local_is_affine) {
            affine_product(parent, step.local, global);
        } else {
            product(parent, step.local, global);
        }
        // A node without a bone still needed its matrix above, because its children build on it.
        if (step.bone < 0) {
            continue;
        }
        const auto b = static_cast<std::size_t>(step.bone);
        if (!state.attached) {
            // The bone becomes model transform x node x bone offset, where the identity check
            // merely skips a multiplication that changes nothing.
            if (step.offset_is_affine) {
                affine_product(global, offsets[b], state.bones[b]);
            } else {
                product(global, offsets[b], state.bones[b]);
            }
            if (!transform_is_identity) {
                product(model_transform, state.bones[b], state.bones[b]);
            }
        } else {
            // An attached instance leaves its own bone offset out: the model transform applies
            // first, then the attachment's placement and offset, then the node's matrix.
            state.bones[b] = global * state.attachment.offset * state.attachment.local * model_transform;
        }
    }
}

void skeletal_animator::draw() {
    // Keeps sync from replacing matrices while they are being uploaded. An animate running
    // meanwhile does not disturb drawing, as it writes to the working states.
    std::lock_guard lock{ sync_lock };
    if (!animated_model.is_drawable()) {
        return;
    }
    animated_model.bind();
    for (std::size_t i{ 0 }; i < draw_states.size(); i++) {
        const auto& state = draw_states[i];
        if (!state.active) {
            continue;
        }
        set_shader_model(transforms[i]);
        // The count is 0 for a model without bones or one beyond the animator's limits; then there
        // is nothing to upload.
        if (state.bone_count > 0) {
            bones_uniform.set(state.bones.data(), static_cast<unsigned int>(state.bone_count));
        }
        animated_model.draw();
    }
}

// The callback runs with sync_lock held, so a sync waits for it. The bones pointer leads into the
// draw state, and later syncs overwrite that memory, so matrices needed afterwards must be copied.
void skeletal_animator::visit_poses(
    const std::function<void(const transform& placement, const glm::mat4* bones, int bone_count)>& pose) const {
    std::lock_guard lock{ sync_lock };
    for (std::size_t i{ 0 }; i < draw_states.size(); i++) {
        const auto& state = draw_states[i];
        if (state.active) {
            pose(transforms[i], state.bones.data(), state.bone_count);
        }
    }
}

// Counts active instances, which can be fewer than the slots.
int skeletal_animator::count() const {
    return instance_count;
}

bool skeletal_animator::is_supported() const {
    return supported;
}

// Returns a copy made under the lock, so later syncs do not change it.
skeletal_animation_state skeletal_animator::draw_state(int id) const {
    std::lock_guard lock{ sync_lock };
    if (!in_range(id)) {
        return {};
    }
    return draw_states[static_cast<std::size_t>(id)];
}

// Destroying a std::thread that is still joinable would end the program.
animation_thread::~animation_thread() {
    stop();
}

void animation_thread::start(std::function<void()> animate_all) {
    // Assigning to a joinable std::thread also ends the program, so an earlier run is joined
    // first. That sets the stop flag, which must be cleared again before the new loop reads it.
    stop();
    stop_flag.store(false);
    thread = std::thread{ [this, animate_all = std::move(animate_all)] {
        while (!stop_flag.load()) {
            // The sleep comes first, so the first call follows after about 17 ms. The call's own
            // duration adds to the interval, which keeps the rate below 59 per second.
            std::this_thread::sleep_for(std::chrono::milliseconds{ 17 });
            animate_all();
        }
    } };
}

// Waits for the current sleep and callback to finish. It must not be called from the callback,
// which would join itself, nor while holding a lock the callback needs. Repeated calls do nothing
// more.
void animation_thread::stop() {
    stop_flag.exchange(true);
    if (thread.joinable()) {
        thread.join();
    }
}

// True from start until stop has joined the thread.
bool animation_thread::is_running() const {
    return thread.joinable();
}

}
