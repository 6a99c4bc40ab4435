// People and their gear, described in the modelling vocabulary: the humanoid skeleton and its
// animations, the character's and the goblin's bodies, armour, the items they hold and the
// attachment table that puts those items in their hands.
//
// Sections: skeletons; animations; characters; armour; attached items; attachment table.

#include "game_models_internal.hpp"
#include "modelling.hpp"

#include "no/model_data.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace modelling;

namespace game_models {

// ---- skeletons -------------------------------------------------------------------------------------

skeleton make_skeleton(const build& b) {
    // The spine joint sits 40% of the way from hips to chest: hips at 1.0 and chest at 1.5 put it
    // at 1.2.
    const float spine{ b.hip_height + (b.chest_height - b.hip_height) * 0.4f };
    const float shoulder_y{ b.neck_height - 0.05f };
    // The arms hang straight down in the bind pose. With the shoulder at 1.4 and an arm length of
    // 0.6 the wrist is at 0.8 and the elbow, half way, at 1.1. The animations' arm turns all start
    // from this hanging position.
    const float wrist_y{ shoulder_y - b.arm_length };
    const float elbow_y{ shoulder_y - b.arm_length * 0.5f };
    const float knee_y{ b.hip_height * 0.52f };
    // Fixed for all builds, unlike the heights above; the foot and boot boxes take their height
    // from it.
    const float ankle_y{ 0.08f };
    // Positions are in model space, not relative to the parent, and each joint comes after its
    // parent. The names are what the animations, the meshes and the attachment table look joints
    // up by, so renaming one means changing all of those.
    std::vector<joint> joints{
        { "root", "", { 0.0f, 0.0f, 0.0f } },
        { "hips", "root", { 0.0f, b.hip_height, 0.0f } },
        { "spine", "hips", { 0.0f, spine, 0.0f } },
        { "chest", "spine", { 0.0f, b.chest_height, 0.0f } },
        { "neck", "chest", { 0.0f, b.neck_height, 0.0f } },
        { "head", "neck", { 0.0f, b.neck_height + 0.08f, 0.0f } },
    };
    // Left is on the +x side and right on the -x side; multiplying by sign mirrors every sideways
    // offset.
    for (const auto& [side, sign] : { std::pair{ std::string{ "l" }, 1.0f }, std::pair{ std::string{ "r" }, -1.0f } }) {
        const float shoulder{ sign * b.shoulder_width };
        joints.push_back({ "shoulder_" + side, "chest", { sign * 0.08f, shoulder_y, 0.0f } });
        joints.push_back({ "upper_arm_" + side, "shoulder_" + side, { shoulder, shoulder_y - 0.01f, 0.0f } });
        // Elbow and wrist stand 0.015 and 0.025 further out than the shoulder, so the arms slope
        // slightly away from the body.
        joints.push_back({ "forearm_" + side, "upper_arm_" + side, { shoulder + sign * 0.015f, elbow_y, 0.0f } });
        joints.push_back({ "hand_" + side, "forearm_" + side, { shoulder + sign * 0.025f, wrist_y, 0.0f } });
        joints.push_back({ "thigh_" + side, "hips", { sign * b.hip_width, b.hip_height - 0.03f, 0.0f } });
        joints.push_back({ "shin_" + side, "thigh_" + side, { sign * b.hip_width, knee_y, 0.0f } });
        joints.push_back({ "foot_" + side, "shin_" + side, { sign * b.hip_width, ankle_y, 0.0f } });
    }
    return skeleton{ joints };
}

// ---- animations ------------------------------------------------------------------------------------

namespace {

// Keyframe times and durations are in these ticks: 60 ticks last two seconds.
constexpr float ticks_per_second{ 30.0f };
// Movement speeds of the rules: tiles per update step, sixty steps a second.
constexpr float walk_speed{ 0.03f * 60.0f };
// Walking comes to 1.8 and running to 3 tiles a second. gait divides by these, so if the rules'
// speeds change without them the feet slide over the ground.
constexpr float run_speed{ 0.05f * 60.0f };

// Forward swings are negative turns about x for limbs that hang down (see modelling.hpp's axes).
pose rest() {
    // A pose that turns no joint and does not move the hips, used where a clip starts from or
    // returns to the plain stance.
    return pose{};
}

// One gait cycle: left foot forward at 0, passing at 1/4, right forward at 1/2, passing at 3/4.
// The thigh swing gives the step length 2 L sin(swing); the duration follows so that the feet move
// over the ground as fast as the character moves: two steps per cycle at `speed` tiles a second.
std::vector<keyframe> gait(const build& b, float swing, float knee, float arm_swing, float elbow, float lean,
                           float bob, float& duration, float speed) {
    // The hip height serves as the leg length. With 1.0 and a swing of 30 degrees a step is 1.0,
    // and at 3 tiles a second the cycle lasts 30 * 2 * 1.0 / 3 = 20 ticks. A shorter build takes
    // shorter steps and so gets a quicker cycle. speed must not be 0.
    const float step{ 2.0f * b.hip_height * std::sin(glm::radians(swing)) };
    duration = ticks_per_second * 2.0f * step / speed;
    // Both feet are on the ground, one leg swung forward and the other back by the same angle.
    // Calling it with the sides exchanged gives the mirrored half of the cycle.
    auto contact = [&](const std::string& front, const std::string& back) {
        pose p;
        p.turn("thigh_" + front, { -swing, 0.0f, 0.0f }).turn("shin_" + front, { 4.0f, 0.0f, 0.0f });
        p.turn("thigh_" + back, { swing, 0.0f, 0.0f }).turn("shin_" + back, { 8.0f, 0.0f, 0.0f });
        p.turn("foot_" + back, { -10.0f, 0.0f, 0.0f });
        // Arms swing against the legs.
        p.turn("upper_arm_" + back, { -arm_swing, 0.0f, 0.0f }).turn("forearm_" + back, { -elbow - 10.0f, 0.0f, 0.0f });
        p.turn("upper_arm_" + front, { arm_swing, 0.0f, 0.0f }).turn("forearm_" + front, { -elbow, 0.0f, 0.0f });
        // Chest and hips twist in opposite directions, 6 against 5 degrees, and both change sign
        // with the leading foot.
        p.turn("spine", { lean, 0.0f, 0.0f }).turn("chest", { 0.0f, front == "l" ? 6.0f : -6.0f, 0.0f });
        p.turn("hips", { 0.0f, front == "l" ? -5.0f : 5.0f, 0.0f });
        return p;
    };
    auto passing = [&](const std::string& standing, const std::string& lifted) {
        pose p;
        p.turn("thigh_" + standing, { 0.0f, 0.0f, 0.0f }).turn("shin_" + standing, { 2.0f, 0.0f, 0.0f });
        // The lifted knee bends by the full angle while its thigh comes forward by 35% of it: a
        // knee of 40 gives a thigh turn of -14.
        p.turn("thigh_" + lifted, { -knee * 0.35f, 0.0f, 0.0f }).turn("shin_" + lifted, { knee, 0.0f, 0.0f });
        p.turn("upper_arm_l", { 0.0f, 0.0f, 0.0f }).turn("upper_arm_r", { 0.0f, 0.0f, 0.0f });
        p.turn("forearm_l", { -elbow - 5.0f, 0.0f, 0.0f }).turn("forearm_r", { -elbow - 5.0f, 0.0f, 0.0f });
        p.turn("spine", { lean, 0.0f, 0.0f });
        // The body is at its highest when it passes over the straight standing leg, so it rises
        // twice per cycle; the contact poses leave the hips at their own height.
        p.hips_offset = { 0.0f, bob, 0.0f };
        return p;
    };
    // The last key repeats the first, so the cycle can loop without a jump.
    return { { 0.0f, contact("l", "r") },
             { duration * 0.25f, passing("l", "r") },
             { duration * 0.5f, contact("r", "l") },
             { duration * 0.75f, passing("r", "l") },
             { duration, contact("l", "r") } };
}

// The right arm holding a spear level in front: forearm forward.
pose spear_arm() {
    pose p;
    // The two turns about x add up to -90 degrees, which brings the hanging forearm level and
    // pointing forward. attachments_for relies on this for the spear's direction.
    p.turn("upper_arm_r", { -15.0f, 0.0f, -8.0f }).turn("forearm_r", { -75.0f, 0.0f, 0.0f });
    return p;
}

// Overrides the given joints in every key.
std::vector<keyframe> with(std::vector<keyframe> keys, const pose& override) {
    // keys is a copy, so the sequences passed in stay as they were and can serve both the plain
    // and the spear clips.
    for (auto& key : keys) {
        key.at.apply(override);
    }
    return keys;
}

// Left foot forward, right foot back, both knees bent and both fists raised. crouch is how far the
// hips sink, given as a positive number.
pose combat_stance(float crouch) {
    pose p;
    // The turns about x of the left leg cancel out, -18 + 24 - 6 = 0, so the front foot stays
    // level on the ground.
    p.turn("thigh_l", { -18.0f, 0.0f, 4.0f }).turn("shin_l", { 24.0f, 0.0f, 0.0f }).turn("foot_l", { -6.0f, 0.0f, 0.0f });
    p.turn("thigh_r", { 10.0f, 0.0f, -4.0f }).turn("shin_r", { 18.0f, 0.0f, 0.0f }).turn("foot_r", { -20.0f, 0.0f, 0.0f });
    p.turn("upper_arm_r", { -30.0f, 0.0f, -10.0f }).turn("forearm_r", { -55.0f, 0.0f, 0.0f });
    p.turn("upper_arm_l", { -35.0f, 0.0f, 15.0f }).turn("forearm_l", { -65.0f, 0.0f, 0.0f });
    p.turn("spine", { 8.0f, 0.0f, 0.0f }).turn("chest", { 0.0f, 10.0f, 0.0f });
    p.hips_offset = { 0.0f, -crouch, 0.0f };
    return p;
}

pose fishing_hold() {
    pose p;
    p.turn("upper_arm_r", { -40.0f, 0.0f, 0.0f }).turn("forearm_r", { -30.0f, 0.0f, 0.0f });
    // The turn of -25 about z brings the left arm inwards across the body, towards the rod in the
    // right hand.
    p.turn("upper_arm_l", { -35.0f, 0.0f, -25.0f }).turn("forearm_l", { -45.0f, 0.0f, 0.0f });
    p.turn("spine", { 4.0f, 0.0f, 0.0f });
    return p;
}

}

// The clip names matter beyond this function: attachments_for chooses how an item is turned by
// looking for "_spear" in the name, for "defend" and for names that begin with "attack_idle". A
// new clip with a spear in hand needs "_spear" in its name to get the matching turn.
std::vector<no::model_animation> humanoid_animations(const skeleton& s, const build& b) {
    std::vector<no::model_animation> list;
    auto add = [&](const std::string& name, float duration, std::vector<keyframe> keys) {
        list.push_back(make_animation(s, name, ticks_per_second, duration, keys));
    };

    pose breathe_in;
    // The head's turn of 3 about x makes up for the chest leaning by -3, so the face stays level.
    // Its turn about y goes from -6 to 8 between the two poses, so the head also looks slowly from
    // side to side.
    breathe_in.turn("chest", { -3.0f, 0.0f, 0.0f }).turn("head", { 3.0f, 8.0f, 0.0f });
    breathe_in.turn("upper_arm_l", { 0.0f, 0.0f, 4.0f }).turn("upper_arm_r", { 0.0f, 0.0f, -4.0f });
    breathe_in.turn("forearm_l", { -8.0f, 0.0f, 0.0f }).turn("forearm_r", { -8.0f, 0.0f, 0.0f });
    breathe_in.hips_offset = { 0.0f, 0.006f, 0.0f };
    pose breathe_out;
    breathe_out.turn("chest", { 0.0f, 0.0f, 0.0f }).turn("head", { 0.0f, -6.0f, 0.0f });
    breathe_out.turn("upper_arm_l", { 0.0f, 0.0f, 2.0f }).turn("upper_arm_r", { 0.0f, 0.0f, -2.0f });
    breathe_out.turn("forearm_l", { -5.0f, 0.0f, 0.0f }).turn("forearm_r", { -5.0f, 0.0f, 0.0f });
    const std::vector<keyframe> idle{ { 0.0f, breathe_out }, { 30.0f, breathe_in }, { 60.0f, breathe_out } };
    add("idle", 60.0f, idle);

    // gait fills these in, so both calls must come before the add calls that use them; the spear
    // versions further down use them again.
    float walk_duration{ 0.0f }, run_duration{ 0.0f };
    // For a hip height of 1.0 the walk's step is about 0.68 and its cycle about 22.8 ticks,
    // against 20 for the run. The knee, elbow and lean angles do not affect the timing, only the
    // swing does.
    const auto walk = gait(b, 20.0f, 40.0f, 22.0f, 10.0f, 2.0f, 0.025f, walk_duration, walk_speed);
    const auto run = gait(b, 30.0f, 75.0f, 40.0f, 75.0f, 12.0f, 0.05f, run_duration, run_speed);
    add("walk", walk_duration, walk);
    add("run", run_duration, run);

    pose wind_up;
    wind_up.turn("upper_arm_r", { -155.0f, 0.0f, -15.0f }).turn("forearm_r", { -35.0f, 0.0f, 0.0f });
    wind_up.turn("chest", { -6.0f, -20.0f, 0.0f }).turn("thigh_l", { -15.0f, 0.0f, 0.0f }).turn("shin_l", { 15.0f, 0.0f, 0.0f });
    pose strike;
    strike.turn("upper_arm_r", { -45.0f, 0.0f, 10.0f }).turn("forearm_r", { -10.0f, 0.0f, 0.0f });
    strike.turn("chest", { 6.0f, 25.0f, 0.0f }).turn("spine", { 12.0f, 0.0f, 0.0f });
    strike.turn("thigh_l", { -25.0f, 0.0f, 0.0f }).turn("shin_l", { 25.0f, 0.0f, 0.0f });
    strike.hips_offset = { 0.0f, -0.04f, 0.0f };
    // The arm is raised over 6 ticks, comes down in 4 and recovers over 8. The short middle part
    // makes the blow look fast: the upper arm goes from -155 to -45 degrees in about 0.13 seconds.
    add("attack", 18.0f, { { 0.0f, rest() }, { 6.0f, wind_up }, { 10.0f, strike }, { 18.0f, rest() } });

    pose guard;
    guard.turn("upper_arm_l", { -70.0f, 0.0f, 10.0f }).turn("forearm_l", { -60.0f, 0.0f, 0.0f });
    guard.turn("thigh_l", { -20.0f, 0.0f, 0.0f }).turn("shin_l", { 35.0f, 0.0f, 0.0f });
    guard.turn("thigh_r", { -5.0f, 0.0f, 0.0f }).turn("shin_r", { 30.0f, 0.0f, 0.0f });
    guard.turn("spine", { 10.0f, 0.0f, 0.0f }).turn("head", { -8.0f, 0.0f, 0.0f });
    // Both knees are bent in this pose, so the hips have to come down or the feet would lift off
    // the ground.
    guard.hips_offset = { 0.0f, -0.07f, 0.0f };
    // The same pose at ticks 5 and 11 holds the guard still between them.
    add("defend", 15.0f, { { 0.0f, rest() }, { 5.0f, guard }, { 11.0f, guard }, { 15.0f, rest() } });

    // The deeper crouch in the middle key makes the fighter bob between 0.03 and 0.06 below
    // standing height, ending where it began so that it loops.
    pose stance_low{ combat_stance(0.06f) };
    stance_low.turn("upper_arm_r", { -34.0f, 0.0f, -10.0f });
    const std::vector<keyframe> attack_idle{ { 0.0f, combat_stance(0.03f) }, { 15.0f, stance_low }, { 30.0f, combat_stance(0.03f) } };
    add("attack_idle", 30.0f, attack_idle);

    pose fishing_low{ fishing_hold() };
    fishing_low.turn("upper_arm_r", { -36.0f, 0.0f, 0.0f }).turn("head", { 8.0f, 0.0f, 0.0f });
    add("fishing", 60.0f, { { 0.0f, fishing_hold() }, { 30.0f, fishing_low }, { 60.0f, fishing_hold() } });

    // Built on the hold, so the joints not named here, such as the left arm and the spine, stay as
    // they are while the right arm and chest make the cast.
    pose cast_back{ fishing_hold() };
    cast_back.turn("upper_arm_r", { -165.0f, 0.0f, -10.0f }).turn("forearm_r", { -25.0f, 0.0f, 0.0f });
    cast_back.turn("chest", { -8.0f, -15.0f, 0.0f });
    pose cast_throw{ fishing_hold() };
    cast_throw.turn("upper_arm_r", { -55.0f, 0.0f, 0.0f }).turn("forearm_r", { -5.0f, 0.0f, 0.0f });
    cast_throw.turn("chest", { 8.0f, 15.0f, 0.0f });
    // The rod goes back over 9 ticks and is thrown forward in 5. The clip begins and ends in the
    // hold that also begins "fishing", so the two join without a jump.
    add("fishing_casting", 24.0f,
        { { 0.0f, fishing_hold() }, { 9.0f, cast_back }, { 14.0f, cast_throw }, { 24.0f, fishing_hold() } });

    pose pull{ fishing_hold() };
    pull.turn("upper_arm_r", { -125.0f, 0.0f, -10.0f }).turn("forearm_r", { -40.0f, 0.0f, 0.0f });
    pull.turn("spine", { -10.0f, 0.0f, 0.0f }).turn("thigh_r", { 15.0f, 0.0f, 0.0f });
    // The pull is held from tick 8 to 16. This clip ends at rest and not in the hold, so the arms
    // are down again when it is over.
    add("fishing_catching", 24.0f, { { 0.0f, fishing_hold() }, { 8.0f, pull }, { 16.0f, pull }, { 24.0f, rest() } });

    // The spear clips reuse the keys and durations of the plain ones and override only the right
    // arm, so the steps still match the movement speed. A change to idle, walk or run carries over
    // to them.
    add("idle_spear", 60.0f, with(idle, spear_arm()));
    add("walk_spear", walk_duration, with(walk, spear_arm()));
    add("run_spear", run_duration, with(run, spear_arm()));
    pose spear_stance{ spear_arm() };
    spear_stance.turn("upper_arm_r", { -25.0f, 0.0f, -12.0f });
    add("attack_idle_spear", 30.0f, with(attack_idle, spear_stance));

    pose draw_back{ spear_arm() };
    // The arm goes back with the elbow bent sharply, so that the thrust can stretch it out: there
    // the turns about x are -80 and -5, an almost straight arm pointing forward.
    draw_back.turn("upper_arm_r", { 25.0f, 0.0f, -10.0f }).turn("forearm_r", { -95.0f, 0.0f, 0.0f });
    draw_back.turn("chest", { 0.0f, -22.0f, 0.0f });
    pose thrust{ spear_arm() };
    thrust.turn("upper_arm_r", { -80.0f, 0.0f, -5.0f }).turn("forearm_r", { -5.0f, 0.0f, 0.0f });
    thrust.turn("chest", { 0.0f, 18.0f, 0.0f }).turn("spine", { 12.0f, 0.0f, 0.0f });
    thrust.turn("thigh_l", { -25.0f, 0.0f, 0.0f }).turn("shin_l", { 25.0f, 0.0f, 0.0f });
    thrust.hips_offset = { 0.0f, -0.04f, 0.0f };
    pose spear_rest{ spear_arm() };
    // Timed like "attack", with the blow landing at tick 10 of 18. It starts and ends in the
    // spear-holding pose and not at rest, so the arm does not drop between this clip and
    // "idle_spear".
    add("attack_spear", 18.0f, { { 0.0f, spear_rest }, { 6.0f, draw_back }, { 10.0f, thrust }, { 18.0f, spear_rest } });
    return list;
}

// ---- characters ------------------------------------------------------------------------------------

// A humanoid body. Legs (thighs, shins) are marked as legs and the torso and upper arms as body, so
// the mesh variants can cut them away under armour.
mesh humanoid_mesh(const skeleton& s, const build& b, colour skin, colour top, colour legs, colour feet, bool goblin) {
    // mark, paint and bone work like a pen's settings: each shape takes the values in force when
    // it is added, and they stay until changed. Moving a shape or an assignment can therefore give
    // a part the wrong colour, joint or region.
    mesh m;
    // Everything is placed from the skeleton's bind positions, so one description serves builds of
    // different heights.
    auto at = [&](const std::string& joint) { return s.position(joint); };
    auto bone = [&](const std::string& joint) { return s.index(joint); };
    const float depth{ 0.12f * b.girth };

    // Torso.
    m.mark = region::body;
    m.paint = top;
    m.bone = bone("chest");
    // The height where the chest box and the waist box meet, 0.16 below the chest joint.
    const float chest_low{ at("chest").y - 0.16f };
    const float shoulder_top{ at("upper_arm_l").y + 0.05f };
    m.box({ 0.0f, (chest_low + shoulder_top) * 0.5f, 0.0f }, { b.shoulder_width * 1.85f, shoulder_top - chest_low, depth * 2.0f });
    m.bone = bone("spine");
    // The box runs from the hips joint to 0.02 above chest_low. With hips at 1.0 and chest_low at
    // 1.3 the centre is 1.16 and the height 0.32, so it spans 1.0 to 1.32. The overlap keeps the
    // torso closed when chest and spine turn differently.
    m.box({ 0.0f, (at("hips").y + 0.02f + chest_low) * 0.5f, 0.0f },
          { b.shoulder_width * 1.55f, chest_low - at("hips").y + 0.02f, depth * 1.8f });
    if (!goblin) {
        m.paint = colour::shirt_dark; // collar
        m.bone = bone("chest");
        m.box({ 0.0f, shoulder_top, 0.0f }, { 0.18f, 0.03f, 0.16f });
    }

    // Belt and pelvis.
    m.mark = region::other;
    m.bone = bone("hips");
    m.paint = goblin ? colour::leather_dark : colour::belt;
    // The belt reaches from 0.02 below the hips joint to 0.04 above it, and so covers the gap of
    // 0.01 between the pelvis box and the waist box.
    m.box({ 0.0f, at("hips").y + 0.01f, 0.0f }, { b.shoulder_width * 1.6f, 0.06f, depth * 1.9f });
    m.paint = legs;
    m.box({ 0.0f, at("hips").y - 0.07f, 0.0f }, { b.hip_width * 2.0f + 0.16f, 0.12f, depth * 1.7f });
    if (goblin) {
        m.paint = colour::goblin_cloth; // loincloth flaps
        // The pelvis box ends at 0.85 of depth from the centre, so at 0.9 the flaps hang just in
        // front of it and behind it.
        m.box({ 0.0f, at("hips").y - 0.16f, depth * 0.9f }, { 0.16f, 0.2f, 0.02f });
        m.box({ 0.0f, at("hips").y - 0.16f, -depth * 0.9f }, { 0.16f, 0.2f, 0.02f });
    }

    // Neck and head.
    m.paint = skin;
    m.bone = bone("neck");
    // Its lower end is inside the torso, its upper end inside the head.
    m.cylinder(at("neck") - glm::vec3{ 0.0f, 0.04f, 0.0f }, at("head"), 0.05f * b.girth, 0.05f * b.girth, 6, caps::none);
    m.bone = bone("head");
    // The centre is 0.8 head sizes above the joint, so the ball reaches 0.2 below it and hides the
    // open upper end of the neck.
    const glm::vec3 head{ at("head") + glm::vec3{ 0.0f, b.head_size * 0.8f, 0.0f } };
    m.sphere(head, { b.head_size * (goblin ? 1.1f : 0.95f), b.head_size, b.head_size }, 5, 8);
    m.paint = colour::eye;
    for (const float side : { -1.0f, 1.0f }) {
        // At 0.9 head sizes forward the eyes sit about on the ball's surface, partly sunk in and
        // partly standing out.
        m.box(head + glm::vec3{ side * b.head_size * 0.38f, b.head_size * 0.12f, b.head_size * 0.9f },
              glm::vec3{ b.head_size * 0.2f, b.head_size * 0.16f, 0.03f });
    }
    m.paint = goblin ? colour::goblin_dark : colour::skin_shadow;
    // Nose: a wedge for the man, a long pointed one for the goblin.
    m.cylinder(head + glm::vec3{ 0.0f, -0.01f, b.head_size * 0.85f },
               head + glm::vec3{ 0.0f, -0.04f, b.head_size * (goblin ? 1.6f : 1.15f) }, 0.03f, 0.0f, 4);
    if (goblin) {
        m.paint = colour::goblin_skin;
        for (const float side : { -1.0f, 1.0f }) {
            m.cylinder(head + glm::vec3{ side * b.head_size * 0.9f, 0.02f, 0.0f },
                       head + glm::vec3{ side * b.head_size * 2.1f, 0.12f, -0.05f }, 0.06f, 0.0f, 4);
        }
    } else {
        m.paint = colour::hair;
        // Hair is a second ball, moved up and back. Its top is at 1.1 head sizes, above the skull,
        // but its front reaches only 0.86, behind the front of the head, so the face stays clear.
        m.sphere(head + glm::vec3{ 0.0f, b.head_size * 0.3f, -b.head_size * 0.12f },
                 { b.head_size * 1.02f, b.head_size * 0.8f, b.head_size * 0.98f }, 4, 8);
    }

    // Arms: upper arms count as body, forearms and hands do not.
    for (const std::string side : { "l", "r" }) {
        // Must be set again for each side, because the previous pass ends with the region other.
        m.mark = region::body;
        m.paint = top;
        m.bone = bone("shoulder_" + side);
        // The ball is centred on the point the upper arm turns about but follows the shoulder
        // joint, so it fills the gap whichever way the arm is raised.
        m.sphere(at("upper_arm_" + side), glm::vec3{ 0.075f * b.girth }, 3, 6);
        m.bone = bone("upper_arm_" + side);
        // The shoulder's ball holds the arm's upper end; the foot holds the shin's lower end.
        m.limb(at("upper_arm_" + side), at("forearm_" + side), 0.065f * b.girth, 0.055f * b.girth, 6, bone("shoulder_" + side),
               caps::end);
        m.mark = region::other;
        m.paint = goblin ? skin : colour::shirt_dark;
        m.bone = bone("forearm_" + side);
        // The last joint passed to limb is the parent of the one in bone, here the upper arm. The
        // radius of 0.055 matches the upper arm's lower end, so the elbow shows no step; the knee
        // is matched in the same way with 0.065.
        m.limb(at("forearm_" + side), at("hand_" + side), 0.055f * b.girth, 0.045f * b.girth, 6, bone("upper_arm_" + side));
        m.paint = skin;
        m.bone = bone("hand_" + side);
        // The box spans from the wrist down to 0.1 below it, which leaves the fist point in
        // attachments_for, 0.07 down, inside the hand.
        m.box(at("hand_" + side) + glm::vec3{ 0.0f, -0.05f, 0.0f }, { 0.07f, 0.1f, 0.08f });

        // Legs.
        m.mark = region::legs;
        m.paint = legs;
        m.bone = bone("thigh_" + side);
        m.limb(at("thigh_" + side), at("shin_" + side), 0.085f * b.girth, 0.065f * b.girth, 6, bone("hips"));
        m.bone = bone("shin_" + side);
        m.limb(at("shin_" + side), at("foot_" + side), 0.065f * b.girth, 0.05f * b.girth, 6, bone("thigh_" + side), caps::start);
        m.mark = region::other;
        m.paint = feet;
        m.bone = bone("foot_" + side);
        const glm::vec3 ankle{ at("foot_" + side) };
        // With the ankle at 0.08 the box spans -0.01 to 0.09 in height, enough to hold the shin's
        // open lower end. It lies further forward than back, from -0.08 to 0.18 along z.
        m.box({ ankle.x, ankle.y * 0.5f, 0.05f }, { 0.11f, ankle.y + 0.02f, 0.26f });
    }
    return m;
}

// ---- armour ----------------------------------------------------------------------------------------

// Skinned like the body, a little larger than the part it covers.
mesh armour_body_mesh(const skeleton& s, const build& b) {
    mesh m;
    auto at = [&](const std::string& joint) { return s.position(joint); };
    m.paint = colour::leather;
    m.bone = s.index("chest");
    // Both ends go 0.01 to 0.015 beyond the body's own chest box, so no shirt shows at the edges.
    const float chest_low{ at("chest").y - 0.17f };
    const float shoulder_top{ at("upper_arm_l").y + 0.065f };
    // The depth of 0.27 is fixed, while the body's is 0.24 times girth. The armour therefore
    // covers the chest only for a girth below 1.125; a stouter build needs other numbers here and
    // in the radii below.
    m.box({ 0.0f, (chest_low + shoulder_top) * 0.5f, 0.0f }, { b.shoulder_width * 1.95f, shoulder_top - chest_low, 0.27f });
    m.bone = s.index("spine");
    m.paint = colour::leather_dark;
    m.box({ 0.0f, (at("hips").y + 0.03f + chest_low) * 0.5f, 0.0f }, { b.shoulder_width * 1.68f, chest_low - at("hips").y + 0.03f, 0.25f });
    for (const std::string side : { "l", "r" }) {
        m.paint = colour::leather;
        m.bone = s.index("shoulder_" + side);
        m.sphere(at("upper_arm_" + side) + glm::vec3{ 0.0f, 0.02f, 0.0f }, glm::vec3{ 0.095f }, 3, 6);
        m.bone = s.index("upper_arm_" + side);
        // The radii are 0.015 above those of the arm for a girth of 1, and the joints are the
        // same, so the sleeve bends with the arm.
        m.limb(at("upper_arm_" + side), at("forearm_" + side), 0.08f, 0.07f, 6, s.index("shoulder_" + side), caps::end);
    }
    return m;
}

// Takes only the skeleton: lengths follow the joints, but widths and radii are fixed numbers and
// do not follow a build's girth or hip width.
mesh armour_legs_mesh(const skeleton& s) {
    mesh m;
    auto at = [&](const std::string& joint) { return s.position(joint); };
    m.paint = colour::leather_dark;
    m.bone = s.index("hips");
    // Spans 0.135 below the hips joint to 0.015 above it, slightly more than the pelvis box at
    // each end.
    m.box({ 0.0f, at("hips").y - 0.06f, 0.0f }, { 0.4f, 0.15f, 0.24f });
    for (const std::string side : { "l", "r" }) {
        m.paint = colour::leather;
        m.bone = s.index("thigh_" + side);
        m.limb(at("thigh_" + side), at("shin_" + side), 0.1f, 0.08f, 6, s.index("hips"));
        m.paint = colour::leather_dark;
        m.bone = s.index("shin_" + side);
        // Starts with the radius 0.08 at which the thigh piece ends, so the two meet at the knee
        // without a step.
        m.limb(at("shin_" + side), at("foot_" + side), 0.08f, 0.065f, 6, s.index("thigh_" + side), caps::start);
    }
    return m;
}

mesh boots_mesh(const skeleton& s) {
    mesh m;
    m.paint = colour::leather_dark;
    for (const std::string side : { "l", "r" }) {
        const glm::vec3 ankle{ s.position("foot_" + side) };
        m.bone = s.index("foot_" + side);
        // Larger than the bare foot on every side: with the ankle at 0.08 it spans -0.02 to 0.1 in
        // height, against the foot's -0.01 to 0.09.
        m.box({ ankle.x, ankle.y * 0.5f, 0.05f }, { 0.13f, ankle.y + 0.04f, 0.29f });
        m.bone = s.index("shin_" + side);
        m.paint = colour::leather;
        // The shaft follows the shin and not the foot, so it stays on the leg when the foot turns.
        // Its radius of 0.075 is wider than the leg armour's 0.065 at the ankle. Only the upper
        // end is closed, as the lower one is inside the boot's box.
        m.cylinder(ankle, ankle + glm::vec3{ 0.0f, 0.16f, 0.0f }, 0.075f, 0.075f, 6, caps::end);
        // Put back for the next side, whose foot box is added before paint is set again.
        m.paint = colour::leather_dark;
    }
    return m;
}

// ---- attached items --------------------------------------------------------------------------------

// Items are held at the origin (the grip) and point along +y.
mesh sword_mesh() {
    mesh m;
    m.paint = colour::leather_dark;
    m.cylinder({ 0.0f, -0.07f, 0.0f }, { 0.0f, 0.07f, 0.0f }, 0.022f, 0.022f, 5, caps::none); // between pommel and guard
    m.paint = colour::bronze;
    m.sphere({ 0.0f, -0.09f, 0.0f }, glm::vec3{ 0.03f }, 3, 5);
    m.box({ 0.0f, 0.085f, 0.0f }, { 0.2f, 0.035f, 0.05f });
    m.paint = colour::iron;
    m.box({ 0.0f, 0.42f, 0.0f }, { 0.07f, 0.62f, 0.018f });
    // The point starts at 0.73, exactly where the blade's box ends (0.42 + 0.31), so changing the
    // blade's length means moving this too.
    m.cylinder({ 0.0f, 0.73f, 0.0f }, { 0.0f, 0.83f, 0.0f }, 0.045f, 0.0f, 4);
    return m;
}

// The head sticks out along +x, which is why the axe has an extra turn of 90 degrees about z in
// the attachment table.
mesh axe_mesh() {
    mesh m;
    m.paint = colour::wood;
    m.cylinder({ 0.0f, -0.12f, 0.0f }, { 0.0f, 0.62f, 0.0f }, 0.024f, 0.02f, 5);
    m.paint = colour::bronze;
    m.box({ 0.07f, 0.52f, 0.0f }, { 0.14f, 0.1f, 0.03f });
    // The three parts of the head overlap along x, 0 to 0.14, 0.12 to 0.24 and about 0.238 to
    // 0.263, so no gap opens between them.
    m.box({ 0.18f, 0.52f, 0.0f }, { 0.12f, 0.24f, 0.02f });
    m.paint = colour::iron;
    m.box({ 0.25f, 0.52f, 0.0f }, { 0.025f, 0.3f, 0.012f }); // the edge
    return m;
}

// Held a third of the way up the shaft.
mesh spear_mesh() {
    mesh m;
    m.paint = colour::wood_dark;
    m.cylinder({ 0.0f, -0.6f, 0.0f }, { 0.0f, 1.25f, 0.0f }, 0.02f, 0.02f, 5);
    m.paint = colour::iron;
    // Begins 0.03 below the shaft's end, so the shaft runs into the spearhead.
    m.cylinder({ 0.0f, 1.22f, 0.0f }, { 0.0f, 1.5f, 0.0f }, 0.05f, 0.0f, 4);
    m.paint = colour::cloth_red;
    m.box({ 0.0f, 1.18f, 0.0f }, { 0.05f, 0.06f, 0.05f });
    return m;
}

mesh fishing_rod_mesh() {
    mesh m;
    m.paint = colour::leather;
    m.cylinder({ 0.0f, -0.15f, 0.0f }, { 0.0f, 0.1f, 0.0f }, 0.025f, 0.022f, 5);
    m.paint = colour::wood;
    m.cylinder({ 0.0f, 0.1f, 0.0f }, { 0.0f, 1.5f, 0.0f }, 0.018f, 0.007f, 4);
    m.paint = colour::iron_dark;
    m.cylinder({ 0.025f, 0.02f, 0.0f }, { 0.07f, 0.02f, 0.0f }, 0.035f, 0.035f, 6); // reel
    m.paint = colour::string;
    // The line starts at the rod's tip and hangs down and towards +z; its upper end must move with
    // the tip if the rod's length changes.
    m.cylinder({ 0.0f, 1.5f, 0.0f }, { 0.0f, 1.1f, 0.35f }, 0.004f, 0.004f, 3);
    return m;
}

// A round shield facing +z, the grip at the origin.
mesh shield_mesh() {
    mesh m;
    m.paint = colour::wood;
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.05f }, 0.26f, 0.26f, 10);
    m.paint = colour::iron_dark;
    m.cylinder({ 0.0f, 0.0f, 0.04f }, { 0.0f, 0.0f, 0.1f }, 0.07f, 0.03f, 8);
    m.paint = colour::wood_dark;
    // The bars span 0.047 to 0.057 along z while the disc's face is at 0.05, so they stand out by
    // 0.007 and do not share a plane with it. Their length of 0.5 stays within the disc's diameter
    // of 0.52.
    m.box({ 0.0f, 0.0f, 0.052f }, { 0.5f, 0.04f, 0.01f });
    m.box({ 0.0f, 0.0f, 0.052f }, { 0.04f, 0.5f, 0.01f });
    return m;
}

