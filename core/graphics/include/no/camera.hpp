#pragma once

// The orthographic camera of every 2D screen and the orbiting perspective camera of the world view.

#include "no/input.hpp"
#include "no/transform.hpp"
#include "no/vector.hpp"

#include <glm/glm.hpp>

namespace no {

// Screen pixels with y growing downwards; a UI point p lands on pixel zoom * p - ceil(position).
struct ortho_camera {
    vector2<float> position;
    float rotation{ 0.0f }; // radians, about z
    float width{ 1.0f };    // viewport in pixels: owners set the window's client size every frame
    float height{ 1.0f };
    float zoom{ 1.0f }; // screen pixels per UI unit
    float near_plane{ 0.01f };
    float far_plane{ 1000.0f };

    glm::mat4 projection() const;
    glm::mat4 view() const;
    // The UI point under a client pixel, or under the mouse's current position.
    vector2<float> mouse_position(vector2<int> client_pixel) const;
    vector2<float> mouse_position(const no::mouse& mouse) const;
    // The visible UI area.
    vector2<float> size() const;
};

// Orbits transform.position (the focus point) at `distance`. Rotation x is the pitch, y the yaw,
// z the roll, in degrees; update keeps the pitch within [5, 89] and the yaw within (-180, 180].
struct perspective_camera {
    no::transform transform;
    float width{ 0.0f };
    float height{ 0.0f };
    float fov{ 60.0f };
    float near_plane{ 0.01f };
    float far_plane{ 150.0f };
    float distance{ 8.0f };
    float aspect{ 1.33f };
    vector3<float> offset; // eye relative to the focus point

    perspective_camera();

    void update();
    glm::mat4 projection() const;
    glm::mat4 rotation() const;
    glm::mat4 view() const;
    // Pixels, y down; for placing interface elements over the world.
    vector2<float> world_to_screen(const vector3<float>& point) const;
};

// The owner calls the controllers, then the camera's update, once per fixed step.

// Orbits the camera while the middle button is held. A press of any button records the pointer
// position, so a drag starts without a jump.
class drag_controller {
public:
    vector2<float> speed{ 0.2f, 0.2f };

    explicit drag_controller(no::mouse& mouse);
    drag_controller(const drag_controller&) = delete;
    drag_controller& operator=(const drag_controller&) = delete;
    ~drag_controller();

    void update(perspective_camera& camera);

private:
    no::mouse& mouse;
    vector2<int> last_position;
    int press_listener{ -1 };
};

// Each held key adds its step once per update.
class key_controller {
public:
    vector2<float> speed{ 1.0f, 1.0f };
    key pitch_up{ key::up };
    key yaw_plus{ key::right };
    key pitch_down{ key::down };
    key yaw_minus{ key::left };

    void update(perspective_camera& camera, const keyboard& keyboard) const;
};

class follow_controller {
public:
    vector3<float> offset;

    void update(perspective_camera& camera, const vector3<float>& target) const;
};

}
