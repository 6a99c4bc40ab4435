// The content pipeline's models as the game reads them from the asset folder: every file survives a
// read and a write unchanged, the characters carry the skeleton, marks and animations the renderer
// needs, their gaits match the movement speeds, and the attachment table puts items in the hands.

#include "no/model.hpp"
#include "no/model_data.hpp"
#include "no/platform.hpp"
#include "no/skeletal_animator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>

namespace {

const std::vector<std::string> skinned_models{ "character", "goblin", "armour_body", "armour_legs", "boots",
                                               "sword", "shield", "axe", "spear", "fishing_rod", "helmet" };
const std::vector<std::string> static_models{ "tree_oak", "tree_pine", "rock", "house", "well", "signpost",
                                              "fence", "stall", "tent", "campfire", "bush" };
const std::vector<std::string> character_animations{ "idle", "walk", "run", "attack", "defend", "attack_idle",
                                                     "fishing", "fishing_casting", "fishing_catching", "idle_spear",
                                                     "walk_spear", "run_spear", "attack_spear", "attack_idle_spear" };

std::string path_of(const std::string& name) {
    return "assets/models/" + name + ".nom";
}

template<typename V>
no::model_data<V> read_exactly(const std::string& name) {
    no::io_stream stream;
    no::read_file(path_of(name), stream);
    EXPECT_GT(stream.size(), 0u) << name;
    no::model_data<V> data;
    EXPECT_TRUE(no::read_model(stream, data)) << name;
    EXPECT_EQ(stream.size_left_to_read(), 0u) << name;
    // Writing what was read gives the file back byte for byte.
    no::io_stream again;
    no::write_model(again, data);
    EXPECT_EQ(std::string(again.data(), again.size()), std::string(stream.data(), stream.size())) << name;
    return data;
}

TEST(generated_models, every_model_round_trips_and_has_its_texture) {
    for (const auto& name : skinned_models) {
        const auto data = read_exactly<no::animated_mesh_vertex>(name);
        EXPECT_EQ(data.name, name);
        EXPECT_FALSE(data.indices.empty()) << name;
        EXPECT_LE(data.nodes.size(), 48u) << name;
        EXPECT_LE(data.bones.size(), 48u) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file("assets/textures/" + data.texture + ".png")) << name;
        for (const auto& vertex : data.vertices) {
            for (const int bone : { vertex.bones.x, vertex.bones.y }) {
                ASSERT_LT(bone, static_cast<int>(data.bones.size())) << name;
            }
        }
    }
    for (const auto& name : static_models) {
        const auto data = read_exactly<no::static_object_vertex>(name);
        EXPECT_EQ(data.name, name);
        EXPECT_FALSE(data.indices.empty()) << name;
        // Stands on the ground: neither floating nor sunk much below it.
        EXPECT_LE(data.min.y, 0.05f) << name;
        EXPECT_GE(data.min.y, -0.25f) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file("assets/textures/" + data.texture + ".png")) << name;
    }
}

