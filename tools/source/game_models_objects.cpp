// The world's static objects, described in the modelling vocabulary: trees, rocks, bushes, houses,
// the well, signposts, fences, the market stall, tents and campfires. Each is made at the detail it
// is given, so that a round object's far version has fewer sides, segments and rings.

#include "game_models_internal.hpp"
#include "modelling.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using namespace modelling;

namespace game_models {

// Models stand on y = 0 around the origin; one unit is one tile.
mesh tree_oak(float detail) {
    mesh m;
    m.detail = detail;
    // Paint is state on the mesh: a shape takes the colour set before it, so the order of these
    // assignments and calls matters throughout.
    m.paint = colour::bark;
    // The trunk stands in the ground and ends in the crown; the branches run from it into the crown.
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 1.7f, 0.0f }, 0.2f, 0.12f, 7, caps::none);
    // Both branches start on the trunk's axis and end inside a side clump. This one stops at
    // (0.45, 1.9, 0.15), close to the clump centred on (0.55, 1.95, 0.25), so its open end stays
    // hidden.
    m.cylinder({ 0.0f, 1.2f, 0.0f }, { 0.45f, 1.9f, 0.15f }, 0.08f, 0.05f, 5, caps::none);
    m.cylinder({ 0.0f, 1.3f, 0.0f }, { -0.4f, 2.0f, -0.2f }, 0.08f, 0.05f, 5, caps::none);
    // The leaves are a mesh of their own so that the jitter roughens them alone. Jittering after
    // the append would also bend the trunk and branches.
    mesh leaves;
    leaves.detail = detail;
    leaves.paint = colour::leaf;
    leaves.sphere({ 0.0f, 2.25f, 0.0f }, { 0.95f, 0.75f, 0.9f }, 4, 8);
    leaves.paint = colour::leaf_dark;
    leaves.sphere({ 0.55f, 1.95f, 0.25f }, { 0.55f, 0.45f, 0.55f }, 4, 7);
    leaves.sphere({ -0.5f, 2.0f, -0.3f }, { 0.6f, 0.5f, 0.6f }, 4, 7);
    leaves.paint = colour::leaf;
    leaves.sphere({ 0.1f, 2.8f, -0.1f }, { 0.55f, 0.45f, 0.55f }, 4, 7);
    leaves.jitter(0.06f, 1);
    m.append(leaves);
    return m;
}

// A stack of cones on a short trunk. Each tier starts below the tip of the one before it, such as
// 1.25 against 1.75, so no gap shows between them; moving a tier means keeping that overlap.
mesh tree_pine(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::bark;
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.9f, 0.0f }, 0.14f, 0.1f, 6, caps::none); // into the lowest tier
    const struct {
        float low, high, radius;
        colour paint;
    } tiers[]{ { 0.55f, 1.75f, 0.8f, colour::pine_dark }, { 1.25f, 2.45f, 0.62f, colour::pine },
               { 1.9f, 3.2f, 0.44f, colour::pine_dark }, { 2.6f, 3.6f, 0.25f, colour::pine } };
    for (const auto& tier : tiers) {
        m.paint = tier.paint;
        m.cylinder({ 0.0f, tier.low, 0.0f }, { 0.0f, tier.high, 0.0f }, tier.radius, 0.0f, 8);
    }
    return m;
}

// Both stones reach below the ground, the large one from 0.18 - 0.36 = -0.18, so their uneven
// undersides stay buried. The jitter comes last and roughens the two together.
mesh rock(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::stone;
    m.sphere({ 0.0f, 0.18f, 0.0f }, { 0.48f, 0.36f, 0.42f }, 4, 7);
    m.paint = colour::stone_dark;
    m.sphere({ 0.32f, 0.08f, 0.22f }, { 0.2f, 0.15f, 0.18f }, 3, 6);
    m.jitter(0.07f, 7);
    return m;
}

