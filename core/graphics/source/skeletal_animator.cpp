#include "no/skeletal_animator.hpp"

#include "no/debug.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace no {

namespace {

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
    std::copy_n(from.bones.begin(), from.bone_count, to.bones.begin());
    std::copy_n(from.node_transforms.begin(), from.node_count, to.node_transforms.begin());
}

// The helpers of the evaluation loop are forced inline: called once per node or key, a call costs
// more than what they compute.
#define NO_ANIMATION_INLINE [[gnu::always_inline]] inline

// Rotation keys are interpolated along the shorter arc between them, with the weights
//   sin(t * angle) / sin(angle) and sin((1 - t) * angle) / sin(angle)
// for the angle whose cosine x is the keys' |dot product| in [0, 1]. Each weight is summed as a
// series in (x - 1), which needs no acos or sin: w = t (1 + a1 (1 + a2 (1 + ... ))), term i being
// a_i = (t^2 - i^2) / (i (2i + 1)) (x - 1).
//   Far keys use eight terms, the last one scaled to absorb most of the rest of the series: within
//   2e-5 of the trigonometric form, worst for keys a half turn apart (x = 0).
//   Keys at most about 58 degrees of turn apart (x >= 7/8) at t in [0, 1], as nearly all keys of
//   real animations are, use four: there every a_i is under 1/16, so four terms are within 2e-7 of
//   the sum.
// The mixed quaternion is normalised; a degenerate one (zero or not finite) becomes the identity.
//
// The animator interpolates all the rotation keys of an instance in one batch, four at a time side
// by side, because one interpolation alone is a long chain of dependent arithmetic.

constexpr float close_cosine{ 0.875f };
constexpr float last_term_scale{ 1.853f }; // fitted: largest error 2e-5 over x in [0, 1]

// One interpolation of a batch: *out = the rotation at `factor` between *from and *to.
struct rotation_job {
    const glm::quat* from{ nullptr };
    const glm::quat* to{ nullptr };
    float factor{ 0.0f };
    glm::quat* out{ nullptr };
};

#if defined(__SSE__)

template<int terms>
NO_ANIMATION_INLINE __m128 interpolation_weights(__m128 t, __m128 x_minus_1) {
    const __m128 one{ _mm_set1_ps(1.0f) };
    const __m128 t2{ _mm_mul_ps(t, t) };
    const auto term = [&](int i) {
        const __m128 scaled{ _mm_mul_ps(_mm_sub_ps(t2, _mm_set1_ps(static_cast<float>(i * i))),
                                        _mm_set1_ps(1.0f / static_cast<float>(i * (2 * i + 1)))) };
        return _mm_mul_ps(scaled, x_minus_1);
    };
    __m128 sum{ term(terms) };
    if constexpr (terms == 8) {
        sum = _mm_mul_ps(sum, _mm_set1_ps(last_term_scale));
    }
    for (int i{ terms - 1 }; i >= 1; i--) {
        sum = _mm_mul_ps(term(i), _mm_add_ps(one, sum));
    }
    return _mm_mul_ps(t, _mm_add_ps(one, sum));
}

NO_ANIMATION_INLINE __m128 select(__m128 mask, __m128 if_set, __m128 if_clear) {
    return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, if_clear));
}

