#pragma once

// The game's models as the content pipeline makes them: every skinned and static model and the
// attachment table. model_generator writes them into the asset folder; the fuzz seeds use them too.

#include "no/model_data.hpp"

#include <vector>

// A static model's far version is named after it with this suffix, and made at this detail.
constexpr const char* far_model_suffix{ "_far" };
constexpr float far_detail{ 0.6f };

struct generated_models {
    std::vector<no::model_data<no::animated_mesh_vertex>> skinned; // characters, armour, attached items
    std::vector<no::model_data<no::static_object_vertex>> statics;  // world objects
    std::vector<no::attachment_entry> attachments;
};

generated_models generate_models();
