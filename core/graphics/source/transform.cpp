/*
 * Turns 2D and 3D placements into model matrices, and aligns and hit-tests 2D rectangles. Position
 * is the corner with the lowest coordinates, scale is the size and rotation is in degrees. GLM
 * multiplies each new step on the right, so the step written last acts first on a vertex: scaling,
 * then moving or turning.
 */
#include "no/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace no {

namespace {

// The z turn reaches a vertex first, then y, then x, so swapping these blocks changes the result.
// An angle of zero is skipped because it would multiply by the identity.
glm::mat4 rotate_xyz(glm::mat4 matrix, const vector3<float>& rotation) {
    if (rotation.x != 0.0f) {
        matrix = glm::rotate(matrix, rotation.x * degrees_to_radians, { 1.0f, 0.0f, 0.0f });
    }
    if (rotation.y != 0.0f) {
        matrix = glm::rotate(matrix, rotation.y * degrees_to_radians, { 0.0f, 1.0f, 0.0f });
    }
    if (rotation.z != 0.0f) {
        matrix = glm::rotate(matrix, rotation.z * degrees_to_radians, { 0.0f, 0.0f, 1.0f });
    }
    return matrix;
}

}

glm::mat4 transform2::to_matrix() const {
    glm::mat4 matrix{ 1.0f };
    if (rotation != 0.0f) {
        // Position (10, 20) and scale (40, 20) give the centre (30, 30). Moving there, turning and
        // moving back leaves that point fixed.
        const glm::vec3 centre{ position.x + scale.x * 0.5f, position.y + scale.y * 0.5f, 0.0f };
        matrix = glm::translate(matrix, centre);
        matrix = glm::rotate(matrix, -rotation * degrees_to_radians, { 0.0f, 0.0f, 1.0f });
        matrix = glm::translate(matrix, -centre);
    }
    matrix = glm::translate(matrix, { position.x, position.y, 0.0f });
    return glm::scale(matrix, { scale.x, scale.y, 1.0f });
}

// Alignments 1 to 9 run row by row from the lowest x and y: 6 gives column 2 and row 1, so right
// and centre. Other values leave the position alone. This element's scale must be set beforehand,
// as it enters the sums.
void transform2::align(int alignment, const transform2& parent, vector2<float> offset) {
    if (alignment < 1 || alignment > 9) {
        return;
    }
    // The offset pushes inwards from an edge, and half of it is subtracted in the middle. For a
    // parent at 0 with width 100, own width 20 and offset 10, left is 10, middle 35 and right 70.
    const float left{ parent.position.x + offset.x };
    const float middle{ parent.position.x + parent.scale.x / 2.0f - scale.x / 2.0f - offset.x / 2.0f };
    const float right{ parent.position.x + parent.scale.x - scale.x - offset.x };
    const float top{ parent.position.y + offset.y };
    const float centre{ parent.position.y + parent.scale.y / 2.0f - scale.y / 2.0f - offset.y / 2.0f };
    const float bottom{ parent.position.y + parent.scale.y - scale.y - offset.y };
    const int column{ (alignment - 1) % 3 };
    const int row{ (alignment - 1) / 3 };
    position.x = column == 0 ? left : (column == 1 ? middle : right);
    position.y = row == 0 ? top : (row == 1 ? centre : bottom);
}

// The low edges are inside and the high edges outside, so rectangles that touch never both contain
// a point. Rotation plays no part.
bool transform2::contains(vector2<float> point) const {
    return point.x >= position.x && point.x < position.x + scale.x && point.y >= position.y && point.y < position.y + scale.y;
}

glm::mat4 transform::to_matrix() const {
    glm::mat4 matrix{ glm::translate(glm::mat4{ 1.0f }, { position.x, position.y, position.z }) };
    matrix = rotate_xyz(matrix, rotation);
    return glm::scale(matrix, { scale.x, scale.y, scale.z });
}

// Turns about the centre of the box, whereas to_matrix turns about the position itself.
glm::mat4 transform::centered_matrix() const {
    const glm::vec3 centre{ position.x + scale.x * 0.5f, position.y + scale.y * 0.5f, position.z + scale.z * 0.5f };
    glm::mat4 matrix{ glm::translate(glm::mat4{ 1.0f }, centre) };
    matrix = rotate_xyz(matrix, rotation);
    matrix = glm::translate(matrix, -centre);
    matrix = glm::translate(matrix, { position.x, position.y, position.z });
    return glm::scale(matrix, { scale.x, scale.y, scale.z });
}

}
