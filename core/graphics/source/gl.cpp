/*
 * Wraps OpenGL objects behind small integer ids. Creating a vertex array, texture or shader takes
 * a free slot in one shared table, stores the GL name there and returns the slot's index; deletion
 * clears the record so that the slot can be taken again. Drawing relies on GL's current bindings:
 * bind a shader, set its matrices, bind a texture and a vertex array, then draw. The rectangle and
 * sprite_animation types are built on these same functions. GL calls are followed by an error
 * check that counts failures and logs them.
 */
#include "no/gl.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"

#include <GL/glew.h>
#include <GL/glu.h>

#include <glm/gtc/type_ptr.hpp>

#include "gl_errors.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

// Sections: the GL error check and capabilities; slot allocation; vertex arrays; textures; shaders; matrices and
// uniforms; read-back; rectangle and sprite_animation.

namespace no {

namespace {

// The ids callers hold are indices into this object's vectors, not GL names, so an entry must
// never be moved or erased while its id is in use.
renderer tables;

struct gl_error_log {
    std::set<std::pair<std::string, GLenum>> logged_kinds;
    int count{ 0 };
};

// A function-local static is built on first use, so the log is ready however early the first check
// runs.
gl_error_log& error_log() {
    static gl_error_log log;
    return log;
}

}

void gl_errors::check(const char* call, const char* file, const char* function, int line) {
    const GLenum gl_error{ glGetError() };
    if (gl_error == GL_NO_ERROR) {
        return;
    }
    auto& log = error_log();
    // Counted before the duplicate test: a call failing 100 times with the same error in a release
    // build adds 100 here but writes one log entry.
    log.count++;
    // emplace reports false in second when this pair of call text and error code is already in the
    // set.
    if (!log.logged_kinds.emplace(call, gl_error).second) {
        return;
    }
    // gluErrorString can return null for a code it does not know, hence the fallback text below.
    const auto* description = reinterpret_cast<const char*>(gluErrorString(gl_error));
    debug::append(0, debug::message_type::critical, file, function, line,
                  std::string{ "GL error: " } + call + "\n" + (description ? description : "unknown error"));
#ifndef NDEBUG
    debug::append(0, debug::message_type::critical, file, function, line, "gl_error == GL_NO_ERROR");
    std::abort();
#endif
}

int gl_error_count() {
    return error_log().count;
}

}

namespace no {

namespace {

// Returns the lowest free index, where free means a GL name of 0. After ids 0, 1 and 2 are handed
// out and 1 is deleted, the next call returns 1 again. Growing the vector can move its records, so
// callers must take their reference after this call, and older references into the same table do
// not survive it.
template<typename Record>
int take_slot(std::vector<Record>& table) {
    for (int i{ 0 }; i < static_cast<int>(table.size()); i++) {
        if (table[i].id == 0) {
            return i;
        }
    }
    table.emplace_back();
    return static_cast<int>(table.size()) - 1;
}

// Ids come from other layers: an id that was never handed out is a programming error.
template<typename Record>
Record& record_of(std::vector<Record>& table, int id) {
    // Only the range is checked. The id of a deleted object passes until the slot is reused, and
    // then it reaches the new object.
    ASSERT(id >= 0 && id < static_cast<int>(table.size()));
    return table[id];
}

// The mipmap variants are valid for minification only, so callers asking for a magnification
// filter must pass false.
int gl_scale_option(scale_option scaling, bool mipmap) {
    switch (scaling) {
    case scale_option::nearest_neighbour: return mipmap ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    case scale_option::linear: return mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    default: return GL_NEAREST;
    }
}

int component_size(const vertex_attribute_specification& attribute) {
    return attribute.type == vertex_attribute_specification::unsigned_byte ? 1 : 4;
}

// The direct-state call needs OpenGL 4.5 or ARB_direct_state_access; on an older context the same
// parameter is set on the bound texture, which load_texture has just bound. The entry point alone
// proves nothing: GLEW loads it whenever the driver exports it, whatever the context supports.
void set_texture_parameter(GLuint texture, GLenum name, GLint value) {
    if (has_direct_state_access()) {
        glTextureParameteri(texture, name, value);
    } else {
        glTexParameteri(GL_TEXTURE_2D, name, value);
    }
}

}

// GLEW sets these flags during its initialisation; before that both read as false and the
// bound-texture path is taken.
bool has_direct_state_access() {
    return GLEW_VERSION_4_5 || GLEW_ARB_direct_state_access;
}

int max_texture_size() {
    // Stays 0 if the query fails, which selects the fallback below.
    GLint size{ 0 };
    CHECK_GL(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size));
    return size > 0 ? size : 1024; // every GL version guarantees 1024
}

