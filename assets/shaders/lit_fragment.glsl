// The fragment stage of the lit characters: the texture colour under the light and haze worked
// out per vertex. Shared whole by #include after the #version line.
in vec2 ex_TexCoords;
in vec4 ex_Light;
flat in vec3 ex_Haze;

uniform sampler2D uni_Texture;

out vec4 out_Color;

void main() {
    vec4 color = texture(uni_Texture, ex_TexCoords);
    out_Color = vec4(color.rgb * ex_Light.rgb + ex_Haze * ex_Light.a, color.a);
}
