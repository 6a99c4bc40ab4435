#pragma once

// The renderer: OpenGL vertex arrays, textures and shader programs in process-wide tables, addressed
// by int ids (indices into the tables; -1 means none; freed slots are reused lowest first). Per
// shader it keeps the model, view and projection matrices and uploads their product whenever one
// changes. OpenGL is included only by the graphics library's GL sources (gl.cpp, the SDL context and
// the window's clear and viewport).
//
// Every OpenGL call is checked: an error writes a critical log entry "GL error: " with the call's
// text and the error's description. Debug builds then write "gl_error == GL_NO_ERROR" and abort;
// release builds go on, logging each kind of error (call and error code) once, since players'
// drivers differ and one refused call must not end the game. Everything here runs on the thread that
// owns the GL context.
//
// Sections: records; vertex arrays; textures; shaders and matrices; read-back; rectangle and
// sprite_animation.

#include "no/camera.hpp"
#include "no/shader_source.hpp"
#include "no/surface.hpp"
#include "no/transform.hpp"
#include "no/vector.hpp"

#include <glm/glm.hpp>

#include <string>
#include <vector>

namespace no {

// Attribute types: 0 floating point, 1 32-bit signed integer (reaches the shader as integers),
// 2 unsigned byte. A component takes 1 byte for type 2 and 4 bytes otherwise; vertices are tightly
// packed in attribute order.
struct vertex_attribute_specification {
    static constexpr int floating_point{ 0 };
    static constexpr int integer{ 1 };
    static constexpr int unsigned_byte{ 2 };

    int type{ floating_point };
    int components{ 1 };
    bool normalized{ false };
};

// GL errors seen since the process started, logged or not (release builds go on after them).
int gl_error_count();

// Whether the current context has the direct-state calls (OpenGL 4.5 or ARB_direct_state_access).
bool has_direct_state_access();

// The largest texture side the current context takes (at least 1024).
int max_texture_size();

// Bytes per vertex, and the byte offset of attribute `index`.
int vertex_size(const std::vector<vertex_attribute_specification>& attributes);
int attribute_offset(const std::vector<vertex_attribute_specification>& attributes, int index);

enum class scale_option { nearest_neighbour, linear };

struct gl_buffer {
    unsigned int id{ 0 };
    unsigned int size{ 0 }; // bytes allocated by the last full allocation; never shrinks
    bool initialized{ false };
};

struct gl_vertex_array {
    unsigned int id{ 0 }; // 0 marks a free slot
    int draw_mode{ 4 };   // GL_TRIANGLES
    gl_buffer vertex_buffer;
    gl_buffer index_buffer;
    int indices{ 0 }; // 16-bit indices in the last index upload
};

struct gl_texture {
    unsigned int id{ 0 };
    vector2<int> size;
};

struct gl_shader {
    unsigned int id{ 0 };
    glm::mat4 model{ 1.0f };
    glm::mat4 view{ 1.0f };
    glm::mat4 projection{ 1.0f };
    int model_view_projection_location{ -1 };
    int model_location{ -1 };
    int view_location{ -1 };
    int projection_location{ -1 };
};

struct renderer {
    std::vector<gl_vertex_array> vertex_arrays;
    std::vector<gl_texture> textures;
    std::vector<gl_shader> shaders;
    int bound_shader{ -1 };
};

// The process-wide tables, read-only for inspection.
const renderer& renderer_state();

int create_vertex_array(const std::vector<vertex_attribute_specification>& attributes);
void bind_vertex_array(int id);
// Sizes in bytes; null data or size 0 fails the assertion "data && size > 0". Stores grow only:
// data that fit the current store replace its start.
void set_vertex_array_vertices(int id, unsigned char* data, unsigned int size);
void set_vertex_array_indices(int id, unsigned char* data, unsigned int size);
// The vertex array must be bound.
void draw_vertex_array(int id);
// Only the `count` indices from index `first` on; ranges beyond the index list are cut to it.
void draw_vertex_array(int id, int first, int count);
// Several such ranges in one call: range i is the counts[i] indices from index firsts[i] on, cut
// to the index list as above.
void draw_vertex_array(int id, const int* firsts, const int* counts, int ranges);
void delete_vertex_array(int id);

int create_texture();
int create_texture(const surface& image);
int create_texture(const surface& image, scale_option scaling, bool mipmap);
void load_texture(int id, const surface& image, scale_option scaling, bool mipmap);
void load_texture(int id, const surface& image);
void bind_texture(int id);
vector2<int> texture_size(int id);
void delete_texture(int id);

// `path` is a folder with vertex.glsl and fragment.glsl, read by read_shader_source (so their
// includes are expanded). The vertex inputs are found in the expanded vertex source in the order
// they are declared and bound to locations 0, 1, ..., so they must follow the vertex format's
// attribute order. Compile and link results are not queried: a broken program shows up as the GL
// error of the next call that uses it. A bad include is logged as critical with its reason and
// nothing is compiled: the id names an empty program, which is not bound.
int create_shader(const std::string& path);
int create_shader_script(const std::string& source, unsigned int type);
void bind_shader(int id);
void delete_shader(int id);


// A uniform of one program; location -1 (not an active uniform) makes every set a no-op. set
// applies to the current program, so bind the shader first.
struct shader_variable {
    int location{ -1 };

