// Shader includes: a line #include "name" takes the text of a file in the shaders folder; names
// that leave the folder, missing files, includes inside included files and includes above the
// #version line are refused with their reason.

#include "no/gl.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A shaders folder with a few shared files, and a file beside it that ".." would reach.
class shader_include_test : public testing::Test {
protected:
    void SetUp() override {
        no::write_file((shaders / "light.glsl").string(), "vec3 light() { return vec3(1.0); }\n");
        no::write_file((shaders / "parts/sub.glsl").string(), "float sub;\n");
        no::write_file((shaders / "no_break.glsl").string(), "float f;");
        no::write_file((shaders / "nested.glsl").string(), "float a;\n#include \"light.glsl\"\n");
        no::write_file((shaders / "versioned.glsl").string(), "#version 330 core\nfloat a;\n");
        no::write_file((root / "outside.glsl").string(), "float outside;\n");
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    const fs::path root{ fs::temp_directory_path() / ("shader_include_tests_" + std::to_string(getpid())) };
    const fs::path shaders{ root / "shaders" };
};

}

TEST_F(shader_include_test, includes_are_expanded_in_place_or_refused_with_the_reason) {
    struct include_case {
        const char* what;
        std::string source;
        std::string text;  // expected when accepted
        std::string error; // a part of the expected error when refused
    };
    const std::string version{ "#version 330 core\n" };
    const include_case cases[]{
        { "plain source", version + "in vec3 a;\nvoid main() {}", version + "in vec3 a;\nvoid main() {}", "" },
        { "one include", version + "#include \"light.glsl\"\nvoid main() {}\n", version + "vec3 light() { return vec3(1.0); }\nvoid main() {}\n", "" },
        { "blanks and a subfolder", version + "  #  include  \"parts/sub.glsl\" \r\nx\n", version + "float sub;\nx\n", "" },
        { "a file without a last line break", version + "#include \"no_break.glsl\"\nx", version + "float f;\nx", "" },
        { "missing file", version + "#include \"missing.glsl\"\n", "", "line 2: #include \"missing.glsl\": no such file" },
        { "..", version + "#include \"../outside.glsl\"\n", "", "line 2: #include \"../outside.glsl\": the name leaves the shaders folder" },
        { "absolute path", version + "#include \"" + (shaders / "light.glsl").string() + "\"\n", "", "an absolute path" },
        { "empty name", version + "#include \"\"\n", "", "the name is empty" },
        { "not quoted", version + "#include <light.glsl>\n", "", "line 2: expected #include \"name\", found #include <light.glsl>" },
        { "include in an included file", version + "#include \"nested.glsl\"\n", "",
          "#include \"nested.glsl\": its line 2 is #include \"light.glsl\" (an included file includes nothing" },
        { "#version in an included file", version + "#include \"versioned.glsl\"\n", "", "its line 1 is #version 330 core" },
        { "include above #version", "#include \"light.glsl\"\n" + version, "", "line 1: #include \"light.glsl\": comes before the #version line" },
    };
    for (const auto& c : cases) {
        const no::shader_source expanded{ no::expand_shader_includes(c.source, shaders.string()) };
        if (c.error.empty()) {
            EXPECT_EQ(expanded.error, "") << c.what;
            EXPECT_EQ(expanded.text, c.text) << c.what;
        } else {
            EXPECT_NE(expanded.error.find(c.error), std::string::npos) << c.what << ": " << expanded.error;
            EXPECT_EQ(expanded.text, "") << c.what;
        }
    }
}

// A shader's stage files sit in its own folder; the shaders folder is that folder's parent.
TEST_F(shader_include_test, a_stage_file_includes_from_the_parent_of_its_folder) {
    no::write_file((shaders / "lit/vertex.glsl").string(), "#version 330 core\n#include \"light.glsl\"\n");
    for (const fs::path& folder : { shaders / "lit", shaders / "lit/" }) {
        const no::shader_source vertex{ no::read_shader_source(folder.string(), "vertex.glsl") };
        EXPECT_EQ(vertex.error, "") << folder;
        EXPECT_EQ(vertex.text, "#version 330 core\nvec3 light() { return vec3(1.0); }\n") << folder;
    }
}
