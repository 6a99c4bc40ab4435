#version 330 core

flat in vec3 ex_Color;

uniform vec3 uni_Color;

out vec4 out_Color;

void main() {
    out_Color = vec4(ex_Color * uni_Color, 1.0);
}
