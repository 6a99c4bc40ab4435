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

#include "haze.glsl"
#include "lighting.glsl"

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    vec3 position = (uni_Model * vec4(in_Position, 1.0)).xyz;
    vec3 light = light_at(position, mat3(uni_Model) * in_Normal, uni_LightPosition, uni_LightColor, character_lighting);
    ex_Light = hazed_light(light, gl_Position.w);
    ex_Haze = haze_of(uni_LightColor);
    ex_TexCoords = in_TexCoords;
}
