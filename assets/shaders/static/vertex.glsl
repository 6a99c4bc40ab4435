#version 330 core

// The sky cube: position and texture coordinates, drawn around the camera. Its depth is put on
// the far plane, so it is drawn after the opaque world and fills only what they left. The
// direction from the cube's centre tells the fragments how high above the horizon they are.
in vec3 in_Position;
in vec2 in_TexCoords;

uniform mat4 uni_ModelViewProjection;

out vec2 ex_TexCoords;
out vec3 ex_Direction;

void main() {
    vec4 position = uni_ModelViewProjection * vec4(in_Position, 1.0);
    gl_Position = position.xyww;
    ex_TexCoords = in_TexCoords;
    ex_Direction = in_Position - vec3(0.5);
}
