#pragma once

// The skeletal animator's arithmetic, private to it: the batches of rotation-key interpolations
// (animator_math.cpp) and the 4x4 matrix products of its pose composition (here, so that the
// evaluation loop inlines them). With SSE the products work on whole columns and the batches on
// four jobs at a time; without it the same arithmetic runs one float at a time.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The helpers of the evaluation loop are forced inline: called once per node or key, a call costs
// more than what they compute.
#define NO_ANIMATION_INLINE [[gnu::always_inline]] inline

namespace no::animator_math {

// One interpolation of a batch: *out = the rotation at `factor` between *from and *to.
struct rotation_job {
    const glm::quat* from{ nullptr };
    const glm::quat* to{ nullptr };
    float factor{ 0.0f };
    glm::quat* out{ nullptr };
};

// How many jobs interpolate_rotations works on at once: its array is filled up to a multiple.
#if defined(__SSE__)
constexpr int rotation_batch{ 4 };
#else
constexpr int rotation_batch{ 1 };
#endif

// Runs `count` jobs; the array must have room for `count` rounded up to rotation_batch, which
// this fills with harmless jobs.
void interpolate_rotations(rotation_job* jobs, int count);

// out = a x b for column-major matrices. With `affine_b`, b must be affine (last row 0 0 0 1), as
// every composed pose and nearly every stored transform is: b's last row adds nothing to the first
// three columns and a's last column to the fourth, so a quarter of the work goes. a may be
// anything; out may be a or b.
template<bool affine_b>
NO_ANIMATION_INLINE void multiply(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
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
        if constexpr (affine_b) {
            return c == 3 ? _mm_add_ps(sum, a3) : sum;
        } else {
            return _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(values[3])));
        }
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

NO_ANIMATION_INLINE void product(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
    multiply<false>(a, b, out);
}

NO_ANIMATION_INLINE void affine_product(const glm::mat4& a, const glm::mat4& b, glm::mat4& out) {
    multiply<true>(a, b, out);
}

inline bool is_affine(const glm::mat4& matrix) {
    return matrix[0][3] == 0.0f && matrix[1][3] == 0.0f && matrix[2][3] == 0.0f && matrix[3][3] == 1.0f;
}

}
