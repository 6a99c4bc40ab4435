#version 330 core

// Terrain, static models and tile highlights: the static_object_vertex attributes. (The renderer
// finds the attributes by scanning for the word "in" followed by a space, so comments and names
// avoid it; the included files declare no inputs.)
//
// The light of lighting.glsl, per vertex, with the ground under water fading into the water's
// colour; then the haze of haze.glsl toward the sky's horizon.
in vec3 in_Position;
in vec3 in_Normal;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;
uniform mat4 uni_Model;
uniform vec3 uni_LightPosition;
uniform vec3 uni_LightColor;
// x: the surface height of the nearest water, y: 1 where there is water at all.
uniform vec3 uni_WaterLevel;

out vec2 ex_TexCoords;
// rgb: the light, faded by the haze; a: the haze's share. The haze's colour is the same for every
// vertex of a draw, so it is not interpolated.
out vec4 ex_Light;
flat out vec3 ex_Haze;

#include "haze.glsl"
#include "lighting.glsl"

const vec3 water_tint = vec3(0.16, 0.42, 0.52);

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    vec3 position = (uni_Model * vec4(in_Position, 1.0)).xyz;
    vec3 light = light_at(position, mat3(uni_Model) * in_Normal, uni_LightPosition, uni_LightColor, static_lighting);
    // Ground under water fades into the water's colour with depth: the shallows by the shore show
    // their sand through the surface, the deep bed does not.
    float depth = (uni_WaterLevel.x - position.y) * uni_WaterLevel.y;
    light = mix(light, water_tint, clamp(depth * 0.45, 0.0, 0.85));
    ex_Light = hazed_light(light, gl_Position.w);
    ex_Haze = haze_of(uni_LightColor);
    ex_TexCoords = in_TexCoords;
}