mesh house(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::stone_dark;
    m.box({ 0.0f, 0.08f, 0.0f }, { 2.7f, 0.16f, 2.3f });
    m.paint = colour::plaster;
    // Boxes take a centre and full sizes, so the walls run from 0.15 to 1.65: they start just
    // inside the plinth, whose top is 0.16, and end where the roof begins.
    m.box({ 0.0f, 0.9f, 0.0f }, { 2.5f, 1.5f, 2.1f });
    m.paint = colour::wood_dark; // timber frame
    for (const float x : { -1.25f, 1.25f }) {
        for (const float z : { -1.05f, 1.05f }) {
            m.box({ x, 0.9f, z }, { 0.1f, 1.5f, 0.1f });
        }
    }
    m.box({ 0.0f, 1.62f, 1.06f }, { 2.6f, 0.1f, 0.06f });
    m.box({ 0.0f, 1.62f, -1.06f }, { 2.6f, 0.1f, 0.06f });
    m.paint = colour::roof;
    // The ridge runs along x. At 2.9 by 2.6 over walls of 2.5 by 2.1, the eaves overhang by 0.2 at
    // the ends and 0.25 at front and back.
    m.prism({ 0.0f, 1.65f, 0.0f }, 2.9f, 2.6f, 1.15f);
    m.paint = colour::door;
    // The door and windows are thin boxes set across the wall's surface. The door spans z 1.035 to
    // 1.085 with the wall at 1.05, so it stands proud and does not share a plane with it.
    m.box({ 0.3f, 0.6f, 1.06f }, { 0.5f, 0.9f, 0.05f });
    m.paint = colour::window;
    m.box({ -0.65f, 1.0f, 1.06f }, { 0.45f, 0.4f, 0.04f });
    m.box({ 1.26f, 1.0f, 0.0f }, { 0.04f, 0.4f, 0.5f });
    m.box({ -1.26f, 1.0f, 0.3f }, { 0.04f, 0.4f, 0.5f });
    m.paint = colour::stone;
    // The chimney starts at 2.0, inside the roof, and rises to 2.9, just over the ridge at 1.65 +
    // 1.15 = 2.8.
    m.box({ -0.8f, 2.45f, -0.4f }, { 0.3f, 0.9f, 0.3f });
    return m;
}

mesh well(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::stone;
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.65f, 0.0f }, 0.55f, 0.55f, 10);
    m.paint = colour::water;
    // The water's top at 0.66 lies 0.01 above the wall's top at 0.65. At equal heights the two
    // surfaces would coincide and flicker.
    m.cylinder({ 0.0f, 0.6f, 0.0f }, { 0.0f, 0.66f, 0.0f }, 0.44f, 0.44f, 10, caps::end); // sunk in the wall
    m.paint = colour::wood_dark;
    for (const float x : { -0.5f, 0.5f }) {
        // The posts span 0.3 to 1.7, so their lower ends are hidden in the wall and their upper
        // ends in the roof.
        m.box({ x, 1.0f, 0.0f }, { 0.08f, 1.4f, 0.08f });
    }
    m.paint = colour::wood;
    m.cylinder({ -0.55f, 1.35f, 0.0f }, { 0.55f, 1.35f, 0.0f }, 0.04f, 0.04f, 6);
    m.paint = colour::roof_dark;
    m.prism({ 0.0f, 1.65f, 0.0f }, 1.4f, 1.2f, 0.45f);
    m.paint = colour::wood;
    // The bucket's top is 0.91 + 0.18 = 1.09, where the rope starts; the rope ends on the axis of
    // the crossbar at 1.35. Move the three together.
    m.box({ 0.0f, 1.0f, 0.0f }, { 0.16f, 0.18f, 0.16f });
    m.paint = colour::string;
    m.cylinder({ 0.0f, 1.09f, 0.0f }, { 0.0f, 1.35f, 0.0f }, 0.01f, 0.01f, 3);
    return m;
}

