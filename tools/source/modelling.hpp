#pragma once

// The content pipeline's modelling vocabulary: low-poly, flat-shaded meshes built from boxes,
// cylinders, cones and spheres, limbs that bend along their bones, skeletons of named joints and
// keyframed poses. Colours come from one palette texture: every face samples a small patch inside
// its colour's swatch, so the texture's grain shows without any seams.
//
// Coordinates: Y up, models face +Z, a character's right hand side is -X. One unit is one tile.

#include "no/model_data.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace no {
class surface;
}

namespace modelling {

// ---- palette ---------------------------------------------------------------------------------------

// Palette colours; each has a swatch of the texture.
enum class colour {
    skin, skin_shadow, hair, shirt, shirt_dark, trousers, boots, belt, eye, goblin_skin, goblin_dark,
    goblin_cloth, leather, leather_dark, bronze, iron, iron_dark, wood, wood_dark, bark, leaf, leaf_dark,
    pine, pine_dark, stone, stone_dark, plaster, roof, roof_dark, door, window, water, straw, cloth_red,
    cloth_white, cloth_green, fire, fire_core, ash, string, gold, count
};

// The palette texture: 16 x 16 swatches of 8 x 8 pixels, with a little deterministic grain.
constexpr int palette_swatch_pixels{ 8 };
constexpr int palette_swatches_per_row{ 16 };
no::surface palette_image();

// ---- meshes ----------------------------------------------------------------------------------------

// The marks the character renderer cuts its mesh variants by: legs pure red, body pure blue.
enum class region { other, legs, body };

struct mesh_vertex {
    glm::vec3 position{ 0.0f };
    glm::vec3 normal{ 0.0f };
    glm::vec2 uv{ 0.0f };
    region mark{ region::other };
    int bones[2]{ 0, 0 };
    float weights[2]{ 1.0f, 0.0f };
};

// Which ends of a cylinder or limb get a cap. An end that sits inside another part or under the
// ground is never seen: leaving its cap out saves the rasteriser its triangles.
enum class caps { both, start, end, none };

// A triangle soup: three vertices per face, each face with its own normal (flat shading). Parts are
// added with the current colour, bone, region, placement and detail.
class mesh {
public:
    colour paint{ colour::skin };
    int bone{ 0 };
    region mark{ region::other };
    glm::mat4 placement{ 1.0f }; // applied to every position added
    // How finely round parts are divided: 1 gives every side, segment and ring asked for; less
    // gives that share of them (never fewer than keep the part's outline round enough to read from
    // afar). The far versions of the static objects are their models made with less detail.
    float detail{ 1.0f };

    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c);
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d);
    // Axis-aligned in the placement's frame.
    void box(glm::vec3 center, glm::vec3 size);
    // From a to b with radii at both ends; radius_b 0 makes a cone. Capped as `ends` says (the
    // start is at a).
    void cylinder(glm::vec3 a, glm::vec3 b, float radius_a, float radius_b, int sides, caps ends = caps::both);
    // An ellipsoid with radii per axis: rings from pole to pole, segments around.
    void sphere(glm::vec3 center, glm::vec3 radii, int rings, int segments);
    // A tapered segment along a bone: the ring at `a` is shared half with `parent_bone`, so the joint
    // bends smoothly when the bones turn apart.
    void limb(glm::vec3 a, glm::vec3 b, float radius_a, float radius_b, int sides, int parent_bone, caps ends = caps::both);
    // A ridge roof or tent: a triangular prism along x, base width along z, peak height.
    void prism(glm::vec3 center, float length, float width, float height);

    void append(const mesh& other);
    const std::vector<mesh_vertex>& vertices() const;
    std::vector<mesh_vertex>& vertices();

    // Skews the mesh deterministically by up to `amount` per axis (rocks, bushes).
    void jitter(float amount, unsigned seed);

private:
    // How one corner of a face is skinned: `weight` on `bone`, the rest on `other`.
    struct skin {
        int bone{ 0 };
        int other{ 0 };
        float weight{ 1.0f };
    };

    void face(glm::vec3 a, glm::vec3 b, glm::vec3 c, skin sa, skin sb, skin sc);
    // `count` divisions at this mesh's detail, at least `least` (and never more than asked).
    int divisions(int count, int least) const;
    std::vector<mesh_vertex> soup;
};

// ---- skeletons and animation -----------------------------------------------------------------------

struct joint {
    std::string name;
    std::string parent; // empty for the root
    glm::vec3 position{ 0.0f }; // bind pose, model space
};

// Nodes in the order given (the root first), node i drives bone i; offsets are inverse bind poses.
class skeleton {
public:
    explicit skeleton(std::vector<joint> joints);

    int index(const std::string& name) const; // asserts the joint exists
    glm::vec3 position(const std::string& name) const;
    const std::vector<joint>& joints() const;

    std::vector<no::model_node> nodes() const;
    std::vector<glm::mat4> bone_offsets() const;
    std::vector<std::string> bone_names() const;

private:
    std::vector<joint> list;
};

// A pose: joint rotations as Euler angles in degrees (x pitch, y yaw, z roll, applied as glm's
// quaternion from Euler angles), plus a move of the hips.
struct pose {
    std::map<std::string, glm::vec3> turns;
    glm::vec3 hips_offset{ 0.0f };

    pose& turn(const std::string& joint, glm::vec3 degrees);
    // Adds the other pose's turns (overriding same joints) and its hips offset.
    pose& apply(const pose& other);
};

struct keyframe {
    float time{ 0.0f }; // ticks
    pose at;
};

// Every node gets a channel: its bind translation (the hips with the pose's offset) and a rotation
// key per keyframe. A looping animation should end with the pose it starts with.
no::model_animation make_animation(const skeleton& skeleton, const std::string& name, float ticks_per_second,
                                   float duration, const std::vector<keyframe>& keys);

// One node, one bone, and an animation "default" that holds it still: attached items.
no::model_animation hold_still(const std::string& name);

// ---- output ---------------------------------------------------------------------------------------

no::model_data<no::animated_mesh_vertex> skinned_model(const mesh& mesh, const skeleton& skeleton,
                                                        std::vector<no::model_animation> animations,
                                                        const std::string& name, const std::string& texture);
// Static objects stand on y = 0: their faces on the ground or below it that face down are left out.
no::model_data<no::static_object_vertex> static_model(const mesh& full, const std::string& name, const std::string& texture);

}