// Four jobs side by side: one lane per job, one register per quaternion component.
NO_ANIMATION_INLINE void interpolate_four(const rotation_job* jobs) {
    static_assert(sizeof(glm::quat) == 4 * sizeof(float));
    // glm keeps x, y, z, w in this order unless told otherwise.
    static_assert(offsetof(glm::quat, x) == 0 && offsetof(glm::quat, w) == 3 * sizeof(float));
    __m128 fx{ _mm_loadu_ps(&jobs[0].from->x) };
    __m128 fy{ _mm_loadu_ps(&jobs[1].from->x) };
    __m128 fz{ _mm_loadu_ps(&jobs[2].from->x) };
    __m128 fw{ _mm_loadu_ps(&jobs[3].from->x) };
    _MM_TRANSPOSE4_PS(fx, fy, fz, fw);
    __m128 tx{ _mm_loadu_ps(&jobs[0].to->x) };
    __m128 ty{ _mm_loadu_ps(&jobs[1].to->x) };
    __m128 tz{ _mm_loadu_ps(&jobs[2].to->x) };
    __m128 tw{ _mm_loadu_ps(&jobs[3].to->x) };
    _MM_TRANSPOSE4_PS(tx, ty, tz, tw);
    const __m128 factor{ _mm_setr_ps(jobs[0].factor, jobs[1].factor, jobs[2].factor, jobs[3].factor) };
    const __m128 one{ _mm_set1_ps(1.0f) };
    const __m128 zero{ _mm_setzero_ps() };
    const __m128 sign_bit{ _mm_set1_ps(-0.0f) };

    const __m128 dot{ _mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, tx), _mm_mul_ps(fy, ty)),
                                 _mm_add_ps(_mm_mul_ps(fz, tz), _mm_mul_ps(fw, tw))) };
    const __m128 cosine{ _mm_min_ps(_mm_andnot_ps(sign_bit, dot), one) };
    const __m128 x_minus_1{ _mm_sub_ps(cosine, one) };
    const __m128 rest{ _mm_sub_ps(one, factor) };
    const __m128 close{ _mm_and_ps(_mm_cmpge_ps(cosine, _mm_set1_ps(close_cosine)),
                                   _mm_and_ps(_mm_cmpge_ps(factor, zero), _mm_cmple_ps(factor, one))) };
    __m128 weight_to{ interpolation_weights<4>(factor, x_minus_1) };
    __m128 weight_from{ interpolation_weights<4>(rest, x_minus_1) };
    if (_mm_movemask_ps(close) != 0xf) {
        weight_to = select(close, weight_to, interpolation_weights<8>(factor, x_minus_1));
        weight_from = select(close, weight_from, interpolation_weights<8>(rest, x_minus_1));
    }
    // The shorter arc: turn `to` around when the keys point apart.
    weight_to = _mm_xor_ps(weight_to, _mm_and_ps(dot, sign_bit));

    __m128 x{ _mm_add_ps(_mm_mul_ps(fx, weight_from), _mm_mul_ps(tx, weight_to)) };
    __m128 y{ _mm_add_ps(_mm_mul_ps(fy, weight_from), _mm_mul_ps(ty, weight_to)) };
    __m128 z{ _mm_add_ps(_mm_mul_ps(fz, weight_from), _mm_mul_ps(tz, weight_to)) };
    __m128 w{ _mm_add_ps(_mm_mul_ps(fw, weight_from), _mm_mul_ps(tw, weight_to)) };
    const __m128 length_squared{ _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)),
                                            _mm_add_ps(_mm_mul_ps(z, z), _mm_mul_ps(w, w))) };
    // False for zero, infinite and NaN lengths alike.
    const __m128 usable{ _mm_and_ps(_mm_cmpgt_ps(length_squared, zero),
                                    _mm_cmplt_ps(length_squared, _mm_set1_ps(std::numeric_limits<float>::infinity()))) };
    const __m128 scale{ _mm_div_ps(one, _mm_sqrt_ps(length_squared)) };
    x = _mm_and_ps(usable, _mm_mul_ps(x, scale));
    y = _mm_and_ps(usable, _mm_mul_ps(y, scale));
    z = _mm_and_ps(usable, _mm_mul_ps(z, scale));
    w = select(usable, _mm_mul_ps(w, scale), one);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(&jobs[0].out->x, x);
    _mm_storeu_ps(&jobs[1].out->x, y);
    _mm_storeu_ps(&jobs[2].out->x, z);
    _mm_storeu_ps(&jobs[3].out->x, w);
}

// Runs `count` jobs; the array must have room for `count` rounded up to four, which this fills with
// harmless jobs.
void interpolate_rotations(rotation_job* jobs, int count) {
    const glm::quat identity{ 1.0f, 0.0f, 0.0f, 0.0f };
    glm::quat discarded;
    for (int i{ count }; i % 4 != 0; i++) {
        jobs[i] = { &identity, &identity, 0.0f, &discarded };
    }
    for (int i{ 0 }; i < count; i += 4) {
        interpolate_four(jobs + i);
    }
}

#else

float interpolation_weight(float t, float x_minus_1, int terms) {
    const float t2{ t * t };
    const auto term = [&](int i) {
        return (t2 - static_cast<float>(i * i)) * (1.0f / static_cast<float>(i * (2 * i + 1))) * x_minus_1;
    };
    float sum{ term(terms) * (terms == 8 ? last_term_scale : 1.0f) };
    for (int i{ terms - 1 }; i >= 1; i--) {
        sum = term(i) * (1.0f + sum);
    }
    return t * (1.0f + sum);
}

