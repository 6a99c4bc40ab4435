// The light of the lit meshes, worked out per vertex (the ground's vertices are one tile apart, as
// fine as the light changes): a sky-and-ground ambient, a low sun so that slopes read, and the
// point light over the player fading with distance. Shared by #include after haze.glsl; it
// declares no stage inputs, outputs or uniforms: the light comes as arguments.
const vec3 sun_direction = vec3(0.42, 0.78, 0.46);

// How a kind of mesh takes the light: its ambient from straight below to straight above, and the
// shares of the sun and of the point light.
struct mesh_lighting {
    vec3 ground_ambient;
    vec3 sky_ambient;
    float sun;
    float point;
};

// The ground, static models and tile highlights.
const mesh_lighting static_lighting = mesh_lighting(vec3(0.30, 0.28, 0.24), vec3(0.44, 0.47, 0.53), 0.62, 0.32);
// People: a brighter ambient and a touch more of the point light, so that they stand out from
// the ground.
const mesh_lighting character_lighting = mesh_lighting(vec3(0.32, 0.30, 0.27), vec3(0.46, 0.49, 0.55), 0.58, 0.4);

// The light at a world position with a normal of any length. Flat quads (tile highlights) carry
// no normal: they take the light as if facing up.
vec3 light_at(vec3 position, vec3 normal, vec3 light_position, vec3 light_color, mesh_lighting kind) {
    float length_squared = dot(normal, normal);
    normal = length_squared > 0.0001 ? normal * inversesqrt(length_squared) : vec3(0.0, 1.0, 0.0);
    vec3 ambient = mix(kind.ground_ambient, kind.sky_ambient, normal.y * 0.5 + 0.5);
    float sun = max(dot(normal, normalize(sun_direction)), 0.0);
    vec3 to_light = light_position - position;
    float distance_to_light = length(to_light);
    float point = max(dot(normal, to_light / max(distance_to_light, 0.001)), 0.0);
    float falloff = clamp(1.35 - distance_to_light / 70.0, 0.0, 1.0);
    return ambient + light_color * (kind.sun * sun + kind.point * point * falloff);
}

// The light as the fragment stage takes it at a depth (clip-space w): rgb the light faded by the
// haze, a the haze's share.
vec4 hazed_light(vec3 light, float depth) {
    float fog = fog_at(depth);
    return vec4(light * (1.0 - fog), fog);
}
