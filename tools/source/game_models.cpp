// The game's models as one set: every model by name with the description it is made from (people
// and their gear in game_models_characters.cpp, the world's static objects in
// game_models_objects.cpp), and the attachment table.

#include "game_models.hpp"
#include "game_models_internal.hpp"
#include "modelling.hpp"

#include <string>
#include <utility>

using namespace modelling;
using namespace game_models;

generated_models generate_models() {
    generated_models set;
    const skeleton man{ make_skeleton(human) };
    const auto man_animations = humanoid_animations(man, human);
    set.skinned.push_back(skinned_model(humanoid_mesh(man, human, colour::skin, colour::shirt, colour::trousers, colour::boots, false),
                                        man, man_animations, "character", "character"));
    set.skinned.push_back(skinned_model(armour_body_mesh(man, human), man, man_animations, "armour_body", "armour_body"));
    set.skinned.push_back(skinned_model(armour_legs_mesh(man), man, man_animations, "armour_legs", "armour_legs"));
    set.skinned.push_back(skinned_model(boots_mesh(man), man, man_animations, "boots", "boots"));

    const skeleton small{ make_skeleton(goblin_build) };
    const auto goblin_animations = humanoid_animations(small, goblin_build);
    set.skinned.push_back(skinned_model(humanoid_mesh(small, goblin_build, colour::goblin_skin, colour::goblin_skin,
                                                      colour::goblin_dark, colour::goblin_dark, true),
                                        small, goblin_animations, "goblin", "goblin"));

    const skeleton single{ { { "root", "", { 0.0f, 0.0f, 0.0f } } } };
    const std::pair<const char*, mesh> items[]{
        { "sword", sword_mesh() }, { "shield", shield_mesh() }, { "axe", axe_mesh() },
        { "spear", spear_mesh() }, { "fishing_rod", fishing_rod_mesh() }, { "helmet", helmet_mesh() },
    };
    for (const auto& [name, item] : items) {
        set.skinned.push_back(skinned_model(item, single, { hold_still("default") }, name, name));
    }

    // Round objects also in a far version with fewer sides, segments and rings, "NAME_far", drawn
    // well inside the haze where their facets cover a few pixels each.
    const std::pair<const char*, mesh (*)(float)> objects[]{
        { "tree_oak", tree_oak }, { "tree_pine", tree_pine }, { "rock", rock },         { "house", house },
        { "well", well },         { "signpost", signpost },   { "fence", fence },       { "stall", stall },
        { "tent", tent },         { "campfire", campfire },   { "bush", bush },
    };
    for (const auto& [name, object] : objects) {
        set.statics.push_back(static_model(object(1.0f), name, name));
        auto far = static_model(object(far_detail), std::string{ name } + far_model_suffix, name);
        if (far.indices.size() < set.statics.back().indices.size()) {
            set.statics.push_back(std::move(far));
        }
    }

    set.attachments = attachments_for("character", man, man_animations, 1.0f);
    const auto goblin_table = attachments_for("goblin", small, goblin_animations, 0.8f);
    set.attachments.insert(set.attachments.end(), goblin_table.begin(), goblin_table.end());
    return set;
}