void interpolate_rotations(rotation_job* jobs, int count) {
    for (int i{ 0 }; i < count; i++) {
        const glm::quat& from{ *jobs[i].from };
        const glm::quat& to{ *jobs[i].to };
        const float factor{ jobs[i].factor };
        const float dot{ glm::dot(from, to) };
        const float cosine{ std::min(std::abs(dot), 1.0f) };
        const int terms{ cosine >= close_cosine && factor >= 0.0f && factor <= 1.0f ? 4 : 8 };
        const float weight_to{ (dot < 0.0f ? -1.0f : 1.0f) * interpolation_weight(factor, cosine - 1.0f, terms) };
        const float weight_from{ interpolation_weight(1.0f - factor, cosine - 1.0f, terms) };
        const glm::quat mixed{ from.w * weight_from + to.w * weight_to, from.x * weight_from + to.x * weight_to,
                               from.y * weight_from + to.y * weight_to, from.z * weight_from + to.z * weight_to };
        const float length_squared{ glm::dot(mixed, mixed) };
        const bool usable{ length_squared > 0.0f && std::isfinite(length_squared) };
        *jobs[i].out = usable ? mixed * (1.0f / std::sqrt(length_squared)) : glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f };
    }
}

#endif

NO_ANIMATION_INLINE void product(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
#if defined(__SSE__)
    const float* left{ &a[0][0] };
    const __m128 a0{ _mm_loadu_ps(left) };
    const __m128 a1{ _mm_loadu_ps(left + 4) };
    const __m128 a2{ _mm_loadu_ps(left + 8) };
    const __m128 a3{ _mm_loadu_ps(left + 12) };
    const auto column = [&](int c) {
        const float* values{ &b[c][0] };
        __m128 sum{ _mm_mul_ps(a0, _mm_set1_ps(values[0])) };
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(values[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(values[2])));
        return _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(values[3])));
    };
    // Every column is read before any is written, so out may be b.
    const __m128 c0{ column(0) };
    const __m128 c1{ column(1) };
    const __m128 c2{ column(2) };
    const __m128 c3{ column(3) };
    float* result{ &out[0][0] };
    _mm_storeu_ps(result, c0);
    _mm_storeu_ps(result + 4, c1);
    _mm_storeu_ps(result + 8, c2);
    _mm_storeu_ps(result + 12, c3);
#else
    out = a * b;
#endif
}

// out = a x b when b is affine (last row 0 0 0 1), as every composed pose and nearly every stored
// transform is: b's last row adds nothing to the first three columns and a's last column to the
// fourth, so a quarter of the work goes. a may be anything; out may be a or b.
NO_ANIMATION_INLINE void affine_product(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
#if defined(__SSE__)
    const float* left{ &a[0][0] };
    const __m128 a0{ _mm_loadu_ps(left) };
    const __m128 a1{ _mm_loadu_ps(left + 4) };
    const __m128 a2{ _mm_loadu_ps(left + 8) };
    const __m128 a3{ _mm_loadu_ps(left + 12) };
    const auto column = [&](int c) {
        const float* values{ &b[c][0] };
        const __m128 sum{ _mm_add_ps(_mm_mul_ps(a0, _mm_set1_ps(values[0])), _mm_mul_ps(a1, _mm_set1_ps(values[1]))) };
        return _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(values[2])));
    };
    const __m128 c0{ column(0) };
    const __m128 c1{ column(1) };
    const __m128 c2{ column(2) };
    const __m128 c3{ _mm_add_ps(column(3), a3) };
    float* result{ &out[0][0] };
    _mm_storeu_ps(result, c0);
    _mm_storeu_ps(result + 4, c1);
    _mm_storeu_ps(result + 8, c2);
    _mm_storeu_ps(result + 12, c3);
#else
    out = a * b;
#endif
}

bool is_affine(const glm::mat4& matrix) {
    return matrix[0][3] == 0.0f && matrix[1][3] == 0.0f && matrix[2][3] == 0.0f && matrix[3][3] == 1.0f;
}

// The search shared by the three track kinds. Returns the index i of the later key and the factor
// between key i - 1 and key i, or i = 0 when key 0 alone gives the value (no later key). The cursor
// is where this track's search starts; it never drops below 1, so key i - 1 always exists.
template<typename Key>
NO_ANIMATION_INLINE int find_key(const std::vector<Key>& keys, uint16_t& cursor, float time, float& factor) {
    const auto count = static_cast<int>(keys.size());
    for (int i{ cursor }; i < count; i++) {
        if (keys[i].time > time) {
            cursor = static_cast<uint16_t>(i);
            const float span{ keys[i].time - keys[i - 1].time };
            factor = span > 0.0f ? (time - keys[i - 1].time) / span : 0.0f;
            return i;
        }
    }
    cursor = 1;
    return 0;
}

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
    jobs[queued++] = { &keys[static_cast<std::size_t>(i - 1)].rotation, &keys[static_cast<std::size_t>(i)].rotation, f, &out };
}

}