const renderer& renderer_state() {
    return tables;
}

int vertex_size(const std::vector<vertex_attribute_specification>& attributes) {
    return attribute_offset(attributes, static_cast<int>(attributes.size()));
}

// Sums the bytes of the attributes before index, with no padding between them, so vertex data must
// be packed just as tightly. For three floats followed by four unsigned bytes, index 1 gives 12
// and index 2 gives 16. An index past the end stops at the last attribute, which is how
// vertex_size gets the whole stride.
int attribute_offset(const std::vector<vertex_attribute_specification>& attributes, int index) {
    int offset{ 0 };
    for (int i{ 0 }; i < index && i < static_cast<int>(attributes.size()); i++) {
        offset += attributes[i].components * component_size(attributes[i]);
    }
    return offset;
}

// Vertex arrays

int create_vertex_array(const std::vector<vertex_attribute_specification>& attributes) {
    const int id{ take_slot(tables.vertex_arrays) };
    auto& vertex_array = tables.vertex_arrays[id];
    vertex_array = {};
    CHECK_GL(glGenVertexArrays(1, &vertex_array.id));
    CHECK_GL(glGenBuffers(1, &vertex_array.vertex_buffer.id));
    CHECK_GL(glGenBuffers(1, &vertex_array.index_buffer.id));
    // Must come before the attribute setup: glVertexAttribPointer records its layout in the bound
    // vertex array and takes its data from the buffer bound to GL_ARRAY_BUFFER at that moment. The
    // new vertex array is still bound on return.
    bind_vertex_array(id);
    const int vertex_size{ no::vertex_size(attributes) };
    for (GLuint i{ 0 }; i < static_cast<GLuint>(attributes.size()); i++) {
        const auto& attribute = attributes[i];
        const GLboolean normalized{ attribute.normalized ? GLboolean{ GL_TRUE } : GLboolean{ GL_FALSE } };
        // With a buffer bound, GL reads this pointer argument as a byte offset into that buffer,
        // not as an address.
        const auto* attribute_pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(attribute_offset(attributes, static_cast<int>(i))));
        switch (attribute.type) {
        case vertex_attribute_specification::floating_point:
            CHECK_GL(glVertexAttribPointer(i, attribute.components, GL_FLOAT, normalized, vertex_size, attribute_pointer));
            break;
        case vertex_attribute_specification::integer:
            CHECK_GL(glVertexAttribIPointer(i, attribute.components, GL_INT, vertex_size, attribute_pointer));
            break;
        case vertex_attribute_specification::unsigned_byte:
            CHECK_GL(glVertexAttribPointer(i, attribute.components, GL_UNSIGNED_BYTE, normalized, vertex_size, attribute_pointer));
            break;
        default:
            break;
        }
        CHECK_GL(glEnableVertexAttribArray(i));
    }
    return id;
}

void bind_vertex_array(int id) {
    const auto& vertex_array = record_of(tables.vertex_arrays, id);
    // The vertex array goes first because the element buffer binding is stored inside whichever
    // one is bound. The GL_ARRAY_BUFFER binding is not part of that state, so it is set separately
    // for later uploads.
    CHECK_GL(glBindVertexArray(vertex_array.id));
    CHECK_GL(glBindBuffer(GL_ARRAY_BUFFER, vertex_array.vertex_buffer.id));
    CHECK_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vertex_array.index_buffer.id));
}

void set_vertex_array_vertices(int id, unsigned char* data, unsigned int size) {
    ASSERT(data && size > 0);
    auto& vertex_array = record_of(tables.vertex_arrays, id);
    auto& buffer = vertex_array.vertex_buffer;
    CHECK_GL(glBindBuffer(GL_ARRAY_BUFFER, vertex_array.vertex_buffer.id));
    // buffer.size is the allocated capacity, not the length of the latest data. After an upload of
    // 256 bytes, one of 128 overwrites the front and leaves the size at 256, so a later 200 still
    // fits; 300 would reallocate.
    if (!buffer.initialized || buffer.size < size) {
        CHECK_GL(glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW));
        buffer.initialized = true;
        buffer.size = size;
    } else {
        CHECK_GL(glBufferSubData(GL_ARRAY_BUFFER, 0, size, data));
    }
}

