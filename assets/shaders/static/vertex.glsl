#version 330 core

// The sky cube: position and texture coordinates, drawn around the camera without light. Its depth
// is put on the far plane, so it is drawn after the opaque world and fills only what they left.
in vec3 in_Position;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;

out vec2 ex_TexCoords;

void main() {
    vec4 position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    gl_Position = position.xyww;
    ex_TexCoords = in_TexCoords;
}