glm::quat interpolate_rotation(const glm::quat& from, const glm::quat& to, float factor) {
    glm::quat result;
    std::array<rotation_job, 4> jobs{ rotation_job{ &from, &to, factor, &result } };
    interpolate_rotations(jobs.data(), 1);
    return result;
}

void multiply_matrices(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
    product(a, b, out);
}

namespace {

// translate(position) x mat4_cast(rotation) x scale(scale), written out.
NO_ANIMATION_INLINE glm::mat4 compose(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
    const glm::mat3 turn{ glm::mat3_cast(rotation) };
    return glm::mat4{ glm::vec4{ turn[0] * scale.x, 0.0f }, glm::vec4{ turn[1] * scale.y, 0.0f },
                      glm::vec4{ turn[2] * scale.z, 0.0f }, glm::vec4{ position, 1.0f } };
}

// The same without the scale, for channels whose scale stays 1.
NO_ANIMATION_INLINE glm::mat4 compose(const glm::vec3& position, const glm::quat& rotation) {
    const glm::mat3 turn{ glm::mat3_cast(rotation) };
    return glm::mat4{ glm::vec4{ turn[0], 0.0f }, glm::vec4{ turn[1], 0.0f }, glm::vec4{ turn[2], 0.0f },
                      glm::vec4{ position, 1.0f } };
}

struct sampled_pose {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

bool changes_over_time(const model_channel& channel) {
    return channel.positions.size() > 1 || channel.rotations.size() > 1 || channel.scales.size() > 1;
}

bool scales_anything(const model_channel& channel) {
    return std::any_of(channel.scales.begin(), channel.scales.end(),
                       [](const model_scale_key& key) { return key.scale != glm::vec3{ 1.0f }; });
}

}

skeletal_animation_state::skeletal_animation_state() {
    bones.fill(glm::mat4{ 1.0f });
    node_transforms.fill(glm::mat4{ 1.0f });
    for (auto& channel : cursors) {
        channel = { 1, 1, 1 };
    }
}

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
    std::vector<node_step> stack{ { 0, 0 } };
    visited[0] = true;
    bool damaged{ false };
    while (!stack.empty()) {
        const node_step step{ stack.back() };
        stack.pop_back();
        evaluation_order.push_back(step);
        const auto& children = model.node(step.node).children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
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
            planned.local = animated_model.node(step.node).transform;
            const auto n = static_cast<std::size_t>(step.node);
            if (n >= animation.channels.size()) {
                planned.local_is_affine = is_affine(planned.local);
                continue;
            }
            const model_channel& channel{ animation.channels[n] };
            if (channel.bone >= 0 && channel.bone < model_bone_count) {
                planned.bone = channel.bone;
                planned.offset_is_affine = offset_is_affine[static_cast<std::size_t>(channel.bone)];
            }
            planned.animated = changes_over_time(channel);
            planned.scaled = scales_anything(channel);
            if (!planned.animated && (!channel.positions.empty() || !channel.rotations.empty() || !channel.scales.empty())) {
                // One key or none per track: the same pose at every time.
                const auto first = [](const auto& keys, auto none, auto field) { return keys.empty() ? none : keys[0].*field; };
                planned.local = compose(first(channel.positions, glm::vec3{ 0.0f }, &model_position_key::position),
                                        first(channel.rotations, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f }, &model_rotation_key::rotation),
                                        first(channel.scales, glm::vec3{ 1.0f }, &model_scale_key::scale));
            }
            planned.local_is_affine = planned.animated || is_affine(planned.local);
        }
    }
}

void skeletal_animator::set_clock(animation_clock new_clock) {
    clock = std::move(new_clock);
}

bool skeletal_animator::in_range(int id) const {
    return id >= 0 && id < static_cast<int>(states.size());
}

void skeletal_animator::reset_entry(std::size_t index) {
    transforms[index] = transform{};
    states[index] = skeletal_animation_state{};
    states[index].active = true;
    states[index].id = static_cast<int>(index);
    states[index].bone_count = model_bone_count;
    states[index].node_count = supported ? animated_model.total_nodes() : 0;
    draw_states[index] = states[index];
    requests[index] = skeletal_animation_update{};
}

int skeletal_animator::add_instance() {
    std::lock_guard lock{ update_lock };
    std::size_t index{ 0 };
    while (index < states.size() && states[index].active) {
        index++;
    }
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
    if (!in_range(id) || !states[static_cast<std::size_t>(id)].active) {
        return;
    }
    states[static_cast<std::size_t>(id)].active = false;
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
    if (request.animation != index) {
        request.animation = index;
        request.restart = true;
    }
}