// Centred on the head's centre.
mesh helmet_mesh() {
    mesh m;
    m.paint = colour::iron;
    m.sphere({ 0.0f, 0.02f, -0.01f }, { 0.15f, 0.14f, 0.155f }, 4, 10);
    m.paint = colour::iron_dark;
    // The rim's radius of 0.16 is just over the shell's largest half-width of 0.155, so it shows
    // all the way round.
    m.cylinder({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.03f, 0.0f }, 0.16f, 0.16f, 10);
    m.box({ 0.0f, -0.03f, 0.155f }, { 0.03f, 0.08f, 0.02f });
    m.paint = colour::cloth_red;
    // The crest starts at 0.14, inside the shell whose top is at 0.16, so it does not float above
    // it.
    m.box({ 0.0f, 0.17f, -0.02f }, { 0.03f, 0.06f, 0.22f });
    return m;
}

// ---- attachment table ------------------------------------------------------------------------------

namespace {

// One row of the table below. Each animation uses exactly one of the three turns, while model,
// hand and grip are the same in all of them.
struct held_item {
    std::string model;
    std::string hand; // node
    glm::vec3 grip;   // from the node's bind position, model space
    glm::quat turn;   // item space (+y along the item) to the bind pose
    glm::quat spear_turn; // the same in the spear animations
    glm::quat guard_turn; // the same while guarding (defend, attack_idle)
};

}