void set_vertex_array_indices(int id, unsigned char* data, unsigned int size) {
    ASSERT(data && size > 0);
    auto& vertex_array = record_of(tables.vertex_arrays, id);
    auto& buffer = vertex_array.index_buffer;
    CHECK_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vertex_array.index_buffer.id));
    if (!buffer.initialized || buffer.size < size) {
        CHECK_GL(glBufferData(GL_ELEMENT_ARRAY_BUFFER, size, data, GL_STATIC_DRAW));
        buffer.initialized = true;
        buffer.size = size;
    } else {
        CHECK_GL(glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, size, data));
    }
    // Indices are 16-bit, so 12 bytes make 6 indices. This is updated on each upload, even when
    // the buffer is reused, so a shorter list does not draw leftovers of a longer one.
    vertex_array.indices = static_cast<int>(size / 2);
}

// Does not bind anything: the id supplies the draw mode and index count, while the data comes from
// the vertex array currently bound. Call bind_vertex_array with the same id first.
void draw_vertex_array(int id) {
    const auto& vertex_array = record_of(tables.vertex_arrays, id);
    CHECK_GL(glDrawElements(vertex_array.draw_mode, vertex_array.indices, GL_UNSIGNED_SHORT, nullptr));
}

// Draws part of the index list; first and count are in indices, not bytes. With 12 indices, first
// 6 and count 10 are cut to 6 and 6, and the byte offset is 12. A first of 20 is cut to 12, which
// leaves nothing to draw. The vertex array must already be bound.
void draw_vertex_array(int id, int first, int count) {
    const auto& vertex_array = record_of(tables.vertex_arrays, id);
    first = std::clamp(first, 0, static_cast<int>(vertex_array.indices));
    // Needs the clamped first from the line above: it keeps the upper limit from going below zero,
    // which std::clamp does not allow.
    count = std::clamp(count, 0, static_cast<int>(vertex_array.indices) - first);
    if (count == 0) {
        return;
    }
    const auto offset = static_cast<std::uintptr_t>(first) * sizeof(uint16_t);
    CHECK_GL(glDrawElements(vertex_array.draw_mode, count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset)));
}

// Draws several index ranges in one GL call, each cut to the index list as in the single-range
// version. firsts and counts must each hold at least as many entries as ranges says.
void draw_vertex_array(int id, const int* firsts, const int* counts, int ranges) {
    const auto& vertex_array = record_of(tables.vertex_arrays, id);
    // Kept between calls so that clear() can reuse the memory instead of allocating for each draw.
    thread_local std::vector<GLsizei> cut_counts;
    thread_local std::vector<const void*> offsets;
    cut_counts.clear();
    offsets.clear();
    const int indices{ static_cast<int>(vertex_array.indices) };
    for (int i{ 0 }; i < ranges; i++) {
        const int first{ std::clamp(firsts[i], 0, indices) };
        const int count{ std::clamp(counts[i], 0, indices - first) };
        // Empty ranges are left out of both lists together, so that entry n of one still belongs
        // to entry n of the other.
        if (count > 0) {
            cut_counts.push_back(count);
            offsets.push_back(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * sizeof(uint16_t)));
        }
    }
    if (cut_counts.empty()) {
        return;
    }
    CHECK_GL(glMultiDrawElements(vertex_array.draw_mode, cut_counts.data(), GL_UNSIGNED_SHORT, offsets.data(),
                                 static_cast<GLsizei>(cut_counts.size())));
}

// Unlike the functions that go through record_of, deletion ignores an id that is out of range or
// already deleted, so repeating it does nothing.
void delete_vertex_array(int id) {
    if (id < 0 || id >= static_cast<int>(tables.vertex_arrays.size())) {
        return;
    }
    auto& vertex_array = tables.vertex_arrays[id];
    if (vertex_array.id == 0) {
        return;
    }
    CHECK_GL(glDeleteVertexArrays(1, &vertex_array.id));
    CHECK_GL(glDeleteBuffers(1, &vertex_array.vertex_buffer.id));
    CHECK_GL(glDeleteBuffers(1, &vertex_array.index_buffer.id));
    // Clearing the record sets the slot free for take_slot and drops the old buffer sizes, which
    // would otherwise be taken for the capacity of new buffers.
    vertex_array = {};
}

