#pragma once

// world_pick: the pick pass's encoding. A pick-pass pixel has red = window-local tile x + 1, green =
// window-local tile z + 1, blue 0; (0, 0, 0) where nothing is. The pass itself is world_renderer's
// pick() (client/source/render/world_pick.cpp): it clears to black and draws the terrain's pick
// meshes and a box per pickable object in their pick colours, without blending or multisampling.

#include "no/model_data.hpp"
#include "no/vector.hpp"

#include <optional>

// The world tile of a pick value read back from the pick pass, given the window origin (the world
// tile of slot 0); nothing for (0, 0, 0) or a value that names no window tile.
std::optional<no::vector2<int>> pick_to_tile(no::vector3<int> pixel, no::vector2<int> window_origin);

// The pick colour of an object on world tile `tile` (as given to "uni_Color").
no::vector3<float> pick_color_of(no::vector2<int> tile, no::vector2<int> window_origin);

// The unit box drawn for every pickable object in the pick pass.
no::model_data<no::pick_vertex> pick_box_model_data();
