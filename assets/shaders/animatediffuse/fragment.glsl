#version 330 core

// Texture colour lit by one point light: a soft ambient part plus the diffuse term.
in vec2 ex_TexCoords;
in vec3 ex_Normal;
in vec3 ex_Position;

uniform sampler2D uni_Texture;
uniform vec3 uni_LightPosition;
uniform vec3 uni_LightColor;

out vec4 out_Color;

void main() {
    vec3 normal = normalize(ex_Normal);
    vec3 towards_light = normalize(uni_LightPosition - ex_Position);
    float diffuse = max(dot(normal, towards_light), 0.0);
    vec4 color = texture(uni_Texture, ex_TexCoords);
    out_Color = vec4(color.rgb * (vec3(0.45) + 0.7 * diffuse * uni_LightColor), color.a);
}
