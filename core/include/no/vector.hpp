/*
 * Small value types whose components start at zero and are added, subtracted, scaled and compared
 * one by one. Binary operators return a new value; the compound ones change the left side and
 * return it.
 */
#pragma once

// Plain component structs shared by every layer: tile coordinates are vector2<int>, positions and
// colours vector3/vector4<float>. Only the few operators the program uses; no hidden behaviour.

namespace no {

template<typename T>
struct vector2 {
    T x{};
    T y{};

    constexpr vector2() = default;
    constexpr vector2(T x, T y) : x{ x }, y{ y } {}

    constexpr vector2 operator+(const vector2& that) const { return { x + that.x, y + that.y }; }
    constexpr vector2 operator-(const vector2& that) const { return { x - that.x, y - that.y }; }
    // The factor becomes a T before multiplying, so on vector2<int> a factor of 0.5f turns into 0
    // and {4, 6} into {0, 0}.
    constexpr vector2 operator*(T factor) const { return { x * factor, y * factor }; }
    // With int components the fraction is dropped toward zero: {-1, 5} / 2 gives {0, 2}. A zero
    // divisor is then undefined behaviour.
    constexpr vector2 operator/(T divisor) const { return { x / divisor, y / divisor }; }
    constexpr vector2& operator+=(const vector2& that) { x += that.x; y += that.y; return *this; }
    constexpr vector2& operator-=(const vector2& that) { x -= that.x; y -= that.y; return *this; }
    constexpr bool operator==(const vector2&) const = default;
};

template<typename T>
struct vector3 {
    T x{};
    T y{};
    T z{};

    constexpr vector3() = default;
    constexpr vector3(T x, T y, T z) : x{ x }, y{ y }, z{ z } {}

    // The braces refuse narrowing, so a T such as short, whose sums are int, does not compile
    // here.
    constexpr vector3 operator+(const vector3& that) const { return { x + that.x, y + that.y, z + that.z }; }
    constexpr vector3 operator-(const vector3& that) const { return { x - that.x, y - that.y, z - that.z }; }
    constexpr vector3 operator*(T factor) const { return { x * factor, y * factor, z * factor }; }
    constexpr vector3 operator/(T divisor) const { return { x / divisor, y / divisor, z / divisor }; }
    constexpr vector3& operator+=(const vector3& that) { x += that.x; y += that.y; z += that.z; return *this; }
    constexpr vector3& operator-=(const vector3& that) { x -= that.x; y -= that.y; z -= that.z; return *this; }
    constexpr bool operator==(const vector3&) const = default;
};

template<typename T>
struct vector4 {
    T x{};
    T y{};
    T z{};
    T w{};

    constexpr vector4() = default;
    constexpr vector4(T x, T y, T z, T w) : x{ x }, y{ y }, z{ z }, w{ w } {}

    // Exact, without tolerance: a float NaN in any component makes a value unequal even to itself.
    constexpr bool operator==(const vector4&) const = default;
};

}