// Textures

int create_texture() {
    const int id{ take_slot(tables.textures) };
    auto& texture = tables.textures[id];
    texture = {};
    CHECK_GL(glGenTextures(1, &texture.id));
    return id;
}

int create_texture(const surface& image) {
    return create_texture(image, scale_option::nearest_neighbour, false);
}

int create_texture(const surface& image, scale_option scaling, bool mipmap) {
    const int id{ create_texture() };
    load_texture(id, image, scaling, mipmap);
    return id;
}

// Replaces the image and sampling settings of an existing texture, and leaves that texture bound.
// It can be called again on the same id with an image of another size.
void load_texture(int id, const surface& image, scale_option scaling, bool mipmap) {
    auto& texture = record_of(tables.textures, id);
    texture.size = image.size();
    // Describes the channel order of the source pixels; any format other than bgra is read as
    // rgba. The texture itself is stored as GL_RGBA either way.
    const GLenum format{ image.format() == pixel_format::bgra ? GLenum{ GL_BGRA } : GLenum{ GL_RGBA } };
    // glGenTextures only reserves a name; the first bind creates the object. Both ways of setting
    // parameters below need that to have happened.
    bind_texture(id);
    CHECK_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture.size.x, texture.size.y, 0, format, GL_UNSIGNED_BYTE, image.data()));
    if (mipmap) {
        // Derives the smaller levels from level 0, so it has to follow the upload.
        CHECK_GL(glGenerateMipmap(GL_TEXTURE_2D));
    }
    set_texture_parameter(texture.id, GL_TEXTURE_MAG_FILTER, gl_scale_option(scaling, false));
    CHECK_GL_TEXT("glTextureParameteri(texture.id, GL_TEXTURE_MAG_FILTER, gl_scale_option(scaling, false))");
    // GL's default minification filter expects mipmaps, and a texture without them would then be
    // incomplete. Passing mipmap here keeps the filter in step with the levels that exist.
    set_texture_parameter(texture.id, GL_TEXTURE_MIN_FILTER, gl_scale_option(scaling, mipmap));
    CHECK_GL_TEXT("glTextureParameteri(texture.id, GL_TEXTURE_MIN_FILTER, gl_scale_option(scaling, mipmap))");
    set_texture_parameter(texture.id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    CHECK_GL_TEXT("glTextureParameteri(texture.id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)");
    set_texture_parameter(texture.id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    CHECK_GL_TEXT("glTextureParameteri(texture.id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)");
}

void load_texture(int id, const surface& image) {
    load_texture(id, image, scale_option::nearest_neighbour, false);
}

void bind_texture(int id) {
    // Called just for its range check; the record it returns is not used.
    record_of(tables.textures, id);
    glBindTexture(GL_TEXTURE_2D, tables.textures[id].id);
    CHECK_GL_TEXT("glBindTexture(GL_TEXTURE_2D, renderer.textures[id].id)");
}

vector2<int> texture_size(int id) {
    return record_of(tables.textures, id).size;
}

void delete_texture(int id) {
    if (id < 0 || id >= static_cast<int>(tables.textures.size())) {
        return;
    }
    auto& texture = tables.textures[id];
    if (texture.id == 0) {
        return;
    }
    CHECK_GL(glDeleteTextures(1, &texture.id));
    texture = {};
}

// Shaders

int create_shader_script(const std::string& source, unsigned int type) {
    int id{ static_cast<int>(glCreateShader(type)) };
    CHECK_GL_TEXT("int id = glCreateShader(type)");
    const char* source_cstring{ source.c_str() };
    // A null length array makes GL read the text up to its terminating zero.
    CHECK_GL(glShaderSource(id, 1, &source_cstring, 0));
    CHECK_GL(glCompileShader(id));
    return id;
}

// Builds a program from vertex.glsl and fragment.glsl under path and leaves it bound. If either
// source cannot be read, the error is logged and the id is still returned, but its program has no
// shaders attached and the previous shader stays bound.
int create_shader(const std::string& path) {
    const int id{ take_slot(tables.shaders) };
    auto& shader = tables.shaders[id];
    shader = {};
    CHECK_GL(shader.id = glCreateProgram());

    const shader_source vertex{ read_shader_source(path, "vertex.glsl") };
    const shader_source fragment{ read_shader_source(path, "fragment.glsl") };
    for (const auto& [file, stage] : { std::pair{ "vertex.glsl", &vertex }, std::pair{ "fragment.glsl", &fragment } }) {
        if (!stage->error.empty()) {
            CRITICAL("Shader " << path << " not loaded: " << file << ", " << stage->error);
            return id;
        }
    }
    const std::vector<std::string> attributes{ shader_attribute_names(vertex.text) };
    std::string attribute_list;
    for (const auto& attribute : attributes) {
        attribute_list += (attribute_list.empty() ? "" : ", ") + attribute;
    }
    MESSAGE("Loading shader " << path << " (" << attribute_list << ")");

    const int vertex_shader_id{ create_shader_script(vertex.text, GL_VERTEX_SHADER) };
    CHECK_GL(glAttachShader(shader.id, vertex_shader_id));
    // Locations follow the order of the names found in the vertex source, so that order must match
    // the attribute list given to create_vertex_array: the first name reads attribute 0. The
    // bindings take effect at link time, so this must precede glLinkProgram.
    for (GLuint location{ 0 }; location < static_cast<GLuint>(attributes.size()); location++) {
        CHECK_GL(glBindAttribLocation(shader.id, location, attributes[location].c_str()));
    }
    const int fragment_shader_id{ create_shader_script(fragment.text, GL_FRAGMENT_SHADER) };
    CHECK_GL(glAttachShader(shader.id, fragment_shader_id));
    CHECK_GL(glLinkProgram(shader.id));
    // While attached, a shader is only marked for deletion; GL frees it once the program is gone.
    CHECK_GL(glDeleteShader(vertex_shader_id));
    CHECK_GL(glDeleteShader(fragment_shader_id));

    bind_shader(id);
    // A uniform that the program lacks or does not use gives location -1, and GL silently ignores
    // writes to it. A shader may therefore leave out any of these four.
    CHECK_GL(shader.model_view_projection_location = glGetUniformLocation(shader.id, "uni_ModelViewProjection"));
    CHECK_GL(shader.model_location = glGetUniformLocation(shader.id, "uni_Model"));
    CHECK_GL(shader.view_location = glGetUniformLocation(shader.id, "uni_View"));
    CHECK_GL(shader.projection_location = glGetUniformLocation(shader.id, "uni_Projection"));
    return id;
}

void bind_shader(int id) {
    // Skips the GL call when the shader is already current. This holds only while programs are
    // switched through this function; a direct glUseProgram elsewhere would leave bound_shader out
    // of date.
    if (id == tables.bound_shader) {
        return;
    }
    record_of(tables.shaders, id);
    tables.bound_shader = id;
    glUseProgram(tables.shaders[id].id);
    CHECK_GL_TEXT("glUseProgram(renderer.shaders[id].id)");
}

void delete_shader(int id) {
    if (id < 0 || id >= static_cast<int>(tables.shaders.size())) {
        return;
    }
    auto& shader = tables.shaders[id];
    if (shader.id == 0) {
        return;
    }
    CHECK_GL(glDeleteProgram(shader.id));
    shader = {};
    // A later shader may reuse this id; forgetting the binding makes bind_shader use it for real.
    if (tables.bound_shader == id) {
        tables.bound_shader = -1;
    }
}

// Matrices and uniforms

shader_variable::shader_variable(unsigned int program_id, const std::string& name) {
    CHECK_GL(location = glGetUniformLocation(program_id, name.c_str()));
}

// The set overloads write to the program in use, so the shader this location was looked up in must
// be bound. Passing the address of x relies on the components lying next to each other in memory.
void shader_variable::set(const vector3<float>& vector) const {
    CHECK_GL(glUniform3fv(location, 1, &vector.x));
}

void shader_variable::set(const vector4<float>& vector) const {
    CHECK_GL(glUniform4fv(location, 1, &vector.x));
}

// matrices must point to at least count consecutive matrices. GL_FALSE means no transposing, as
// glm stores columns first, like GL.
void shader_variable::set(const glm::mat4* matrices, unsigned int count) const {
    CHECK_GL(glUniformMatrix4fv(location, count, GL_FALSE, glm::value_ptr(matrices[0])));
}

// Looks the name up in the bound shader, so one must be bound; after the bound shader is deleted
// the index is -1 and the range check fails.
shader_variable get_shader_variable(const std::string& name) {
    return { record_of(tables.shaders, tables.bound_shader).id, name };
}

void set_shader_model(const glm::mat4& model) {
    auto& shader = record_of(tables.shaders, tables.bound_shader);
    shader.model = model;
    // Read from right to left: a vertex goes through model, view, then projection. View and
    // projection come from this shader's own record, so a camera set on one shader does not carry
    // over to another.
    const glm::mat4 model_view_projection{ shader.projection * shader.view * shader.model };
    CHECK_GL(glUniformMatrix4fv(shader.model_view_projection_location, 1, false, glm::value_ptr(model_view_projection)));
    CHECK_GL(glUniformMatrix4fv(shader.model_location, 1, false, glm::value_ptr(shader.model)));
}

void set_shader_model(const transform2& transform) {
    set_shader_model(transform.to_matrix());
}

void set_shader_model(const transform& transform) {
    set_shader_model(transform.to_matrix());
}

void set_shader_view_projection(const glm::mat4& view, const glm::mat4& projection) {
    auto& shader = record_of(tables.shaders, tables.bound_shader);
    shader.view = view;
    shader.projection = projection;
    // Uses the model stored by the last set_shader_model, so the model and the camera can be set
    // in either order.
    const glm::mat4 model_view_projection{ shader.projection * shader.view * shader.model };
    CHECK_GL(glUniformMatrix4fv(shader.model_view_projection_location, 1, false, glm::value_ptr(model_view_projection)));
    CHECK_GL(glUniformMatrix4fv(shader.view_location, 1, false, glm::value_ptr(shader.view)));
    CHECK_GL(glUniformMatrix4fv(shader.projection_location, 1, false, glm::value_ptr(shader.projection)));
}

void set_shader_view_projection(const ortho_camera& camera) {
    set_shader_view_projection(camera.view(), camera.projection());
}

void set_shader_view_projection(const perspective_camera& camera) {
    set_shader_view_projection(camera.view(), camera.projection());
}

// Frame state

void clear_frame(const vector3<float>& color) {
    GLfloat previous[4]{};
    CHECK_GL(glGetFloatv(GL_COLOR_CLEAR_VALUE, previous));
    CHECK_GL(glClearColor(color.x, color.y, color.z, 1.0f));
    CHECK_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    CHECK_GL(glClearColor(previous[0], previous[1], previous[2], previous[3]));
}

void set_depth_write(bool enabled) {
    CHECK_GL(glDepthMask(enabled ? GL_TRUE : GL_FALSE));
}

void set_multisampling(bool enabled) {
    if (enabled) {
        CHECK_GL(glEnable(GL_MULTISAMPLE));
    } else {
        CHECK_GL(glDisable(GL_MULTISAMPLE));
    }
}

void set_blending(bool enabled) {
    if (enabled) {
        CHECK_GL(glEnable(GL_BLEND));
    } else {
        CHECK_GL(glDisable(GL_BLEND));
    }
}

void set_face_culling(bool enabled) {
    if (enabled) {
        CHECK_GL(glEnable(GL_CULL_FACE));
    } else {
        CHECK_GL(glDisable(GL_CULL_FACE));
    }
}

// x and y are the lower-left corner in window pixels, z is the width and w the height. In a window
// 600 pixels high, a strip 100 high along the top edge has y 500. The test stays on until
// clear_scissor.
void set_scissor(const vector4<int>& rectangle) {
    CHECK_GL(glEnable(GL_SCISSOR_TEST));
    CHECK_GL(glScissor(rectangle.x, rectangle.y, rectangle.z, rectangle.w));
}

void clear_scissor() {
    CHECK_GL(glDisable(GL_SCISSOR_TEST));
}

// Read-back

vector3<int> read_pixel_at(vector2<int> position) {
    unsigned char pixel[3]{};
    GLint alignment{ 4 };
    CHECK_GL(glFlush());
    CHECK_GL(glFinish());
    CHECK_GL(glGetIntegerv(GL_PACK_ALIGNMENT, &alignment));
    // Packs the row as exactly three bytes, matching the pixel array; an alignment of 4 would
    // round the row up to four. The old value is put back afterwards because it is global GL
    // state.
    CHECK_GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    CHECK_GL(glReadPixels(position.x, position.y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel));
    CHECK_GL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
    return { pixel[0], pixel[1], pixel[2] };
}

// Reads a block whose lower-left corner is position and returns it with the top row first.
surface read_pixels(vector2<int> position, vector2<int> size) {
    surface image{ size.x, size.y, pixel_format::rgba };
    // Must come before the size is converted to std::size_t below, where a negative value would
    // become a huge one.
    if (size.x <= 0 || size.y <= 0) {
        return image;
    }
    std::vector<uint32_t> bottom_up(static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y));
    GLint alignment{ 4 };
    CHECK_GL(glFinish());
    CHECK_GL(glGetIntegerv(GL_PACK_ALIGNMENT, &alignment));
    CHECK_GL(glPixelStorei(GL_PACK_ALIGNMENT, 4));
    CHECK_GL(glReadPixels(position.x, position.y, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data()));
    CHECK_GL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
    for (int y{ 0 }; y < size.y; y++) {
        // GL delivers the bottom row first, so the rows are copied in reverse: with a height of 3,
        // row 0 of the image comes from row 2 of the buffer. Offsets count whole four-byte pixels.
        std::copy_n(bottom_up.data() + static_cast<std::size_t>(size.y - 1 - y) * size.x, size.x, image.data() + static_cast<std::size_t>(y) * size.x);
    }
    return image;
}

