#version 330 core

// The pick pass: every vertex carries the colour of its tile. The colour is not interpolated, so
// each triangle reads back exactly the colour of its provoking (last) vertex.
in vec3 in_Position;
in vec3 in_Color;

uniform mat4 uni_ModelViewProjection;

flat out vec3 ex_Color;

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    ex_Color = in_Color;
}
