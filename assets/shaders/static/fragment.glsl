#version 330 core

// The sky image in the mood of the light: under a white light as painted; as the light warms
// toward dusk the vault dims toward violet and the horizon glows with the same warm haze that
// the lit shaders lay over the distant ground, so that the land meets the sky without a seam.
in vec2 ex_TexCoords;
in vec3 ex_Direction;

uniform sampler2D uni_Texture;
uniform vec3 uni_LightColor;

out vec4 out_Color;

#include "haze.glsl"

const vec3 dusk_vault = vec3(0.70, 0.64, 0.86);

void main() {
    vec3 sky = texture(uni_Texture, ex_TexCoords).rgb;
    float dusk = dusk_of(uni_LightColor);
    // The same for every pixel: by day the sky costs no more than its image.
    if (dusk > 0.0) {
        float elevation = normalize(ex_Direction).y;
        float horizon = exp(-max(elevation, 0.0) * 4.5);
        vec3 vault = sky * mix(vec3(1.0), dusk_vault, dusk);
        sky = mix(vault, haze_of(uni_LightColor), horizon * dusk * 0.85);
    }
    out_Color = vec4(sky, 1.0);
}
