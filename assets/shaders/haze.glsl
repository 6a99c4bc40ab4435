// The haze toward the sky's horizon, for both stages: how much of it lies over a point at a given
// depth, and its colour under the light. Shared by #include after the #version line; it declares
// no stage inputs, outputs or uniforms.
const vec3 fog_color = vec3(0.72, 0.80, 0.86);
const float fog_near = 34.0;
const float fog_far = 78.0;
const vec3 dusk_glow = vec3(0.98, 0.60, 0.42);

// 0 under a white light, 1 under the low sun's orange (red well above blue).
float dusk_of(vec3 light) {
    return clamp((light.r - light.b) * 2.0, 0.0, 1.0);
}

// The haze's colour under a light: the sky's horizon, warming toward dusk as the sky does. It
// takes only a little of the light's colour: the sky behind it keeps its own.
vec3 haze_of(vec3 light) {
    return mix(fog_color * mix(vec3(1.0), light, 0.3), dusk_glow, dusk_of(light) * 0.55);
}

// The haze's share at a depth (clip-space w): none up close, all of it far away.
float fog_at(float depth) {
    return clamp((depth - fog_near) / (fog_far - fog_near), 0.0, 1.0);
}
