/*
 * Checks the renderer against a real GL context, mostly by asking GL itself what arrived instead
 * of trusting the renderer's own records. Each test gets a fresh context from the fixture, creates
 * shaders, textures or vertex arrays by id, and reads back pixels, uniforms, buffer sizes or
 * attribute settings. Much of this relies on bound state: creating an object leaves it bound, and
 * the calls and GL queries after it act on that object. Shader sources and log pages are files, so
 * tests write sources first and search the log afterwards.
 */
#include "no/gl.hpp"
#include "gl_context.hpp"
#include "private_log.hpp"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int screen_width{ 160 };
constexpr int screen_height{ 120 };

// The context is a member, so it exists before SetUp runs and goes away with the test. A failed
// assertion in SetUp skips the test body, which would otherwise make GL calls without a context.
class renderer_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_private_log_folder();
    }

    void SetUp() override {
        ASSERT_TRUE(context.ready());
    }

    // Screen pixels are counted from the top here; read_pixel_at counts from the bottom.
    static no::vector3<int> pixel_at_screen(int x, int y) {
        // With 120 rows, screen row 0 is GL row 119 and screen row 40 is GL row 79.
        return no::read_pixel_at({ x, screen_height - 1 - y });
    }

    // A shader is named by its folder, and the two stages have fixed file names inside it.
    static void write_shader(const std::string& folder, const std::string& vertex, const std::string& fragment) {
        no::write_file(folder + "/vertex.glsl", vertex);
        no::write_file(folder + "/fragment.glsl", fragment);
    }

    test::gl_context context{ screen_width, screen_height };
};

}

TEST_F(renderer_test, read_back_of_a_cleared_framebuffer) {
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(no::read_pixel_at({ 3, 5 }), (no::vector3<int>{ 255, 0, 0 }));
    // Pixel packing is global GL state with a default of 4; reading one pixel must not leave
    // another value behind for later reads.
    GLint alignment{ 0 };
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
}

TEST_F(renderer_test, textured_rectangle_lands_on_its_pixels) {
    const int shader{ no::create_shader(no::asset_path("shaders/sprite")) };
    EXPECT_TRUE(test::log_contains("Loading shader " + no::asset_path("shaders/sprite") + " (in_Position, in_Color, in_TexCoords)"));
    // No shader id is passed: the variable is looked up in the bound shader, which is the one just
    // created.
    no::get_shader_variable("uni_Color").set(no::vector4<float>{ 1.0f, 1.0f, 1.0f, 1.0f });
    no::ortho_camera camera;
    camera.width = screen_width;
    camera.height = screen_height;
    camera.zoom = 2.0f;
    no::set_shader_view_projection(camera);

    // Left pixel green, right pixel blue: the rectangle shows them side by side.
    uint32_t texels[2]{ 0xFF00FF00, 0xFFFF0000 };
    // In little-endian memory 0xFF00FF00 is the bytes 00 FF 00 FF, opaque green in rgba order, and
    // 0xFFFF0000 is 00 00 FF FF, opaque blue.
    const no::surface image{ texels, 2, 1, no::pixel_format::rgba, no::surface::construct_by::copy };
    const int texture{ no::create_texture(image) };
    EXPECT_EQ(no::texture_size(texture), (no::vector2<int>{ 2, 1 }));

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    no::rectangle quad;
    no::bind_texture(texture);
    no::set_shader_model(no::transform2{ 10.0f, 20.0f, 20.0f, 15.0f });
    quad.bind();
    quad.draw();

    // UI (10, 20) to (30, 35) at zoom 2: screen pixels x 20..59, y 40..69.
    EXPECT_EQ(pixel_at_screen(20, 40), (no::vector3<int>{ 0, 255, 0 }));
    // The rectangle is 40 screen pixels wide, so each texel covers 20 columns and the colour
    // changes between columns 39 and 40. The corners chosen also pin the first and last rows.
    EXPECT_EQ(pixel_at_screen(39, 69), (no::vector3<int>{ 0, 255, 0 }));
    EXPECT_EQ(pixel_at_screen(40, 40), (no::vector3<int>{ 0, 0, 255 }));
    EXPECT_EQ(pixel_at_screen(59, 69), (no::vector3<int>{ 0, 0, 255 }));
    // One pixel beyond each of the four edges must still show the clear colour, so a rectangle one
    // pixel too large fails.
    for (const auto& outside : { no::vector2<int>{ 19, 50 }, { 60, 50 }, { 30, 39 }, { 30, 70 } }) {
        EXPECT_EQ(pixel_at_screen(outside.x, outside.y), (no::vector3<int>{ 0, 0, 0 })) << outside.x << ", " << outside.y;
    }
    no::delete_texture(texture);
    no::delete_shader(shader);
}

