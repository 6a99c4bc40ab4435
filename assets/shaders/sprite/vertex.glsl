#version 330 core

// Inputs follow the rectangle's vertex format: position, colour, texture coordinates. The
// renderer finds them by scanning for the word "in" followed by a space, so comments avoid it.
in vec2 in_Position;
in vec4 in_Color;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;

out vec4 ex_Color;
out vec2 ex_TexCoords;

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 0.0, 1.0);
    ex_Color = in_Color;
    ex_TexCoords = in_TexCoords;
}
