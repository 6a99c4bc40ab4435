// Every shader asset checked by the GLSL validator for its stage.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

TEST(shader_assets, every_shader_passes_the_glsl_validator) {
    const std::filesystem::path folder{ "assets/shaders" };
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int checked{ 0 };
    for (const auto& shader : std::filesystem::directory_iterator(folder)) {
        for (const auto& [file, stage] : { std::pair{ "vertex.glsl", "vert" }, std::pair{ "fragment.glsl", "frag" } }) {
            const auto path = shader.path() / file;
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
            const std::string command{ "glslangValidator -S " + std::string{ stage } + " '" + path.string() + "' 2>&1" };
            FILE* pipe{ popen(command.c_str(), "r") };
            ASSERT_NE(pipe, nullptr);
            std::string output;
            char buffer[256];
            while (std::fgets(buffer, sizeof(buffer), pipe)) {
                output += buffer;
            }
            const int status{ pclose(pipe) };
            EXPECT_EQ(status, 0) << path << ":\n" << output;
            checked++;
        }
    }
    // The renderers' six programs and the interface's sprite shader.
    EXPECT_GE(checked, 14);
}

}