TEST_F(renderer_test, model_view_projection_upload_uses_the_latest_of_each) {
    const int shader{ no::create_shader(no::asset_path("shaders/sprite")) };
    const auto& record = no::renderer_state().shaders[shader];
    // Reads the matrix back from the GL program, so a value that was stored but not uploaded fails
    // the test.
    const auto uploaded = [&] {
        glm::mat4 value{ 0.0f };
        glGetUniformfv(record.id, record.model_view_projection_location, glm::value_ptr(value));
        return value;
    };
    const glm::mat4 view{ glm::translate(glm::mat4{ 1.0f }, { 1.0f, 2.0f, 3.0f }) };
    const glm::mat4 projection{ glm::ortho(0.0f, 10.0f, 10.0f, 0.0f, 0.1f, 100.0f) };
    const glm::mat4 model{ glm::scale(glm::mat4{ 1.0f }, { 2.0f, 4.0f, 1.0f }) };
    no::set_shader_view_projection(view, projection);
    // No model has been set yet, so it must count as the identity. Comparing glm matrices with ==
    // is exact, which also fixes the order of multiplication.
    EXPECT_EQ(uploaded(), projection * view);
    no::set_shader_model(model);
    EXPECT_EQ(uploaded(), projection * view * model);
    // The view changes back to the identity while the model from the earlier call must stay in
    // effect.
    no::set_shader_view_projection(glm::mat4{ 1.0f }, projection);
    EXPECT_EQ(uploaded(), projection * model);
    no::delete_shader(shader);
}

TEST_F(renderer_test, freed_ids_are_reused_lowest_first) {
    // One set of checks serves three kinds of object through a pair of functions for each.
    struct table {
        const char* name;
        std::function<int()> create;
        std::function<void(int)> destroy;
    };
    const std::string sprite{ no::asset_path("shaders/sprite") };
    const std::vector<table> tables{
        { "vertex arrays", [] { return no::create_vertex_array({ { 0, 2, false } }); }, no::delete_vertex_array },
        { "textures", [] { return no::create_texture(); }, no::delete_texture },
        { "shaders", [&] { return no::create_shader(sprite); }, no::delete_shader },
    };
    for (const auto& kind : tables) {
        SCOPED_TRACE(kind.name);
        // The first id is taken as it comes, because the renderer may already hold objects of that
        // kind.
        const int first{ kind.create() };
        EXPECT_EQ(kind.create(), first + 1);
        EXPECT_EQ(kind.create(), first + 2);
        // Freeing the middle id makes it the next one given out, and after that the numbering goes
        // on at first + 3. Destroying -1 must change nothing, or the ids that follow would shift.
        kind.destroy(first + 1);
        kind.destroy(-1);
        EXPECT_EQ(kind.create(), first + 1);
        EXPECT_EQ(kind.create(), first + 3);
        for (int id{ first }; id <= first + 3; id++) {
            kind.destroy(id);
        }
        // With all four freed in rising order the lowest id comes back, not the one freed last.
        EXPECT_EQ(kind.create(), first);
        kind.destroy(first);
    }
}

TEST_F(renderer_test, buffer_stores_only_grow_and_indices_count_whole_shorts) {
    const int id{ no::create_vertex_array({ { 0, 1, false } }) };
    std::vector<unsigned char> bytes(200, 7);
    const auto& record = no::renderer_state().vertex_arrays[id];
    // Asks GL for the size of the actual store, to be compared with the size in the record. It
    // changes the array buffer binding on the way.
    const auto gl_size = [&] {
        GLint size{ 0 };
        glBindBuffer(GL_ARRAY_BUFFER, record.vertex_buffer.id);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        return size;
    };
    // An upload of 40 bytes after one of 100 keeps the store at 100; 200 bytes make it grow to
    // 200.
    for (const auto& [upload, capacity] : { std::pair{ 100u, 100 }, std::pair{ 40u, 100 }, std::pair{ 200u, 200 } }) {
        no::set_vertex_array_vertices(id, bytes.data(), upload);
        EXPECT_EQ(record.vertex_buffer.size, static_cast<unsigned int>(capacity)) << upload;
        EXPECT_EQ(gl_size(), capacity) << upload;
    }
    no::set_vertex_array_indices(id, bytes.data(), 12);
    // An index takes two bytes, so 12 bytes are 6 indices. 13 bytes are still 6, as the odd byte
    // completes none, although the buffer size records all 13.
    EXPECT_EQ(record.indices, 6);
    no::set_vertex_array_indices(id, bytes.data(), 13);
    EXPECT_EQ(record.indices, 6);
    EXPECT_EQ(record.index_buffer.size, 13u);
    no::set_vertex_array_indices(id, bytes.data(), 2);
    // The index count follows the latest upload downwards, so a draw does not read indices left
    // from a longer one.
    EXPECT_EQ(record.indices, 1);
    no::delete_vertex_array(id);
}

