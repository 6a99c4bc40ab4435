#version 330 core

// Skinned meshes: the animated_mesh_vertex attributes, declared their own order. Up to six bones
// per vertex blend the "uni_Bones" matrices by their weights. (The renderer finds the attributes
// by scanning for the word "in" followed by a space, so comments and names avoid it.) The light is
// that of the static meshes, per vertex, with a touch more of the point light over the player so
// that people stand out from the ground.
in vec3 in_Position;
in vec4 in_Color;
in vec2 in_TexCoords;
in vec3 in_Normal;
in vec3 in_Tangent;
in vec3 in_Bitangent;
in vec4 in_Weights;
in vec2 in_Weights2;
in ivec4 in_Bones;
in ivec2 in_Bones2;

uniform mat4 uni_ModelViewProjection;
uniform mat4 uni_Model;
uniform mat4 uni_Bones[48];
uniform vec3 uni_LightPosition;
uniform vec3 uni_LightColor;

out vec2 ex_TexCoords;
// rgb: the light, faded by the haze; a: the haze's share. The haze's colour is the same for every
// vertex of a draw, so it is not interpolated.
out vec4 ex_Light;
flat out vec3 ex_Haze;

#include "haze.glsl"
#include "lighting.glsl"

// Adds a bone's share of the position and the normal. Bones are rigid placements (their last row
// is 0, 0, 0, 1): only their first three rows are read.
void add_bone(int bone, float weight, inout vec3 position, inout vec3 normal) {
    mat4 placement = uni_Bones[bone];
    position += weight * (placement * vec4(in_Position, 1.0)).xyz;
    normal += weight * (mat3(placement) * in_Normal);
}

void main() {
    // The weighted sum of the bones' placements of the vertex, as the blended matrix gave it (with
    // the weights' sum as w). Most vertices hang on one or two bones, and the vertices of a part of
    // the model share theirs: a bone without weight is skipped, and a software renderer, which
    // shades vertices several at a time, skips it for a batch that has no use for it.
    float total = in_Weights.x + in_Weights.y + in_Weights.z + in_Weights.w + in_Weights2.x + in_Weights2.y;
    vec4 skinned = vec4(in_Position, 1.0);
    vec3 bent_normal = in_Normal;
    if (total >= 0.001) {
        vec3 placed = vec3(0.0);
        bent_normal = vec3(0.0);
        add_bone(in_Bones.x, in_Weights.x, placed, bent_normal);
        if (in_Weights.y != 0.0) {
            add_bone(in_Bones.y, in_Weights.y, placed, bent_normal);
        }
        if (in_Weights.z != 0.0) {
            add_bone(in_Bones.z, in_Weights.z, placed, bent_normal);
        }
        if (in_Weights.w != 0.0) {
            add_bone(in_Bones.w, in_Weights.w, placed, bent_normal);
        }
        if (in_Weights2.x != 0.0) {
            add_bone(in_Bones2.x, in_Weights2.x, placed, bent_normal);
        }
        if (in_Weights2.y != 0.0) {
            add_bone(in_Bones2.y, in_Weights2.y, placed, bent_normal);
        }
        skinned = vec4(placed, total);
    }
    gl_Position = uni_ModelViewProjection * skinned;
    vec3 position = (uni_Model * skinned).xyz;
    vec3 light = light_at(position, mat3(uni_Model) * bent_normal, uni_LightPosition, uni_LightColor, character_lighting);
    ex_Light = hazed_light(light, gl_Position.w);
    ex_Haze = haze_of(uni_LightColor);
    ex_TexCoords = in_TexCoords;
}