// Rectangle and sprite_animation

rectangle::rectangle() {
    // Two, four and two floats give a stride of 32 bytes with offsets 0, 8 and 24, which must
    // match the rows written by set_tex_coords.
    vertex_array = create_vertex_array({ { vertex_attribute_specification::floating_point, 2, false },
                                         { vertex_attribute_specification::floating_point, 4, false },
                                         { vertex_attribute_specification::floating_point, 2, false } });
    set_tex_coords(0.0f, 0.0f, 1.0f, 1.0f);
}

rectangle::~rectangle() {
    delete_vertex_array(vertex_array);
}

// Rebuilds the unit square from (0, 0) to (1, 1), with the texture area mapped onto its corners;
// size and place on screen come from the model matrix. The byte counts are the same each time, so
// after the first call the existing buffers are overwritten.
void rectangle::set_tex_coords(float x, float y, float width, float height) {
    texture_rectangle = { x, y, width, height };
    float vertices[]{
        0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, x,         y,
        1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, x + width, y,
        1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, x + width, y + height,
        0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, x,         y + height,
    };
    unsigned short indices[]{ 0, 1, 2, 3, 2, 0 };
    set_vertex_array_vertices(vertex_array, reinterpret_cast<unsigned char*>(vertices), sizeof(vertices));
    set_vertex_array_indices(vertex_array, reinterpret_cast<unsigned char*>(indices), sizeof(indices));
}