mesh signpost(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::wood_dark;
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 1.6f, 0.0f }, 0.06f, 0.05f, 6);
    m.paint = colour::wood;
    // East (+x) and south-west boards, each with a pointed end.
    // The points have a face on each side of the board: back faces are not drawn.
    const auto board = [&m](float height) {
        m.box({ 0.35f, height, 0.07f }, { 0.6f, 0.17f, 0.04f });
        m.triangle({ 0.65f, height - 0.085f, 0.09f }, { 0.78f, height, 0.09f }, { 0.65f, height + 0.085f, 0.09f });
        m.triangle({ 0.65f, height + 0.085f, 0.05f }, { 0.78f, height, 0.05f }, { 0.65f, height - 0.085f, 0.05f });
    };
    board(1.35f);
    // The lambda holds the mesh by reference, so the second board is built under this turn while
    // the first keeps its place. Turning +x by -135 degrees about y gives about (-0.71, 0, 0.71).
    m.placement = glm::rotate(glm::mat4{ 1.0f }, glm::radians(-135.0f), glm::vec3{ 0.0f, 1.0f, 0.0f });
    board(1.08f);
    return m;
}

// One tile long along x.
mesh fence(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::wood_dark;
    // Posts stand at 0.45, not 0.5, so they stay inside the tile and do not coincide with those of
    // a neighbour. The rails run the full 1.0 and meet the next tile's rails at the edge.
    for (const float x : { -0.45f, 0.45f }) {
        m.box({ x, 0.4f, 0.0f }, { 0.09f, 0.8f, 0.09f });
        m.cylinder({ x, 0.8f, 0.0f }, { x, 0.88f, 0.0f }, 0.06f, 0.0f, 4);
    }
    m.paint = colour::wood;
    m.box({ 0.0f, 0.35f, 0.0f }, { 1.0f, 0.07f, 0.04f });
    m.box({ 0.0f, 0.65f, 0.0f }, { 1.0f, 0.07f, 0.04f });
    return m;
}

mesh stall(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::wood;
    m.box({ 0.0f, 0.78f, 0.1f }, { 1.7f, 0.08f, 0.8f });
    m.paint = colour::wood_dark;
    m.box({ 0.0f, 0.4f, 0.45f }, { 1.6f, 0.7f, 0.04f });
    for (const float x : { -0.8f, 0.8f }) {
        for (const float z : { -0.3f, 0.5f }) {
            m.box({ x, 0.95f, z }, { 0.07f, 1.9f, 0.07f });
        }
    }
    // Striped awning, sloping to the front.
    m.placement = glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, 1.93f, 0.18f }) *
                  glm::rotate(glm::mat4{ 1.0f }, glm::radians(12.0f), glm::vec3{ 1.0f, 0.0f, 0.0f });
    for (int stripe{ 0 }; stripe < 6; stripe++) {
        m.paint = stripe % 2 == 0 ? colour::cloth_red : colour::cloth_white;
        // Stripe centres go from -0.75 to 0.75 in steps of 0.3, the stripe width, so the six touch
        // without overlapping and cover x from -0.9 to 0.9.
        m.box({ -0.75f + 0.3f * static_cast<float>(stripe), 0.0f, 0.0f }, { 0.3f, 0.03f, 1.2f });
    }
    // Back to the identity, or the goods would be tilted and lifted with the awning.
    m.placement = glm::mat4{ 1.0f };
    m.paint = colour::straw; // loaves
    // The counter's top is 0.78 + 0.04 = 0.82. Loaves reach down to 0.81 and fish to 0.82, so both
    // rest on it.
    for (const float x : { -0.55f, -0.3f, -0.05f }) {
        m.sphere({ x, 0.88f, 0.2f }, { 0.11f, 0.07f, 0.08f }, 3, 6);
    }
    m.paint = colour::iron; // fish
    for (const float x : { 0.3f, 0.55f }) {
        m.sphere({ x, 0.86f, 0.15f }, { 0.14f, 0.04f, 0.05f }, 3, 6);
    }
    return m;
}

