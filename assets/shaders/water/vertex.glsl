#version 330 core

// Water surfaces: a flat quad with position-only vertices.
in vec3 in_Position;

uniform mat4 uni_ModelViewProjection;
uniform mat4 uni_Model;

out vec3 ex_Position;
out float ex_Fog;

const float fog_near = 34.0;
const float fog_far = 78.0;

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    ex_Position = (uni_Model * vec4(in_Position, 1.0)).xyz;
    ex_Fog = clamp((gl_Position.w - fog_near) / (fog_far - fog_near), 0.0, 1.0);
}