void skeletal_animator::set_transform(int id, const transform& transform) {
    if (in_range(id)) {
        transforms[static_cast<std::size_t>(id)] = transform;
    }
}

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
    const auto& state = draw_states[static_cast<std::size_t>(id)];
    if (state.animation < 0 || state.animation >= animated_model.total_animations()) {
        return false;
    }
    const model_animation& animation{ animated_model.animation(state.animation) };
    const double played{ static_cast<double>(animation.ticks_per_second) *
                         (static_cast<double>(milliseconds(state.timer)) * 0.001) };
    return played >= static_cast<double>(animation.duration);
}

void skeletal_animator::sync() {
    std::lock_guard update{ update_lock };
    std::lock_guard synchronise{ sync_lock };
    const int64_t now{ clock() };
    for (std::size_t i{ 0 }; i < states.size(); i++) {
        auto& state = states[i];
        auto& request = requests[i];
        state.attached = request.attached;
        state.root = request.root;
        state.attachment = request.attachment;
        state.animation = request.animation;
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
        if (state.active && state.animation >= 0 && state.animation < animated_model.total_animations()) {
            evaluate(state);
        }
    }
}

void skeletal_animator::evaluate(skeletal_animation_state& state) const {
    const model_animation& animation{ animated_model.animation(state.animation) };
    const double seconds{ static_cast<double>(milliseconds(state.timer)) * 0.001 };
    double ticks{ 0.0 };
    if (animation.duration > 0.0f && std::isfinite(animation.duration) && std::isfinite(animation.ticks_per_second)) {
        ticks = std::fmod(seconds * static_cast<double>(animation.ticks_per_second),
                          static_cast<double>(animation.duration));
        if (!std::isfinite(ticks)) {
            ticks = 0.0;
        }
    }
    const auto time = static_cast<float>(ticks);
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
    std::array<sampled_pose, max_animated_nodes> poses;
    std::array<rotation_job, max_animated_nodes> jobs;
    static_assert(max_animated_nodes % 4 == 0, "the rotation batch fills the jobs up to a multiple of four");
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
    interpolate_rotations(jobs.data(), queued);

    const auto& offsets = animated_model.bones();
    const glm::mat4& model_transform{ animated_model.transform() };
    for (std::size_t i{ 0 }; i < plan.size(); i++) {
        const planned_node& step{ plan[i] };
        const auto n = static_cast<std::size_t>(step.node);
        const glm::mat4& parent{ step.node == 0 ? state.root : state.node_transforms[static_cast<std::size_t>(step.parent)] };
        glm::mat4& global{ state.node_transforms[n] };
        if (step.animated) {
            const sampled_pose& pose{ poses[i] };
            const glm::mat4 local{ step.scaled ? compose(pose.position, pose.rotation, pose.scale)
                                               : compose(pose.position, pose.rotation) };
            affine_product(parent, local, global);
        } else if (step.local_is_affine) {
            affine_product(parent, step.local, global);
        } else {
            product(parent, step.local, global);
        }
        if (step.bone < 0) {
            continue;
        }
        const auto b = static_cast<std::size_t>(step.bone);
        if (!state.attached) {
            if (step.offset_is_affine) {
                affine_product(global, offsets[b], state.bones[b]);
            } else {
                product(global, offsets[b], state.bones[b]);
            }
            if (!transform_is_identity) {
                product(model_transform, state.bones[b], state.bones[b]);
            }
        } else {
            state.bones[b] = global * state.attachment.offset * state.attachment.local * model_transform;
        }
    }
}

void skeletal_animator::draw() {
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
        if (state.bone_count > 0) {
            bones_uniform.set(state.bones.data(), static_cast<unsigned int>(state.bone_count));
        }
        animated_model.draw();
    }
}

int skeletal_animator::count() const {
    return instance_count;
}

bool skeletal_animator::is_supported() const {
    return supported;
}

skeletal_animation_state skeletal_animator::draw_state(int id) const {
    std::lock_guard lock{ sync_lock };
    if (!in_range(id)) {
        return {};
    }
    return draw_states[static_cast<std::size_t>(id)];
}

animation_thread::~animation_thread() {
    stop();
}

void animation_thread::start(std::function<void()> animate_all) {
    stop();
    stop_flag.store(false);
    thread = std::thread{ [this, animate_all = std::move(animate_all)] {
        while (!stop_flag.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds{ 17 });
            animate_all();
        }
    } };
}

void animation_thread::stop() {
    stop_flag.exchange(true);
    if (thread.joinable()) {
        thread.join();
    }
}

bool animation_thread::is_running() const {
    return thread.joinable();
}

}