mesh tent(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::cloth_green;
    // A prism's ridge runs along x; the quarter turn lays it along z, so that a gable faces +z,
    // where the opening goes.
    m.placement = glm::rotate(glm::mat4{ 1.0f }, glm::radians(90.0f), glm::vec3{ 0.0f, 1.0f, 0.0f });
    m.prism({ 0.0f, 0.0f, 0.0f }, 2.0f, 1.8f, 1.4f);
    m.placement = glm::mat4{ 1.0f };
    m.paint = colour::ash; // the opening
    // The gable is at z = 1.0, half the prism's length; the extra 0.01 keeps the opening in front
    // of the cloth.
    m.triangle({ -0.35f, 0.0f, 1.01f }, { 0.35f, 0.0f, 1.01f }, { 0.0f, 0.9f, 1.01f });
    m.paint = colour::wood_dark;
    m.cylinder({ 0.0f, 1.35f, 1.0f }, { 0.0f, 1.65f, 1.15f }, 0.03f, 0.02f, 4);
    m.cylinder({ 0.0f, 1.35f, -1.0f }, { 0.0f, 1.65f, -1.15f }, 0.03f, 0.02f, 4);
    m.paint = colour::bark; // a peg in the ground before the opening
    m.box({ 0.0f, 0.06f, 1.2f }, { 0.04f, 0.12f, 0.04f });
    return m;
}

mesh campfire(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::stone;
    for (int i{ 0 }; i < 8; i++) {
        const float angle{ glm::radians(45.0f * static_cast<float>(i)) };
        m.sphere({ 0.42f * std::cos(angle), 0.06f, 0.42f * std::sin(angle) }, { 0.1f, 0.08f, 0.09f }, 3, 5);
    }
    // Called while the mesh holds just the ring of stones, so the ash, logs and flames added below
    // keep their exact shapes.
    m.jitter(0.02f, 3);
    m.paint = colour::ash;
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.02f, 0.0f }, 0.33f, 0.33f, 8);
    m.paint = colour::wood_dark;
    for (int i{ 0 }; i < 3; i++) {
        const float angle{ glm::radians(60.0f * static_cast<float>(i)) };
        // Half a log: each log crosses the centre from -along to +along, so three logs 60 degrees
        // apart give six evenly spaced ends. The low end's axis at 0.07 less the radius 0.05 rests
        // on the ash at 0.02.
        const glm::vec3 along{ 0.3f * std::cos(angle), 0.0f, 0.3f * std::sin(angle) };
        m.cylinder(glm::vec3{ 0.0f, 0.07f, 0.0f } - along, glm::vec3{ 0.0f, 0.12f, 0.0f } + along, 0.05f, 0.05f, 5);
    }
    // The flames rise from the logs: their bases face the ash.
    m.paint = colour::fire;
    m.cylinder({ 0.0f, 0.08f, 0.0f }, { 0.0f, 0.65f, 0.0f }, 0.2f, 0.0f, 6, caps::none);
    m.cylinder({ 0.1f, 0.08f, 0.05f }, { 0.14f, 0.45f, 0.08f }, 0.12f, 0.0f, 5, caps::none);
    m.cylinder({ -0.1f, 0.08f, -0.04f }, { -0.12f, 0.5f, -0.06f }, 0.12f, 0.0f, 5, caps::none);
    m.paint = colour::fire_core;
    m.cylinder({ 0.0f, 0.08f, 0.0f }, { 0.0f, 0.4f, 0.0f }, 0.1f, 0.0f, 5, caps::none);
    return m;
}

// A dark core with two lighter clumps pushed out to opposite sides. The core reaches down to
// -0.05, which roots the bush in the ground even after the jitter shifts its surface.
mesh bush(float detail) {
    mesh m;
    m.detail = detail;
    m.paint = colour::leaf_dark;
    m.sphere({ 0.0f, 0.3f, 0.0f }, { 0.45f, 0.35f, 0.42f }, 4, 7);
    m.paint = colour::leaf;
    m.sphere({ 0.25f, 0.25f, 0.15f }, { 0.3f, 0.25f, 0.3f }, 3, 6);
    m.sphere({ -0.22f, 0.28f, -0.12f }, { 0.3f, 0.27f, 0.3f }, 3, 6);
    m.jitter(0.05f, 11);
    return m;
}

}
