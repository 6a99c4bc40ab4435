#version 330 core

// Skinned meshes: the animated_mesh_vertex attributes, declared their own order. Up to six bones
// per vertex blend the "uni_Bones" matrices by their weights. (The renderer finds the attributes
// by scanning for the word "in" followed by a space, so comments and names avoid it.)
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

out vec2 ex_TexCoords;
out vec3 ex_Normal;
out vec3 ex_Position;
out float ex_Fog;

const float fog_near = 34.0;
const float fog_far = 78.0;

void main() {
    mat4 blend = uni_Bones[in_Bones.x] * in_Weights.x + uni_Bones[in_Bones.y] * in_Weights.y
               + uni_Bones[in_Bones.z] * in_Weights.z + uni_Bones[in_Bones.w] * in_Weights.w
               + uni_Bones[in_Bones2.x] * in_Weights2.x + uni_Bones[in_Bones2.y] * in_Weights2.y;
    float total = in_Weights.x + in_Weights.y + in_Weights.z + in_Weights.w + in_Weights2.x + in_Weights2.y;
    if (total < 0.001) {
        blend = mat4(1.0);
    }
    vec4 position = blend * vec4(in_Position, 1.0);
    gl_Position = uni_ModelViewProjection * position;
    ex_Position = (uni_Model * position).xyz;
    ex_Normal = mat3(uni_Model) * mat3(blend) * in_Normal;
    ex_TexCoords = in_TexCoords;
    ex_Fog = clamp((gl_Position.w - fog_near) / (fog_far - fog_near), 0.0, 1.0);
}