    shader_variable() = default;
    // program_id is the OpenGL program name; get_shader_variable finds it for the bound shader.
    shader_variable(unsigned int program_id, const std::string& name);

    void set(const vector3<float>& vector) const;
    void set(const vector4<float>& vector) const;
    void set(const glm::mat4* matrices, unsigned int count) const;
};

shader_variable get_shader_variable(const std::string& name);

// Both store their matrices in the bound shader's record and upload projection x view x model.
void set_shader_model(const glm::mat4& model);
void set_shader_model(const transform2& transform);
void set_shader_model(const transform& transform);
void set_shader_view_projection(const glm::mat4& view, const glm::mat4& projection);
void set_shader_view_projection(const ortho_camera& camera);
void set_shader_view_projection(const perspective_camera& camera);

// Frame state for passes that need it changed for a while (the world's pick pass and sky). Every
// context starts with depth test and writes on, blending on and multisampling on where available.
// clear_frame clears colour and depth to `color` and leaves the clear colour as it was.
void clear_frame(const vector3<float>& color);
void set_depth_write(bool enabled);
void set_multisampling(bool enabled);
void set_blending(bool enabled);
// Skips triangles whose back faces the camera (counter-clockwise on screen is the front). Off
// when a context starts.
void set_face_culling(bool enabled);
// Limits drawing and clearing to a rectangle of the framebuffer (x, y from the bottom left, width,
// height); clear_scissor lifts the limit.
void set_scissor(const vector4<int>& rectangle);
void clear_scissor();

// One pixel of the current framebuffer (origin bottom left), channels 0-255. Stalls the pipeline.
vector3<int> read_pixel_at(vector2<int> position);
// A block of the current framebuffer as an rgba surface, row 0 the top row (screenshots, tools).
surface read_pixels(vector2<int> position, vector2<int> size);

// A unit quad with a texture rectangle: positions (0,0) (1,0) (1,1) (0,1), white vertex colour.
// Its vertex format is float x2 (position), float x4 (colour), float x2 (texture coordinates).
class rectangle {
public:
    rectangle();
    rectangle(const rectangle&) = delete;
    rectangle& operator=(const rectangle&) = delete;
    ~rectangle();

    void set_tex_coords(float x, float y, float width, float height);
    void bind() const;
    void draw() const;

    int id() const;
    // The texture rectangle (x, y, width, height) of the last set_tex_coords.
    vector4<float> tex_coords() const;

private:
    int vertex_array{ -1 };
    vector4<float> texture_rectangle;
};

// One frame of a horizontal strip of equally wide frames inside the texture rectangle x, y, width,
// height. Frames outside 0 .. frames - 1 are ignored.
class sprite_animation {
public:
    int frames{ 1 };
    no::rectangle rectangle;
    int frame{ 0 };
    float frame_position{ 0.0f };
    int previous_frame{ 0 };
    float x{ 0.0f };
    float y{ 0.0f };
    float width{ 1.0f };
    float height{ 1.0f };

    void set_frame(int frame);
    void set_tex_coords(float x, float y, float width, float height);
    void draw(const transform2& transform);
};

}
