#version 330 core

// Water surfaces: a flat quad with position-only vertices.
in vec3 in_Position;

uniform mat4 uni_ModelViewProjection;
uniform mat4 uni_Model;

out vec3 ex_Position;
out float ex_Fog;

#include "haze.glsl"

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    ex_Position = (uni_Model * vec4(in_Position, 1.0)).xyz;
    ex_Fog = fog_at(gl_Position.w);
}
