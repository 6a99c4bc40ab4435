#pragma once

// What the model list (game_models.cpp) takes from the two files that describe the models: people
// and their gear (game_models_characters.cpp) and the world's static objects
// (game_models_objects.cpp). Internal to the content pipeline's modelling library.

#include "modelling.hpp"

#include "no/model_data.hpp"

#include <string>
#include <vector>

namespace game_models {

// ---- people and their gear -------------------------------------------------------------------------

// Proportions of a humanoid: everything the skeleton, the mesh and the gait derive from.
struct build {
    float hip_height;   // hips joint above the ground
    float chest_height; // chest joint
    float neck_height;
    float head_size;    // head radius
    float shoulder_width;
    float hip_width;
    float arm_length;   // shoulder to wrist
    float girth;        // torso half depth scale
};

constexpr build human{ 0.95f, 1.28f, 1.50f, 0.135f, 0.22f, 0.10f, 0.56f, 1.0f };
constexpr build goblin_build{ 0.58f, 0.80f, 0.96f, 0.17f, 0.21f, 0.10f, 0.44f, 1.25f };

modelling::skeleton make_skeleton(const build& b);
std::vector<no::model_animation> humanoid_animations(const modelling::skeleton& s, const build& b);
modelling::mesh humanoid_mesh(const modelling::skeleton& s, const build& b, modelling::colour skin, modelling::colour top,
                              modelling::colour legs, modelling::colour feet, bool goblin);
modelling::mesh armour_body_mesh(const modelling::skeleton& s, const build& b);
modelling::mesh armour_legs_mesh(const modelling::skeleton& s);
modelling::mesh boots_mesh(const modelling::skeleton& s);
modelling::mesh sword_mesh();
modelling::mesh axe_mesh();
modelling::mesh spear_mesh();
modelling::mesh fishing_rod_mesh();
modelling::mesh shield_mesh();
modelling::mesh helmet_mesh();
// Where `parent`'s hands and head hold each item in each of its animations.
std::vector<no::attachment_entry> attachments_for(const std::string& parent, const modelling::skeleton& s,
                                                  const std::vector<no::model_animation>& animations, float scale);

// ---- the world's static objects --------------------------------------------------------------------

// Made at `detail`: 1 for the model itself, far_detail for its far version.
modelling::mesh tree_oak(float detail);
modelling::mesh tree_pine(float detail);
modelling::mesh rock(float detail);
modelling::mesh house(float detail);
modelling::mesh well(float detail);
modelling::mesh signpost(float detail);
modelling::mesh fence(float detail);
modelling::mesh stall(float detail);
modelling::mesh tent(float detail);
modelling::mesh campfire(float detail);
modelling::mesh bush(float detail);

}