TEST(generated_models, characters_have_the_skeleton_marks_and_animations) {
    for (const std::string name : { "character", "goblin", "armour_body", "armour_legs", "boots" }) {
        const auto data = read_exactly<no::animated_mesh_vertex>(name);
        no::model model;
        model.load_skeleton(data);
        for (const auto& animation : character_animations) {
            EXPECT_NE(model.index_of_animation(animation), -1) << name << " " << animation;
        }
        std::vector<std::string> names;
        for (const auto& node : data.nodes) {
            names.push_back(node.name);
        }
        for (const char* joint : { "root", "hips", "spine", "chest", "neck", "head", "hand_r", "hand_l", "thigh_l", "shin_r",
                                   "foot_l", "upper_arm_r", "forearm_l", "shoulder_r" }) {
            EXPECT_NE(std::find(names.begin(), names.end(), joint), names.end()) << name << " " << joint;
        }
        for (const auto& animation : data.animations) {
            const float seconds{ animation.duration / animation.ticks_per_second };
            for (const char* one_shot : { "attack", "defend", "fishing_casting", "fishing_catching", "attack_spear" }) {
                if (animation.name == one_shot) {
                    EXPECT_LT(seconds, 1.0f) << name << " " << one_shot;
                }
            }
        }
    }
    // The character: about 1.8 tall, legs red and body blue for the mesh variants.
    const auto character = read_exactly<no::animated_mesh_vertex>("character");
    EXPECT_NEAR(character.max.y - character.min.y, 1.8f, 0.12f);
    int red{ 0 }, blue{ 0 }, white{ 0 };
    for (const auto& vertex : character.vertices) {
        const auto& c = vertex.color;
        red += c.x > 0.9f && c.y < 0.1f && c.z < 0.1f;
        blue += c.x < 0.1f && c.y < 0.1f && c.z > 0.9f;
        white += c.x == 1.0f && c.y == 1.0f && c.z == 1.0f;
        // Red only below the hips, blue only above them.
        if (c.x > 0.9f && c.z < 0.1f) {
            EXPECT_LT(vertex.position.y, 0.97f);
        }
        if (c.z > 0.9f && c.x < 0.1f) {
            EXPECT_GT(vertex.position.y, 0.9f);
        }
    }
    EXPECT_GT(red, 50);
    EXPECT_GT(blue, 50);
    EXPECT_GT(white, 50);
    EXPECT_EQ(red + blue + white, static_cast<int>(character.vertices.size()));
}

// A round object's far version: fewer triangles, the same texture, standing on the ground, and an
// outline that neither shrinks inside the full one's nor grows past it by more than a little (its
// parts are widened to make up for their fewer sides; rocks and bushes are jittered anew, by up
// to 0.07). Objects of boxes alone have none.
TEST(generated_models, far_versions_keep_the_outline_with_fewer_triangles) {
    for (const auto& name : static_models) {
        const bool round{ name != "house" && name != "fence" && name != "tent" };
        EXPECT_EQ(std::filesystem::is_regular_file(path_of(name + "_far")), round) << name;
        if (!round) {
            continue;
        }
        const auto full = read_exactly<no::static_object_vertex>(name);
        const auto far = read_exactly<no::static_object_vertex>(name + "_far");
        EXPECT_EQ(far.name, name + "_far");
        EXPECT_EQ(far.texture, full.texture) << name;
        EXPECT_LT(far.indices.size(), full.indices.size()) << name;
        const glm::vec3 size{ full.max.x - full.min.x, full.max.y - full.min.y, full.max.z - full.min.z };
        const auto near = [&](float a, float b, float extent) { return std::abs(a - b) <= std::max(0.1f, 0.08f * extent); };
        EXPECT_TRUE(near(far.min.x, full.min.x, size.x) && near(far.max.x, full.max.x, size.x)) << name;
        EXPECT_TRUE(near(far.min.y, full.min.y, size.y) && near(far.max.y, full.max.y, size.y)) << name;
        EXPECT_TRUE(near(far.min.z, full.min.z, size.z) && near(far.max.z, full.max.z, size.z)) << name;
    }
    // The trees, most of a far view, lose at least a quarter of their triangles.
    for (const std::string name : { "tree_oak", "tree_pine" }) {
        const auto full = read_exactly<no::static_object_vertex>(name);
        const auto far = read_exactly<no::static_object_vertex>(name + "_far");
        EXPECT_LE(far.indices.size() * 4, full.indices.size() * 3) << name;
    }
}

// An animator over a model loaded from the assets, with a clock of the test's own.
struct posed {
    explicit posed(const std::string& name) {
        model.load_skeleton(read_exactly<no::animated_mesh_vertex>(name));
        animator = std::make_unique<no::skeletal_animator>(model);
        animator->set_clock([this] { return now.load(); });
        instance = animator->add_instance();
    }

