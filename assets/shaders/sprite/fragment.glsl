#version 330 core

in vec4 ex_Color;
in vec2 ex_TexCoords;

uniform sampler2D uni_Texture;
uniform vec4 uni_Color;

out vec4 out_Color;

void main() {
    out_Color = texture(uni_Texture, ex_TexCoords) * ex_Color * uni_Color;
}
