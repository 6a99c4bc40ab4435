// The content pipeline's models: writes every model the game draws into ASSETS/models (".nom"),
// its texture into ASSETS/textures and the attachment table ASSETS/models/attachments.noma. Run at
// build time; the output depends only on the code (game_models*.cpp).
// Usage: model_generator ASSETS

#include "game_models.hpp"
#include "modelling.hpp"

#include "no/io_stream.hpp"
#include "no/png.hpp"
#include "no/surface.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class writer {
public:
    explicit writer(std::string root) : root{ std::move(root) }, palette{ modelling::palette_image() } {
        std::filesystem::create_directories(this->root + "/textures");
    }

    template<typename V>
    void model(const no::model_data<V>& data) {
        no::export_model(root + "/models/" + data.name + ".nom", data);
        if (!no::save_png(palette, root + "/textures/" + data.texture + ".png")) {
            failed = true;
        }
        std::printf("models/%s.nom: %zu vertices, %zu nodes, %zu animations\n", data.name.c_str(), data.vertices.size(),
                    data.nodes.size(), data.animations.size());
    }

    std::string root;
    no::surface palette;
    bool failed{ false };
};

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: model_generator ASSETS\n");
        return 2;
    }
    writer out{ argv[1] };
    const generated_models set{ generate_models() };
    for (const auto& model : set.skinned) {
        out.model(model);
    }
    for (const auto& model : set.statics) {
        out.model(model);
    }
    // Written last: the build takes it as the sign that every model is there.
    no::io_stream stream;
    no::write_attachment_table(stream, set.attachments);
    no::write_file(out.root + "/models/attachments.noma", stream);
    std::printf("models/attachments.noma: %zu placements\n", set.attachments.size());
    return out.failed ? 1 : 0;
}
