// Every shader asset checked by the GLSL validator for its stage, as the game compiles it: each
// stage file with its includes expanded by the renderer's own loader. (render_window_tests links
// the same programs in a 4.5 core context.)

#include "no/gl.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

TEST(shader_assets, every_shader_passes_the_glsl_validator) {
    const std::filesystem::path folder{ "assets/shaders" };
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    const std::filesystem::path expanded_file{ std::filesystem::temp_directory_path() /
                                               ("shader_asset_" + std::to_string(getpid()) + ".glsl") };
    int checked{ 0 };
    for (const auto& shader : std::filesystem::directory_iterator(folder)) {
        if (!shader.is_directory()) {
            continue; // a file shared by #include
        }
        for (const auto& [file, stage] : { std::pair{ "vertex.glsl", "vert" }, std::pair{ "fragment.glsl", "frag" } }) {
            const auto path = shader.path() / file;
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
            const no::shader_source source{ no::read_shader_source(shader.path().string(), file) };
            ASSERT_EQ(source.error, "") << path;
            // The shared files declare no vertex inputs: the inputs found in the expanded source
            // are the stage file's own, so its declared order is the vertex format's.
            if (std::string{ stage } == "vert") {
                EXPECT_EQ(no::shader_attribute_names(source.text), no::shader_attribute_names(no::read_file(path.string()))) << path;
            }
            no::write_file(expanded_file.string(), source.text);
            const std::string command{ "glslangValidator -S " + std::string{ stage } + " '" + expanded_file.string() + "' 2>&1" };
            FILE* pipe{ popen(command.c_str(), "r") };
            ASSERT_NE(pipe, nullptr);
            std::string output;
            char buffer[256];
            while (std::fgets(buffer, sizeof(buffer), pipe)) {
                output += buffer;
            }
            const int status{ pclose(pipe) };
            EXPECT_EQ(status, 0) << path << " expanded:\n" << output;
            checked++;
        }
    }
    std::filesystem::remove(expanded_file);
    // The renderers' six programs and the interface's sprite shader.
    EXPECT_GE(checked, 14);
}

}
