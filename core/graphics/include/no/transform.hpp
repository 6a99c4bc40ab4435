#pragma once

// Placement of things on screen and in the world, with their model matrices. Matrices follow GLM's
// conventions (column-major; translate, rotate and scale post-multiply). Angles are degrees.

#include "no/vector.hpp"

#include <glm/glm.hpp>

namespace no {

// pi / 180 as the float every angle conversion uses, so matrices match bit for bit.
constexpr float degrees_to_radians{ 0.017453292f };

// User interface placement. Widgets draw a unit rectangle, so scale is the size in UI units.
struct transform2 {
    vector2<float> position;
    float rotation{ 0.0f };
    vector2<float> scale{ 1.0f, 1.0f };

    transform2() = default;
    transform2(float x, float y, float width, float height) : position{ x, y }, scale{ width, height } {}

    // Rotation turns about the centre; positive angles turn clockwise on the y-down screen.
    glm::mat4 to_matrix() const;

    // Places this transform inside parent (x and y only; the size stays). Alignments in reading
    // order: 1 top left, 2 top middle, 3 top right, 4 middle left, 5 centre, 6 middle right,
    // 7 bottom left, 8 bottom middle, 9 bottom right. Other values change nothing.
    void align(int alignment, const transform2& parent, vector2<float> offset);

    // Half-open: the left and top edges are inside, the right and bottom edges outside.
    bool contains(vector2<float> point) const;
};

// World placement, the same fields in the same order as an object's placement on disk.
struct transform {
    vector3<float> position;
    vector3<float> rotation;
    vector3<float> scale{ 1.0f, 1.0f, 1.0f };

    // translate, then rotate about x, y, z (each only when non-zero), then scale.
    glm::mat4 to_matrix() const;

    // Like to_matrix, but the unit box spanning [position, position + scale] turns about its centre.
    glm::mat4 centered_matrix() const;
};

}