    void at(const std::string& animation, float seconds) {
        animator->set_animation(instance, animation);
        now = 0;
        animator->sync();
        now = static_cast<int64_t>(std::llround(seconds * 1e6));
        animator->animate();
        animator->sync();
    }

    glm::vec3 joint(const std::string& name) const {
        for (int i{ 0 }; i < model.total_nodes(); i++) {
            if (model.node(i).name == name) {
                return glm::vec3{ animator->node_transform(instance, i)[3] };
            }
        }
        ADD_FAILURE() << "no joint " << name;
        return {};
    }

    no::model model;
    std::unique_ptr<no::skeletal_animator> animator;
    std::atomic<int64_t> now{ 0 };
    int instance{ -1 };
};

// From the contact of one foot to that of the other, the foot that was in front moves back by one
// step while the body moves on by the same distance: the feet do not slide at the rules' speeds.
TEST(generated_models, gaits_match_the_movement_speeds) {
    for (const std::string name : { "character", "goblin" }) {
        posed figure{ name };
        for (const auto& [animation, tiles_per_second] : { std::pair{ "walk", 0.03f * 60.0f }, std::pair{ "run", 0.05f * 60.0f },
                                                           std::pair{ "walk_spear", 0.03f * 60.0f } }) {
            const auto& record = figure.model.animation(figure.model.index_of_animation(animation));
            const float half_cycle{ record.duration / record.ticks_per_second * 0.5f };
            figure.at(animation, 0.0f);
            const float front{ figure.joint("foot_l").z };
            figure.at(animation, half_cycle);
            const float back{ figure.joint("foot_l").z };
            EXPECT_GT(front, back) << name << " " << animation;
            EXPECT_NEAR((front - back) / half_cycle, tiles_per_second, tiles_per_second * 0.15f) << name << " " << animation;
        }
    }
}

// Items hang on the node the table names, and the sword's grip follows the right hand through
// every animation.
TEST(generated_models, attachments_put_items_in_the_right_hands) {
    const auto table = no::load_attachment_table("assets/models/attachments.noma");
    for (const std::string parent : { "character", "goblin" }) {
        posed figure{ parent };
        no::model sword;
        sword.load_skeleton(read_exactly<no::animated_mesh_vertex>("sword"));
        no::skeletal_animator sword_animator{ sword };
        const int held{ sword_animator.add_instance() };
        for (const auto& animation : character_animations) {
            const int index{ figure.model.index_of_animation(animation) };
            for (const auto& [item, node] : { std::pair{ "sword", "hand_r" }, std::pair{ "shield", "hand_l" },
                                              std::pair{ "spear", "hand_r" }, std::pair{ "fishing_rod", "hand_r" },
                                              std::pair{ "axe", "hand_r" }, std::pair{ "helmet", "head" } }) {
                no::attachment found;
                ASSERT_TRUE(no::find_attachment(table, figure.model, index, item, found)) << parent << " " << animation << " " << item;
                EXPECT_EQ(figure.model.node(found.node).name, node) << parent << " " << animation << " " << item;
            }

            figure.at(animation, 0.3f);
            no::attachment placement;
            no::find_attachment(table, figure.model, index, "sword", placement);
            sword_animator.set_animation(held, "default");
            sword_animator.set_attached(held, true);
            sword_animator.set_attachment(held, placement);
            sword_animator.set_root(held, figure.animator->node_transform(figure.instance, placement.node));
            sword_animator.sync();
            sword_animator.animate();
            sword_animator.sync();
            const glm::vec3 grip{ sword_animator.draw_state(held).bones[0] * glm::vec4{ 0.0f, 0.0f, 0.0f, 1.0f } };
            const glm::vec3 right{ figure.joint("hand_r") };
            const glm::vec3 left{ figure.joint("hand_l") };
            EXPECT_LT(glm::length(grip - right), 0.12f) << parent << " " << animation;
            EXPECT_GT(glm::length(grip - left), 0.2f) << parent << " " << animation;
        }
    }
}

}