TEST_F(renderer_test, mixed_attribute_list_gets_stride_and_offsets) {
    // Each entry is a type, a component count and a normalized flag. Three floats take 12 bytes,
    // two floats 8, four bytes 4 and one integer 4, which makes a stride of 28 and offsets of 0,
    // 12, 20 and 24.
    const std::vector<no::vertex_attribute_specification> attributes{ { 0, 3, false }, { 0, 2, false }, { 2, 4, true }, { 1, 1, false } };
    EXPECT_EQ(no::vertex_size(attributes), 28);
    const int id{ no::create_vertex_array(attributes) };
    struct expected {
        GLint offset, size, type, normalized, integer;
    };
    // The normalized bytes reach the shader as floats, so their integer flag stays 0. The last
    // attribute must be set up as a true integer, because a float setup would convert its values.
    const expected table[]{ { 0, 3, GL_FLOAT, 0, 0 }, { 12, 2, GL_FLOAT, 0, 0 }, { 20, 4, GL_UNSIGNED_BYTE, 1, 0 }, { 24, 1, GL_INT, 0, 1 } };
    for (GLuint i{ 0 }; i < 4; i++) {
        SCOPED_TRACE(i);
        GLint stride{ 0 }, size{ 0 }, type{ 0 }, normalized{ 0 }, integer{ 0 }, enabled{ 0 };
        void* pointer{ nullptr };
        // These queries read the vertex array bound at the moment, so they depend on
        // create_vertex_array leaving the new one bound.
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &integer);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(stride, 28);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer), static_cast<std::uintptr_t>(table[i].offset));
        EXPECT_EQ(size, table[i].size);
        EXPECT_EQ(type, table[i].type);
        EXPECT_EQ(normalized, table[i].normalized);
        EXPECT_EQ(integer, table[i].integer);
        EXPECT_EQ(enabled, 1);
    }
    no::delete_vertex_array(id);
}

TEST_F(renderer_test, vertex_inputs_are_found_in_order_and_bound_to_their_locations) {
    write_shader("shaders/x",
                 "#version 330 core\nin vec3 a_Position;\nin vec2 a_Tex;\nout vec2 v_Tex;\n"
                 "void main() { v_Tex = a_Tex; gl_Position = vec4(a_Position, 1.0); }\n",
                 "#version 330 core\nin vec2 v_Tex;\nout vec4 color;\nvoid main() { color = vec4(v_Tex, 0.0, 1.0); }\n");
    const int shader{ no::create_shader("shaders/x") };
    EXPECT_TRUE(test::log_contains("Loading shader shaders/x (a_Position, a_Tex)"));
    const GLuint program{ no::renderer_state().shaders[shader].id };
    // Locations follow the order of the inputs in the source, which is also the order in which
    // attributes are numbered in a vertex array.
    EXPECT_EQ(glGetAttribLocation(program, "a_Position"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "a_Tex"), 1);
    EXPECT_EQ(no::renderer_state().bound_shader, shader);
    // GL gives -1 for a name the program does not have and ignores uploads to that location.
    EXPECT_EQ(no::get_shader_variable("not_a_uniform").location, -1);
    no::delete_shader(shader);

    // The uniform is skipped, and the last input is not listed because no semicolon ends it. The
    // name is what follows the second space, so the doubled space after "in" makes it "float b".
    EXPECT_EQ(no::shader_attribute_names("in vec4 a;\nuniform mat4 m;\nin  float b;\nin vec2 c"), (std::vector<std::string>{ "a", "float b" }));
}

