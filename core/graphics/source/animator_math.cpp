#include "animator_math.hpp"

#include "no/skeletal_animator.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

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
// The animator interpolates all the rotation keys of an instance in one batch, several side by
// side, because one interpolation alone is a long chain of dependent arithmetic. The arithmetic is
// written once, over `lanes`: one job per lane, one value per quaternion component. With SSE a
// lane is a quarter of a register; without it there is one lane, a plain float.

namespace no::animator_math {

namespace {

constexpr float close_cosine{ 0.875f };
constexpr float last_term_scale{ 1.853f }; // fitted: largest error 2e-5 over x in [0, 1]

// ---- Lanes: the few operations the interpolation needs, per instruction set ------------------
// A `mask` holds a truth per lane. Comparisons and min follow the SSE instructions, also without
// them: a comparison with NaN is false, and minimum(a, b) is b unless a < b.

#if defined(__SSE__)

struct lanes {
    __m128 v;
};

struct mask {
    __m128 v; // all bits set where true
};

NO_ANIMATION_INLINE lanes splat(float value) {
    return { _mm_set1_ps(value) };
}
NO_ANIMATION_INLINE lanes operator+(lanes a, lanes b) {
    return { _mm_add_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE lanes operator-(lanes a, lanes b) {
    return { _mm_sub_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE lanes operator*(lanes a, lanes b) {
    return { _mm_mul_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE lanes operator/(lanes a, lanes b) {
    return { _mm_div_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE lanes square_root(lanes a) {
    return { _mm_sqrt_ps(a.v) };
}
NO_ANIMATION_INLINE lanes minimum(lanes a, lanes b) {
    return { _mm_min_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE lanes magnitude(lanes a) {
    return { _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v) };
}
// a with its sign turned where b's sign bit is set.
NO_ANIMATION_INLINE lanes turned_by_sign_of(lanes a, lanes b) {
    return { _mm_xor_ps(a.v, _mm_and_ps(b.v, _mm_set1_ps(-0.0f))) };
}
NO_ANIMATION_INLINE mask operator>=(lanes a, lanes b) {
    return { _mm_cmpge_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE mask operator<=(lanes a, lanes b) {
    return { _mm_cmple_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE mask operator>(lanes a, lanes b) {
    return { _mm_cmpgt_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE mask operator<(lanes a, lanes b) {
    return { _mm_cmplt_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE mask operator&(mask a, mask b) {
    return { _mm_and_ps(a.v, b.v) };
}
NO_ANIMATION_INLINE bool all(mask m) {
    return _mm_movemask_ps(m.v) == 0xf;
}
NO_ANIMATION_INLINE lanes select(mask m, lanes if_set, lanes if_clear) {
    return { _mm_or_ps(_mm_and_ps(m.v, if_set.v), _mm_andnot_ps(m.v, if_clear.v)) };
}
// a where the mask is set, else 0.
NO_ANIMATION_INLINE lanes only(mask m, lanes a) {
    return { _mm_and_ps(m.v, a.v) };
}

struct quaternion_lanes {
    lanes x, y, z, w;
};

// The quaternions of four jobs, one register per component.
template<typename Pick>
NO_ANIMATION_INLINE quaternion_lanes gather(const rotation_job* jobs, Pick pick) {
    static_assert(sizeof(glm::quat) == 4 * sizeof(float));
    // glm keeps x, y, z, w in this order unless told otherwise.
    static_assert(offsetof(glm::quat, x) == 0 && offsetof(glm::quat, w) == 3 * sizeof(float));
    __m128 x{ _mm_loadu_ps(&pick(jobs[0])->x) };
    __m128 y{ _mm_loadu_ps(&pick(jobs[1])->x) };
    __m128 z{ _mm_loadu_ps(&pick(jobs[2])->x) };
    __m128 w{ _mm_loadu_ps(&pick(jobs[3])->x) };
    _MM_TRANSPOSE4_PS(x, y, z, w);
    return { { x }, { y }, { z }, { w } };
}

NO_ANIMATION_INLINE lanes factors(const rotation_job* jobs) {
    return { _mm_setr_ps(jobs[0].factor, jobs[1].factor, jobs[2].factor, jobs[3].factor) };
}

NO_ANIMATION_INLINE void scatter(const rotation_job* jobs, quaternion_lanes q) {
    _MM_TRANSPOSE4_PS(q.x.v, q.y.v, q.z.v, q.w.v);
    _mm_storeu_ps(&jobs[0].out->x, q.x.v);
    _mm_storeu_ps(&jobs[1].out->x, q.y.v);
    _mm_storeu_ps(&jobs[2].out->x, q.z.v);
    _mm_storeu_ps(&jobs[3].out->x, q.w.v);
}

#else

struct lanes {
    float v;
};

struct mask {
    bool v;
};

NO_ANIMATION_INLINE lanes splat(float value) {
    return { value };
}
NO_ANIMATION_INLINE lanes operator+(lanes a, lanes b) {
    return { a.v + b.v };
}
NO_ANIMATION_INLINE lanes operator-(lanes a, lanes b) {
    return { a.v - b.v };
}
NO_ANIMATION_INLINE lanes operator*(lanes a, lanes b) {
    return { a.v * b.v };
}
NO_ANIMATION_INLINE lanes operator/(lanes a, lanes b) {
    return { a.v / b.v };
}
NO_ANIMATION_INLINE lanes square_root(lanes a) {
    return { std::sqrt(a.v) };
}
NO_ANIMATION_INLINE lanes minimum(lanes a, lanes b) {
    return { a.v < b.v ? a.v : b.v };
}
NO_ANIMATION_INLINE lanes magnitude(lanes a) {
    return { std::fabs(a.v) };
}
NO_ANIMATION_INLINE lanes turned_by_sign_of(lanes a, lanes b) {
    return { std::signbit(b.v) ? -a.v : a.v };
}
NO_ANIMATION_INLINE mask operator>=(lanes a, lanes b) {
    return { a.v >= b.v };
}
NO_ANIMATION_INLINE mask operator<=(lanes a, lanes b) {
    return { a.v <= b.v };
}
NO_ANIMATION_INLINE mask operator>(lanes a, lanes b) {
    return { a.v > b.v };
}
NO_ANIMATION_INLINE mask operator<(lanes a, lanes b) {
    return { a.v < b.v };
}
NO_ANIMATION_INLINE mask operator&(mask a, mask b) {
    return { a.v && b.v };
}
NO_ANIMATION_INLINE bool all(mask m) {
    return m.v;
}
NO_ANIMATION_INLINE lanes select(mask m, lanes if_set, lanes if_clear) {
    return m.v ? if_set : if_clear;
}
NO_ANIMATION_INLINE lanes only(mask m, lanes a) {
    return { m.v ? a.v : 0.0f };
}

struct quaternion_lanes {
    lanes x, y, z, w;
};

template<typename Pick>
NO_ANIMATION_INLINE quaternion_lanes gather(const rotation_job* jobs, Pick pick) {
    const glm::quat& q{ *pick(jobs[0]) };
    return { { q.x }, { q.y }, { q.z }, { q.w } };
}

NO_ANIMATION_INLINE lanes factors(const rotation_job* jobs) {
    return { jobs[0].factor };
}

NO_ANIMATION_INLINE void scatter(const rotation_job* jobs, quaternion_lanes q) {
    glm::quat& out{ *jobs[0].out };
    out.x = q.x.v;
    out.y = q.y.v;
    out.z = q.z.v;
    out.w = q.w.v;
}

#endif

// ---- The interpolation, over lanes -----------------------------------------------------------

template<int terms>
NO_ANIMATION_INLINE lanes interpolation_weights(lanes t, lanes x_minus_1) {
    const lanes one{ splat(1.0f) };
    const lanes t2{ t * t };
    const auto term = [&](int i) {
        return (t2 - splat(static_cast<float>(i * i))) * splat(1.0f / static_cast<float>(i * (2 * i + 1))) * x_minus_1;
    };
    lanes sum{ term(terms) };
    if constexpr (terms == 8) {
        sum = sum * splat(last_term_scale);
    }
    for (int i{ terms - 1 }; i >= 1; i--) {
        sum = term(i) * (one + sum);
    }
    return t * (one + sum);
}

// One batch of rotation_batch jobs.
NO_ANIMATION_INLINE void interpolate_batch(const rotation_job* jobs) {
    const quaternion_lanes from{ gather(jobs, [](const rotation_job& job) { return job.from; }) };
    const quaternion_lanes to{ gather(jobs, [](const rotation_job& job) { return job.to; }) };
    const lanes factor{ factors(jobs) };
    const lanes one{ splat(1.0f) };
    const lanes zero{ splat(0.0f) };

    const lanes dot{ (from.x * to.x + from.y * to.y) + (from.z * to.z + from.w * to.w) };
    const lanes cosine{ minimum(magnitude(dot), one) };
    const lanes x_minus_1{ cosine - one };
    const lanes rest{ one - factor };
    const mask close{ (cosine >= splat(close_cosine)) & ((factor >= zero) & (factor <= one)) };
    lanes weight_to{ interpolation_weights<4>(factor, x_minus_1) };
    lanes weight_from{ interpolation_weights<4>(rest, x_minus_1) };
    if (!all(close)) {
        weight_to = select(close, weight_to, interpolation_weights<8>(factor, x_minus_1));
        weight_from = select(close, weight_from, interpolation_weights<8>(rest, x_minus_1));
    }
    // The shorter arc: turn `to` around when the keys point apart.
    weight_to = turned_by_sign_of(weight_to, dot);

    quaternion_lanes mixed{ from.x * weight_from + to.x * weight_to, from.y * weight_from + to.y * weight_to,
                            from.z * weight_from + to.z * weight_to, from.w * weight_from + to.w * weight_to };
    const lanes length_squared{ (mixed.x * mixed.x + mixed.y * mixed.y) + (mixed.z * mixed.z + mixed.w * mixed.w) };
    // False for zero, infinite and NaN lengths alike.
    const mask usable{ (length_squared > zero) & (length_squared < splat(std::numeric_limits<float>::infinity())) };
    const lanes scale{ one / square_root(length_squared) };
    mixed.x = only(usable, mixed.x * scale);
    mixed.y = only(usable, mixed.y * scale);
    mixed.z = only(usable, mixed.z * scale);
    mixed.w = select(usable, mixed.w * scale, one);
    scatter(jobs, mixed);
}

}

void interpolate_rotations(rotation_job* jobs, int count) {
    const glm::quat identity{ 1.0f, 0.0f, 0.0f, 0.0f };
    glm::quat discarded;
    for (int i{ count }; i % rotation_batch != 0; i++) {
        jobs[i] = { &identity, &identity, 0.0f, &discarded };
    }
    for (int i{ 0 }; i < count; i += rotation_batch) {
        interpolate_batch(jobs + i);
    }
}

}

namespace no {

glm::quat interpolate_rotation(const glm::quat& from, const glm::quat& to, float factor) {
    glm::quat result;
    std::array<animator_math::rotation_job, animator_math::rotation_batch> jobs{ animator_math::rotation_job{ &from, &to, factor, &result } };
    animator_math::interpolate_rotations(jobs.data(), 1);
    return result;
}

void multiply_matrices(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
    animator_math::product(a, b, out);
}

}
