#version 330 core

// The sky cube: position and texture coordinates, drawn around the camera without light.
in vec3 in_Position;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;

out vec2 ex_TexCoords;

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    ex_TexCoords = in_TexCoords;
}