// The inputs are found in the source as compiled, includes expanded; a refused include is logged
// and leaves an empty program that is not bound, without a GL error.
TEST_F(renderer_test, shaders_compile_with_their_includes_expanded) {
    // The file lies in the shaders folder itself while the shader including it sits one folder
    // deeper, so include names start from the shaders folder. a_Tex is declared nowhere else in
    // the vertex source, so finding it proves that the expansion came first.
    no::write_file("shaders/shared_inputs.glsl", "in vec2 a_Tex;\n");
    write_shader("shaders/included",
                 "#version 330 core\nin vec3 a_Position;\n#include \"shared_inputs.glsl\"\nout vec2 v_Tex;\n"
                 "void main() { v_Tex = a_Tex; gl_Position = vec4(a_Position, 1.0); }\n",
                 "#version 330 core\nin vec2 v_Tex;\nout vec4 color;\nvoid main() { color = vec4(v_Tex, 0.0, 1.0); }\n");
    const int shader{ no::create_shader("shaders/included") };
    EXPECT_TRUE(test::log_contains("Loading shader shaders/included (a_Position, a_Tex)"));
    const GLuint program{ no::renderer_state().shaders[shader].id };
    GLint linked{ GL_FALSE };
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(glGetAttribLocation(program, "a_Tex"), 1);
    no::delete_shader(shader);

    const int errors_before{ no::gl_error_count() };
    write_shader("shaders/escaping", "#version 330 core\nin vec3 a_Position;\nvoid main() { gl_Position = vec4(a_Position, 1.0); }\n",
                 "#version 330 core\n#include \"../secret.glsl\"\n");
    // A refused shader still takes an id, which is why it is deleted at the end like a loaded one.
    const int refused{ no::create_shader("shaders/escaping") };
    EXPECT_TRUE(test::log_contains(
        "Shader shaders/escaping not loaded: fragment.glsl, line 2: #include \"../secret.glsl\": the name leaves the shaders folder"));
    EXPECT_NE(no::renderer_state().bound_shader, refused);
    // The variable still holds GL_TRUE from the shader above, so reading GL_FALSE shows that the
    // query reached a real program object.
    glGetProgramiv(no::renderer_state().shaders[refused].id, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_FALSE);
    EXPECT_EQ(no::gl_error_count(), errors_before);
    no::delete_shader(refused);
}

TEST_F(renderer_test, texture_filters_follow_the_scale_option) {
    struct filters {
        no::scale_option scaling;
        bool mipmap;
        GLint minification, magnification;
    };
    const no::surface image{ 4, 4, no::pixel_format::bgra, 0xFF112233 };
    // Mipmaps change the minification filter alone, as magnification has no mipmap modes in GL.
    // The scaling cast from 7 falls back to plain nearest filtering even with mipmaps requested.
    for (const filters& expected : { filters{ no::scale_option::nearest_neighbour, false, GL_NEAREST, GL_NEAREST },
                                     filters{ no::scale_option::nearest_neighbour, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST },
                                     filters{ no::scale_option::linear, false, GL_LINEAR, GL_LINEAR },
                                     filters{ no::scale_option::linear, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR },
                                     filters{ static_cast<no::scale_option>(7), true, GL_NEAREST, GL_NEAREST } }) {
        const int texture{ no::create_texture(image, expected.scaling, expected.mipmap) };
        GLint minification{ 0 }, magnification{ 0 }, wrap_s{ 0 }, wrap_t{ 0 };
        // The query reads whichever texture is bound, so create_texture must leave the new one
        // bound.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minification);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnification);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
        EXPECT_EQ(minification, expected.minification);
        EXPECT_EQ(magnification, expected.magnification);
        EXPECT_EQ(wrap_s, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrap_t, GL_CLAMP_TO_EDGE);
        no::delete_texture(texture);
    }
}

