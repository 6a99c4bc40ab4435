#version 330 core

// Characters and what they hold, posed and placed on the processor: the static_object_vertex
// attributes in world space. (The renderer finds the attributes by scanning for the word "in"
// followed by a space, so comments and names avoid it.) The light is that of "animatediffuse":
// the static meshes' light with a touch more of the point light over the player, so that people
// stand out from the ground.
in vec3 in_Position;
in vec3 in_Normal;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;
uniform mat4 uni_Model;
uniform vec3 uni_LightPosition;
uniform vec3 uni_LightColor;

out vec2 ex_TexCoords;
// rgb: the light, faded by the haze; a: the haze's share. The haze's colour is the same for every
// vertex of a draw, so it is not interpolated.
out vec4 ex_Light;
flat out vec3 ex_Haze;

const vec3 sun_direction = vec3(0.42, 0.78, 0.46);
const vec3 sky_ambient = vec3(0.46, 0.49, 0.55);
const vec3 ground_ambient = vec3(0.32, 0.30, 0.27);
const vec3 fog_color = vec3(0.72, 0.80, 0.86);
const float fog_near = 34.0;
const float fog_far = 78.0;

const vec3 dusk_glow = vec3(0.98, 0.60, 0.42);

// The haze's colour under a light: the sky's horizon, warming toward dusk as the sky does.
vec3 haze_of(vec3 light) {
    float dusk = clamp((light.r - light.b) * 2.0, 0.0, 1.0);
    return mix(fog_color * mix(vec3(1.0), light, 0.3), dusk_glow, dusk * 0.55);
}

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    vec3 position = (uni_Model * vec4(in_Position, 1.0)).xyz;
    vec3 normal = mat3(uni_Model) * in_Normal;
    float length_squared = dot(normal, normal);
    normal = length_squared > 0.0001 ? normal * inversesqrt(length_squared) : vec3(0.0, 1.0, 0.0);
    vec3 ambient = mix(ground_ambient, sky_ambient, normal.y * 0.5 + 0.5);
    float sun = max(dot(normal, normalize(sun_direction)), 0.0);
    vec3 to_light = uni_LightPosition - position;
    float distance_to_light = length(to_light);
    float point = max(dot(normal, to_light / max(distance_to_light, 0.001)), 0.0);
    float falloff = clamp(1.35 - distance_to_light / 70.0, 0.0, 1.0);
    vec3 light = ambient + uni_LightColor * (0.58 * sun + 0.4 * point * falloff);
    float fog = clamp((gl_Position.w - fog_near) / (fog_far - fog_near), 0.0, 1.0);
    ex_Light = vec4(light * (1.0 - fog), fog);
    ex_Haze = haze_of(uni_LightColor);
    ex_TexCoords = in_TexCoords;
}