// Makes one entry for each pair of animation and item, so the 14 humanoid clips and 6 items give
// 84 entries per parent. scale shortens the grip offsets for a smaller body; the entries carry no
// size, so the items themselves are not scaled.
std::vector<no::attachment_entry> attachments_for(const std::string& parent, const skeleton& s,
                                                  const std::vector<no::model_animation>& animations, float scale) {
    // Angles are turns about x, y and z in model space. A turn of 90 about x takes an item's +y to
    // +z, so a sword points forward from a hanging arm.
    auto degrees = [](float x, float y, float z) { return glm::quat{ glm::radians(glm::vec3{ x, y, z }) }; };
    // The hand joint is the wrist; the fist is a little below it.
    const glm::vec3 fist{ 0.0f, -0.07f * scale, 0.01f };
    // The helmet's grip of 0.11 has to land on the head's centre, which humanoid_mesh places 0.8
    // head sizes above the joint; change the two together.
    const std::vector<held_item> items{
        { "sword", "hand_r", fist, degrees(90.0f, 0.0f, 0.0f), degrees(90.0f, 0.0f, 0.0f), degrees(90.0f, 0.0f, 0.0f) },
        { "axe", "hand_r", fist, degrees(90.0f, 0.0f, 90.0f), degrees(90.0f, 0.0f, 90.0f), degrees(90.0f, 0.0f, 90.0f) },
        { "spear", "hand_r", fist, degrees(90.0f, 0.0f, 0.0f), degrees(180.0f, 0.0f, 0.0f), degrees(90.0f, 0.0f, 0.0f) },
        { "fishing_rod", "hand_r", fist, degrees(115.0f, 0.0f, 0.0f), degrees(115.0f, 0.0f, 0.0f), degrees(115.0f, 0.0f, 0.0f) },
        { "shield", "hand_l", { 0.07f * scale, -0.04f * scale, 0.0f }, degrees(0.0f, 90.0f, 0.0f), degrees(0.0f, 90.0f, 0.0f),
          degrees(125.0f, 0.0f, 0.0f) },
        { "helmet", "head", { 0.0f, 0.11f * scale, 0.0f }, degrees(0.0f, 0.0f, 0.0f), degrees(0.0f, 0.0f, 0.0f),
          degrees(0.0f, 0.0f, 0.0f) },
    };
    std::vector<no::attachment_entry> entries;
    for (const auto& animation : animations) {
        // In these clips the forearm is turned by about -90 degrees about x. The spear's turn of
        // 180 points it down along the hanging arm in the bind pose, and the arm's own turn then
        // brings it level and forward.
        const bool spear{ animation.name.find("_spear") != std::string::npos };
        // The prefix test also matches "attack_idle_spear"; the choice of rotation below asks for
        // spear first, so that clip gets the spear turn.
        const bool guard{ animation.name == "defend" || animation.name.rfind("attack_idle", 0) == 0 };
        for (const auto& item : items) {
            no::attachment_entry entry;
            entry.parent_model = parent;
            entry.animation = animation.name;
            entry.child_model = item.model;
            entry.node = s.index(item.hand);
            // The grip is added to the joint's bind position, so the entry holds a point in model
            // space and not an offset from the hand.
            const glm::vec3 position{ s.position(item.hand) + item.grip };
            entry.position = { position.x, position.y, position.z };
            entry.rotation = spear ? item.spear_turn : guard ? item.guard_turn : item.turn;
            entries.push_back(entry);
        }
    }
    return entries;
}

}
