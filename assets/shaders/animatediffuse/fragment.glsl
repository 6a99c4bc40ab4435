#version 330 core

// Characters and what they carry: the light of the static meshes, with a touch more of the point
// light over the player so that people stand out from the ground.
in vec2 ex_TexCoords;
in vec3 ex_Normal;
in vec3 ex_Position;
in float ex_Fog;

uniform sampler2D uni_Texture;
uniform vec3 uni_LightPosition;
uniform vec3 uni_LightColor;

out vec4 out_Color;

const vec3 sun_direction = vec3(0.42, 0.78, 0.46);
const vec3 sky_ambient = vec3(0.46, 0.49, 0.55);
const vec3 ground_ambient = vec3(0.32, 0.30, 0.27);
const vec3 fog_color = vec3(0.72, 0.80, 0.86);

void main() {
    vec4 color = texture(uni_Texture, ex_TexCoords);
    vec3 normal = ex_Normal;
    float length_squared = dot(normal, normal);
    normal = length_squared > 0.0001 ? normal * inversesqrt(length_squared) : vec3(0.0, 1.0, 0.0);
    vec3 ambient = mix(ground_ambient, sky_ambient, normal.y * 0.5 + 0.5);
    float sun = max(dot(normal, normalize(sun_direction)), 0.0);
    vec3 to_light = uni_LightPosition - ex_Position;
    float distance_to_light = length(to_light);
    float point = max(dot(normal, to_light / max(distance_to_light, 0.001)), 0.0);
    float falloff = clamp(1.35 - distance_to_light / 70.0, 0.0, 1.0);
    vec3 light = ambient + uni_LightColor * (0.58 * sun + 0.4 * point * falloff);
    vec3 lit = color.rgb * light;
    // The haze takes only a little of the light's colour: the sky behind it keeps its own.
    vec3 haze = fog_color * mix(vec3(1.0), uni_LightColor, 0.3);
    out_Color = vec4(mix(lit, haze, ex_Fog), color.a);
}
