// The model files, decoded as the game decodes them. BRAKMOR_DECODER picks the format:
//   1 model_file: a ".nom" read as skinned (or, when its vertex size says so, static), then its
//     skeleton animated at a few moments, so damaged hierarchies and key tracks are evaluated too
//   2 attachment_table: "models/attachments.noma", then every entry looked up on a small model

#include "no/model.hpp"
#include "no/model_data.hpp"
#include "no/skeletal_animator.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

[[maybe_unused]] void animate_everything(const no::model_data<no::animated_mesh_vertex>& data) {
    no::model model;
    model.load_skeleton(data);
    no::skeletal_animator animator{ model };
    int64_t now{ 0 };
    animator.set_clock([&now] { return now; });
    const int instance{ animator.add_instance() };
    for (int a{ 0 }; a < model.total_animations() && a < 4; a++) {
        animator.set_animation(instance, model.animation(a).name);
        animator.set_attached(instance, a % 2 == 1);
        for (const int64_t moment : { 0, 16'000, 400'000, 3'000'000 }) {
            now = moment;
            animator.sync();
            animator.animate();
        }
        animator.is_done(instance);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string bytes{ reinterpret_cast<const char*>(data), size };
#if BRAKMOR_DECODER == 1
    no::io_stream stream{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
    no::model_data<no::animated_mesh_vertex> skinned;
    int32_t vertex_size{ 0 };
    if (no::read_model(stream, skinned, &vertex_size)) {
        animate_everything(skinned);
    } else if (vertex_size == static_cast<int32_t>(sizeof(no::static_object_vertex))) {
        no::io_stream again{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
        no::model_data<no::static_object_vertex> still;
        no::read_model(again, still);
    }
#elif BRAKMOR_DECODER == 2
    no::io_stream stream{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
    const auto table = no::read_attachment_table(stream);
    no::model_data<no::animated_mesh_vertex> parent;
    parent.name = "character";
    parent.nodes = { { "root", glm::mat4{ 1.0f }, { 1 } }, { "hand_r", glm::mat4{ 1.0f }, {} } };
    parent.bones = { glm::mat4{ 1.0f }, glm::mat4{ 1.0f } };
    no::model_animation idle;
    idle.name = "idle";
    idle.channels.resize(2);
    idle.channels[1].bone = 1;
    parent.animations = { idle };
    no::model model;
    model.load_skeleton(parent);
    for (const auto& entry : table) {
        no::attachment found;
        no::find_attachment(table, model, 0, entry.child_model, found);
    }
#endif
    return 0;
}