void rectangle::bind() const {
    bind_vertex_array(vertex_array);
}

void rectangle::draw() const {
    draw_vertex_array(vertex_array);
}

int rectangle::id() const {
    return vertex_array;
}

vector4<float> rectangle::tex_coords() const {
    return texture_rectangle;
}

void sprite_animation::set_frame(int new_frame) {
    // An invalid frame changes nothing. Passing this test also proves that frames is at least 1,
    // so the division below cannot be by zero.
    if (new_frame < 0 || new_frame >= frames) {
        return;
    }
    previous_frame = frame;
    frame = new_frame;
    frame_position = static_cast<float>(new_frame);
    const float frame_width{ width / static_cast<float>(frames) };
    // Frames lie side by side in the texture area. With x 0, width 1 and four frames, frame 2
    // starts at 0.5 and is 0.25 wide.
    rectangle.set_tex_coords(x + static_cast<float>(new_frame) * frame_width, y, frame_width, height);
}

// Takes the area of the whole strip, not of one frame, and keeps the current frame: x 0.5 and
// width 0.5 with two frames put frame 1 at 0.75, with a width of 0.25.
void sprite_animation::set_tex_coords(float new_x, float new_y, float new_width, float new_height) {
    x = new_x;
    y = new_y;
    width = new_width;
    height = new_height;
    const float frame_width{ width / static_cast<float>(frames) };
    rectangle.set_tex_coords(x + static_cast<float>(frame) * frame_width, y, frame_width, height);
}

// Writes the model matrix to the bound shader, so the shader, its camera and the texture must be
// set up by the caller beforehand.
void sprite_animation::draw(const transform2& transform) {
    set_shader_model(transform);
    rectangle.bind();
    rectangle.draw();
}

}
