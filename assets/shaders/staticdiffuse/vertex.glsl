#version 330 core

// Terrain, static models and tile highlights: the static_object_vertex attributes. (The renderer
// finds the attributes by scanning for the word "in" followed by a space, so comments and names
// avoid it.)
in vec3 in_Position;
in vec3 in_Normal;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;
uniform mat4 uni_Model;

out vec2 ex_TexCoords;
out vec3 ex_Normal;
out vec3 ex_Position;
out float ex_Fog;

// Fog starts this far from the eye and hides everything past the far distance.
const float fog_near = 34.0;
const float fog_far = 78.0;

void main() {
    gl_Position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    ex_Position = (uni_Model * vec4(in_Position, 1.0)).xyz;
    ex_Normal = mat3(uni_Model) * in_Normal;
    ex_TexCoords = in_TexCoords;
    ex_Fog = clamp((gl_Position.w - fog_near) / (fog_far - fog_near), 0.0, 1.0);
}
