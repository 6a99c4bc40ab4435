#pragma once

// character_skinning: skinned meshes posed on the processor. A character's vertices are placed in
// the world by its bones and its placement here, once per frame, and every character of a model
// then draws in one call with the light of "shaders/animatediffuse_placed" (the light of
// "shaders/animatediffuse", without the bones). A software rasteriser shades vertices far slower
// than this loop places them, and a draw per character costs more than its vertices.
//
// No GL here: tests check the placed vertices against the blended-matrix skinning directly.

#include "no/model_data.hpp"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

// A skinned mesh as the posing loop reads it: identical vertex records merged, and per vertex only
// the bones that carry weight.
struct skinned_mesh {
    struct vertex {
        glm::vec3 position{ 0.0f };
        glm::vec3 normal{ 0.0f };
        no::vector2<float> tex_coords;
        // The weights' sum; below 0.001 the vertex follows the placement alone.
        float total{ 0.0f };
        int bone_count{ 0 };
        std::array<int, 6> bones{};
        std::array<float, 6> weights{};
    };
    std::vector<vertex> vertices;
    std::vector<uint16_t> indices;
};

// The triangles of `indices` (all of data's vertices in order when empty) over merged vertices.
skinned_mesh make_skinned_mesh(const no::model_data<no::animated_mesh_vertex>& data, const std::vector<uint16_t>& indices);

// Writes the mesh's vertices in the pose: each position the weighted sum of its bones' placements
// of it (bones `bone_count` and above stand at rest, as the identity), then placed by `placement`;
// each normal by the same matrices' rotation and scale, unnormalised. This is what the skinned
// shader computes before its light, for weights that add up to one.
void pose_skinned_mesh(const skinned_mesh& mesh, const glm::mat4& placement, const glm::mat4* bones, int bone_count,
                       no::static_object_vertex* out);

// Appends the mesh's triangles that face `eye` (counter-clockwise seen from it), over its posed
// vertices `posed`, with `base` added to every index: what a renderer that culls back faces keeps.
// Leaving the others out saves the rasteriser their vertices too. Returns the triangles appended.
int append_front_faces(const skinned_mesh& mesh, const no::static_object_vertex* posed, const glm::vec3& eye,
                       std::size_t base, std::vector<uint16_t>& indices);
