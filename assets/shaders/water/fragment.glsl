#version 330 core

// Water: a blue-green body whose tint drifts with two slow ripples, a sun glint on the ripple
// crests, the point light's pool over the player, and enough transparency for the shallows and
// the sandy bed near the shore to show through.
in vec3 ex_Position;
in float ex_Fog;

uniform vec3 uni_LightPosition;
uniform vec3 uni_LightColor;
uniform vec3 uni_Time;

out vec4 out_Color;

const vec3 deep_color = vec3(0.06, 0.26, 0.44);
const vec3 shallow_color = vec3(0.16, 0.44, 0.60);

#include "haze.glsl"

void main() {
    float t = uni_Time.x;
    vec2 p = ex_Position.xz;
    float ripple = sin(p.x * 1.3 + t * 0.8) * sin(p.y * 1.1 - t * 0.6)
                 + 0.5 * sin((p.x - p.y) * 2.3 + t * 1.3);
    float wave = ripple * 0.25 + 0.5;
    vec3 color = mix(deep_color, shallow_color, wave);
    float glint = smoothstep(1.1, 1.45, ripple) * 0.1;
    float distance_to_light = length(uni_LightPosition - ex_Position);
    float pool = clamp(1.35 - distance_to_light / 70.0, 0.0, 1.0) * 0.12;
    // The water keeps most of its own colour under a coloured light, as it mirrors the sky.
    vec3 light = mix(vec3(1.0), uni_LightColor, 0.45);
    vec3 lit = color * (0.9 + pool) * light + glint * uni_LightColor;
    float alpha = 0.62 + 0.1 * wave;
    vec3 haze = haze_of(uni_LightColor);
    out_Color = vec4(mix(lit, haze, ex_Fog), mix(alpha, 1.0, ex_Fog));
}
