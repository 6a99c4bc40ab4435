#version 330 core

in vec2 ex_TexCoords;

uniform sampler2D uni_Texture;

out vec4 out_Color;

void main() {
    out_Color = vec4(texture(uni_Texture, ex_TexCoords).rgb, 1.0);
}
