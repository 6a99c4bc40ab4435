/*
 * Builds the matrices of a 2D camera and an orbiting 3D camera, and turns mouse and key input into
 * movement of the latter. The drag and key controllers change pitch and yaw, the follow controller
 * the position. perspective_camera::update then limits the angles and derives the aspect and
 * offset that projection and view read, so it belongs after the controllers and before the
 * matrices are taken.
 */
#include "no/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace no {

glm::mat4 ortho_camera::projection() const {
    return glm::ortho(0.0f, width, height, 0.0f, near_plane, far_plane);
}

glm::mat4 ortho_camera::view() const {
    const glm::mat4 rotate{ glm::rotate(glm::mat4{ 1.0f }, rotation, { 0.0f, 0.0f, 1.0f }) };
    const glm::mat4 translate{ glm::translate(glm::mat4{ 1.0f }, { -std::ceil(position.x), -std::ceil(position.y), -1.0f }) };
    const glm::mat4 scale{ glm::scale(glm::mat4{ 1.0f }, { zoom, zoom, zoom }) };
    // A point is scaled first and shifted second, so position is not multiplied by zoom: with zoom
    // 2 and position 10, world x 20 lands on pixel 30.
    return rotate * translate * scale;
}

// Undoes the view's zoom and shift for an unrotated camera: pixel 30 with zoom 2 and position 10
// gives (30 + 10) / 2 = 20. Zoom must not be 0.
vector2<float> ortho_camera::mouse_position(vector2<int> client_pixel) const {
    return { (static_cast<float>(client_pixel.x) + position.x) / zoom, (static_cast<float>(client_pixel.y) + position.y) / zoom };
}

vector2<float> ortho_camera::mouse_position(const no::mouse& mouse) const {
    return mouse_position(mouse.position());
}

vector2<float> ortho_camera::size() const {
    return { width / zoom, height / zoom };
}

perspective_camera::perspective_camera() {
    transform.rotation.x = 90.0f;
}

void perspective_camera::update() {
    aspect = (width > 2.0f && height > 2.0f) ? width / height : 1.0f;
    double pitch{ std::fmod(static_cast<double>(transform.rotation.x), 360.0) };
    double yaw{ std::fmod(static_cast<double>(transform.rotation.y), 360.0) };
    // The constructor's 90 becomes 89 here, just short of looking straight down.
    pitch = std::clamp(pitch, 5.0, 89.0);
    // Brings yaw into (-180, 180]: 270 becomes -90, and -180 becomes 180.
    if (yaw > 180.0) {
        yaw -= 360.0;
    } else if (yaw <= -180.0) {
        yaw += 360.0;
    }
    transform.rotation.x = static_cast<float>(pitch);
    transform.rotation.y = static_cast<float>(yaw);
    const float p{ transform.rotation.x * degrees_to_radians };
    const float y{ transform.rotation.y * degrees_to_radians };
    offset = { -std::sin(y) * std::cos(p) * distance, std::sin(p) * distance, std::cos(y) * std::cos(p) * distance };
}

glm::mat4 perspective_camera::projection() const {
    return glm::perspective(fov * degrees_to_radians, aspect, near_plane, far_plane);
}

glm::mat4 perspective_camera::rotation() const {
    glm::mat4 matrix{ glm::rotate(glm::mat4{ 1.0f }, transform.rotation.x * degrees_to_radians, { 1.0f, 0.0f, 0.0f }) };
    matrix = glm::rotate(matrix, transform.rotation.y * degrees_to_radians, { 0.0f, 1.0f, 0.0f });
    return glm::rotate(matrix, transform.rotation.z * degrees_to_radians, { 0.0f, 0.0f, 1.0f });
}

glm::mat4 perspective_camera::view() const {
    // The offset comes from the same pitch and yaw as rotation(), so without roll or scaling the
    // position lies straight ahead at the orbit distance.
    const vector3<float> eye{ transform.position + offset };
    const glm::mat4 translate{ glm::translate(glm::mat4{ 1.0f }, { -eye.x, -eye.y, -eye.z }) };
    const glm::mat4 scale{ glm::scale(glm::mat4{ 1.0f }, { transform.scale.x, transform.scale.y, transform.scale.z }) };
    return rotation() * translate * scale;
}

vector2<float> perspective_camera::world_to_screen(const vector3<float>& point) const {
    const glm::vec4 clip{ projection() * view() * glm::vec4{ point.x, point.y, point.z, 1.0f } };
    // Maps -1..1 to pixels with y flipped: (0.5, 0.5) on 800 x 600 gives (600, 150). Meaningful
    // for points in front of the camera, where w is positive.
    return { (clip.x / clip.w + 1.0f) * 0.5f * width, (1.0f - clip.y / clip.w) * 0.5f * height };
}

drag_controller::drag_controller(no::mouse& mouse) : mouse{ mouse } {
    // A press of any button resets the reference point, so a drag does not jump from where the
    // last one ended. The listener holds this, so the controller must stay at its address.
    press_listener = mouse.press.listen([this](const mouse::button&) { last_position = this->mouse.position(); });
}

drag_controller::~drag_controller() {
    mouse.press.ignore(press_listener);
}

void drag_controller::update(perspective_camera& camera) {
    if (!mouse.is_button_down(mouse::button::middle)) {
        return;
    }
    const vector2<int> position{ mouse.position() };
    camera.transform.rotation.y += static_cast<float>(position.x - last_position.x) * speed.x;
    camera.transform.rotation.x += static_cast<float>(position.y - last_position.y) * speed.y;
    last_position = position;
}

void key_controller::update(perspective_camera& camera, const keyboard& keyboard) const {
    if (keyboard.is_key_down(pitch_up)) {
        camera.transform.rotation.x += speed.y;
    }
    if (keyboard.is_key_down(yaw_plus)) {
        camera.transform.rotation.y += speed.x;
    }
    if (keyboard.is_key_down(pitch_down)) {
        camera.transform.rotation.x -= speed.y;
    }
    if (keyboard.is_key_down(yaw_minus)) {
        camera.transform.rotation.y -= speed.x;
    }
}

void follow_controller::update(perspective_camera& camera, const vector3<float>& target) const {
    camera.transform.position = target + offset;
}

}