TEST_F(renderer_test, sprite_animation_selects_frames_inside_the_strip) {
    no::sprite_animation strip;
    strip.frames = 3;
    strip.set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
    strip.set_frame(2);
    // Texture coordinates are x, y, width and height. With three frames across the full strip,
    // frame 2 starts at 2/3 and is 1/3 wide.
    const auto expect_frame_two = [&] {
        const no::vector4<float> coords{ strip.rectangle.tex_coords() };
        EXPECT_FLOAT_EQ(coords.x, 2.0f / 3.0f);
        EXPECT_FLOAT_EQ(coords.y, 0.0f);
        EXPECT_FLOAT_EQ(coords.z, 1.0f / 3.0f);
        EXPECT_FLOAT_EQ(coords.w, 1.0f);
        EXPECT_EQ(strip.frame, 2);
    };
    expect_frame_two();
    EXPECT_EQ(strip.previous_frame, 0);
    // Frames run from 0 to 2, so 3 and -1 are both refused and the strip stays on frame 2.
    strip.set_frame(3);
    strip.set_frame(-1);
    expect_frame_two();

    // The uploaded texture coordinates of the last vertex (x, y + h) match.
    float vertex[8]{};
    // A vertex is eight floats, 32 bytes, with the texture coordinates in floats 6 and 7. The
    // fourth vertex starts at byte 96.
    glBindBuffer(GL_ARRAY_BUFFER, no::renderer_state().vertex_arrays[strip.rectangle.id()].vertex_buffer.id);
    glGetBufferSubData(GL_ARRAY_BUFFER, 3 * 32, 32, vertex);
    EXPECT_FLOAT_EQ(vertex[6], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(vertex[7], 1.0f);
}

// Players' drivers refuse different calls; a release build logs each kind once and goes on, a
// debug build stops at the first.
TEST_F(renderer_test, gl_errors_are_logged_once_per_kind) {
    write_shader("shaders/broken", "this is not GLSL", "neither is this");
    // The entry holds the text of the failing call and the name of the error. Source that does not
    // compile leaves a program that cannot be linked, and GL answers its use with an invalid
    // operation.
    const std::string entry{ "GL error: glUseProgram(renderer.shaders[id].id)\ninvalid operation" };
#ifdef NDEBUG
    const int errors_before{ no::gl_error_count() };
    const int first{ no::create_shader("shaders/broken") };
    no::delete_shader(first);
    const int second{ no::create_shader("shaders/broken") };
    no::delete_shader(second);
    // Each of the two attempts must raise the error count, although the page shows the entry once.
    EXPECT_GE(no::gl_error_count() - errors_before, 2);
    const std::string page{ test::log_page() };
    // The page stores escaped text, where the line break in the entry has become <br>, so a search
    // for the plain entry would miss it.
    const std::string escaped{ no::debug::escape(entry) };
    const std::size_t at{ page.find(escaped) };
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.find(escaped, at + escaped.size()), std::string::npos) << "logged twice";
    EXPECT_FALSE(test::log_contains("gl_error == GL_NO_ERROR"));
#else
    // This style runs the binary again for the dying part instead of continuing in a bare fork,
    // which suits a process that may have driver threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(no::create_shader("shaders/broken"), "");
    // The call dies in a child process, so these entries can be found only if they reached the
    // page before it ended.
    EXPECT_TRUE(test::log_contains(entry));
    EXPECT_TRUE(test::log_contains("gl_error == GL_NO_ERROR"));
#endif
}

// The direct texture call is made only where the context has it. The extra runs of this binary on a
// 4.5 core context and on a 3.3 context without the extension (tests/CMakeLists.txt) take both paths; either way the
// parameters land and no call is refused.
TEST_F(renderer_test, texture_parameters_use_the_direct_call_only_where_the_context_has_it) {
    const int errors_before{ no::gl_error_count() };
    GLint major{ 0 }, minor{ 0 };
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool has_extension{ glewIsSupported("GL_ARB_direct_state_access") == GL_TRUE };
    // Direct state access belongs to GL from 4.5 on, so 4.5 gives 45 and passes by version alone,
    // while 3.3 gives 33 and needs the extension.
    EXPECT_EQ(no::has_direct_state_access(), major * 10 + minor >= 45 || has_extension) << major << "." << minor;

    const no::surface image{ 4, 4, no::pixel_format::rgba, 0xFF112233 };
    const int texture{ no::create_texture(image, no::scale_option::linear, false) };
    GLint minification{ 0 };
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minification);
    EXPECT_EQ(minification, GL_LINEAR);
    no::delete_texture(texture);
    EXPECT_EQ(no::gl_error_count(), errors_before);
    // The counter covers errors the renderer noticed; asking GL as well catches one still pending.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The context version goes into the test report, which tells the runs on different contexts
    // apart.
    RecordProperty("context", std::to_string(major) + "." + std::to_string(minor) + (test::gl_context::is_core_profile() ? " core" : ""));
}

TEST_F(renderer_test, empty_upload_fails_the_assertion) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const int id{ no::create_vertex_array({ { 0, 1, false } }) };
    unsigned char byte{ 0 };
    // The pointer is valid, so it is the size of 0 that fails the check. The vertex array is
    // created beforehand, so a failure to create it cannot pass for the expected death.
    EXPECT_DEATH(no::set_vertex_array_vertices(id, &byte, 0), "");
    EXPECT_TRUE(test::log_contains("data && size > 0"));
}
