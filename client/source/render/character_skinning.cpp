/*
 * Skins a mesh on the CPU in three stages. Source vertices are first reduced to distinct ones with
 * packed bone lists, then posed into a buffer the caller owns, and last the triangles that face
 * the eye are appended to an index list. Posing keeps the vertex order, so the mesh's indices
 * address the posed buffer directly. The face test reads posed positions, so posing has to come
 * first.
 */
#include "client/render/character_skinning.hpp"

#include "no/skeletal_animator.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

skinned_mesh make_skinned_mesh(const no::model_data<no::animated_mesh_vertex>& data, const std::vector<uint16_t>& indices) {
    skinned_mesh mesh;
    // Keys are views of the raw bytes in data.vertices, so that vector must stay unchanged while
    // the map lives. Vertices merge only when they match bit for bit: 0.0 and -0.0 stay apart.
    std::unordered_map<std::string_view, uint16_t> merged;
    const auto add = [&](std::size_t index) {
        if (index >= data.vertices.size()) {
            return;
        }
        const auto& source = data.vertices[index];
        const std::string_view record{ reinterpret_cast<const char*>(&source), sizeof(source) };
        // The new number is the vertex count before the push below. Source indices 7, 9, 7 with
        // different records at 7 and 9 give mesh indices 0, 1, 0 and two vertices.
        const auto [found, added] = merged.try_emplace(record, static_cast<uint16_t>(mesh.vertices.size()));
        mesh.indices.push_back(found->second);
        if (!added) {
            return;
        }
        skinned_mesh::vertex vertex;
        vertex.position = { source.position.x, source.position.y, source.position.z };
        vertex.normal = { source.normal.x, source.normal.y, source.normal.z };
        vertex.tex_coords = source.tex_coords;
        const float weights[6]{ source.weights.x, source.weights.y, source.weights.z, source.weights.w,
                                source.weights2.x, source.weights2.y };
        const int bones[6]{ source.bones.x, source.bones.y, source.bones.z, source.bones.w, source.bones2.x, source.bones2.y };
        for (int i{ 0 }; i < 6; i++) {
            // The total sums all six weights, including those the test below drops, because posing
            // uses it to tell an unweighted vertex from a weighted one.
            vertex.total += weights[i];
            // A bone without weight adds nothing; one outside the bone array has no matrix.
            if (weights[i] != 0.0f && bones[i] >= 0 && bones[i] < no::max_animated_bones) {
                vertex.bones[vertex.bone_count] = bones[i];
                vertex.weights[vertex.bone_count] = weights[i];
                vertex.bone_count++;
            }
        }
        mesh.vertices.push_back(vertex);
    };
    if (indices.empty()) {
        for (std::size_t i{ 0 }; i < data.vertices.size() && i < 65536; i++) {
            add(i);
        }
    } else {
        for (const uint16_t index : indices) {
            add(index);
        }
    }
    return mesh;
}

namespace {

// The top three rows of an affine matrix, row by row: what placing a point or a normal reads.
struct affine_rows {
    float m[12];
};

affine_rows rows_of(const glm::mat4& matrix) {
    affine_rows rows;
    for (int row{ 0 }; row < 3; row++) {
        for (int column{ 0 }; column < 4; column++) {
            // glm matrices are indexed column first, so this swaps the two to lay the values out
            // by row.
            rows.m[row * 4 + column] = matrix[column][row];
        }
    }
    return rows;
}

}

// Writes one vertex to out for each mesh vertex, so out needs room for mesh.vertices.size()
// entries. Bones from bone_count upward get the placement alone, which keeps a vertex bound to a
// bone without a matrix in its rest pose. The count is clamped, so a negative one poses the whole
// mesh at rest.
void pose_skinned_mesh(const skinned_mesh& mesh, const glm::mat4& placement, const glm::mat4* bones, int bone_count,
                       no::static_object_vertex* out) {
    std::array<affine_rows, no::max_animated_bones> placed;
    const int posed{ std::min(std::max(bone_count, 0), no::max_animated_bones) };
    for (int bone{ 0 }; bone < posed; bone++) {
        placed[bone] = rows_of(placement * bones[bone]);
    }
    const affine_rows at_rest{ rows_of(placement) };
    for (int bone{ posed }; bone < no::max_animated_bones; bone++) {
        placed[bone] = at_rest;
    }
    for (const auto& vertex : mesh.vertices) {
        const float px{ vertex.position.x };
        const float py{ vertex.position.y };
        const float pz{ vertex.position.z };
        const float nx{ vertex.normal.x };
        const float ny{ vertex.normal.y };
        const float nz{ vertex.normal.z };
        float position[3]{ 0.0f, 0.0f, 0.0f };
        float normal[3]{ 0.0f, 0.0f, 0.0f };
        const auto add = [&](const affine_rows& rows, float weight) {
            const float* m{ rows.m };
            for (int row{ 0 }; row < 3; row++, m += 4) {
                // The weighted sum is not divided by the total: weights 0.5 and 0.25 scale the
                // result to 0.75. The normal skips m[3], since translation must not turn a
                // direction, and it leaves here without being normalized.
                position[row] += weight * (m[0] * px + m[1] * py + m[2] * pz + m[3]);
                normal[row] += weight * (m[0] * nx + m[1] * ny + m[2] * nz);
            }
        };
        if (vertex.total < 0.001f) {
            add(at_rest, 1.0f);
        } else {
            for (int i{ 0 }; i < vertex.bone_count; i++) {
                add(placed[vertex.bones[i]], vertex.weights[i]);
            }
        }
        *out++ = { { position[0], position[1], position[2] }, { normal[0], normal[1], normal[2] }, vertex.tex_coords };
    }
}

// The eye must be in the same space as the posed positions. For a (0,0,0), b (1,0,0), c (0,1,0)
// the cross product is (0,0,1), so an eye at z 5 keeps the triangle and one at z -5 drops it.
// Triangles without area give 0 and are dropped too. Returns the number of triangles kept, not
// indices.
int append_front_faces(const skinned_mesh& mesh, const no::static_object_vertex* posed, const glm::vec3& eye,
                       std::size_t base, std::vector<uint16_t>& indices) {
    int kept{ 0 };
    for (std::size_t i{ 0 }; i + 2 < mesh.indices.size(); i += 3) {
        const auto& a = posed[mesh.indices[i]].position;
        const auto& b = posed[mesh.indices[i + 1]].position;
        const auto& c = posed[mesh.indices[i + 2]].position;
        const glm::vec3 ab{ b.x - a.x, b.y - a.y, b.z - a.z };
        const glm::vec3 ac{ c.x - a.x, c.y - a.y, c.z - a.z };
        const glm::vec3 to_eye{ eye.x - a.x, eye.y - a.y, eye.z - a.z };
        if (glm::dot(glm::cross(ab, ac), to_eye) <= 0.0f) {
            continue;
        }
        for (std::size_t corner{ 0 }; corner < 3; corner++) {
            // base is where this mesh's posed vertices start in a shared vertex list; base plus
            // the index has to fit in 16 bits.
            indices.push_back(static_cast<uint16_t>(base + mesh.indices[i + corner]));
        }
        kept++;
    }
    return kept;
}
