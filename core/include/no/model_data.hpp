#pragma once

// Model files (".nom" under "models/"): one indexed triangle mesh in a fixed vertex format, its
// bounding box, a node hierarchy with bone offset matrices and keyframed skeletal animations. This
// header is the headless half: the vertex records, the decoded `model_data`, the reader
// (`import_model`) and the writer the content pipeline uses, plus the attachment table
// "models/attachments.noma". The GPU-side `model` is in "no/model.hpp" (graphics library).
//
// The file has no magic number and no version: the vertex size is its only consistency check. All
// numbers little-endian, strings a 32-bit length and the bytes, matrices 16 floats column-major.
// A damaged file never fails outward: what can be read is kept, the rest reads as defaults, and a
// count larger than the bytes that remain could hold is cut to what they can hold.
//
// Sections: vertex records; model records; reading and writing; attachment table.

#include "no/io_stream.hpp"
#include "no/vector.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace no {

// ---- vertex records: raw file records, byte for byte --------------------------------------------

// Skinned meshes: up to six bones per vertex (bones + bones2, weights + weights2).
struct animated_mesh_vertex {
    vector3<float> position;
    vector4<float> color{ 1.0f, 1.0f, 1.0f, 1.0f };
    vector2<float> tex_coords;
    vector3<float> normal;
    vector3<float> tangent;
    vector3<float> bitangent;
    vector4<float> weights;
    vector2<float> weights2;
    vector4<int> bones;
    vector2<int> bones2;
};

// Static world meshes and terrain.
struct static_object_vertex {
    vector3<float> position;
    vector3<float> normal;
    vector2<float> tex_coords;
};

struct static_vertex {
    vector3<float> position;
    vector2<float> tex_coords;
};

// The picking pass: a flat colour per vertex.
struct pick_vertex {
    vector3<float> position;
    vector3<float> color;
};

static_assert(sizeof(animated_mesh_vertex) == 120);
static_assert(sizeof(static_object_vertex) == 32);
static_assert(sizeof(pick_vertex) == 24);
static_assert(sizeof(static_vertex) == 20);

// ---- model records ---------------------------------------------------------------------------------

struct model_node {
    std::string name;
    glm::mat4 transform{ 1.0f }; // relative to the parent
    std::vector<int> children;
};

struct model_position_key {
    float time{ 0.0f };
    glm::vec3 position{ 0.0f };
};

struct model_rotation_key {
    float time{ 0.0f };
    glm::quat rotation{ 1.0f, 0.0f, 0.0f, 0.0f }; // glm's constructor order is w, x, y, z
};

struct model_scale_key {
    float time{ 0.0f };
    glm::vec3 scale{ 1.0f };
};

// Keys of one node in one animation; times in ticks, ascending within each track.
struct model_channel {
    std::vector<model_position_key> positions;
    std::vector<model_rotation_key> rotations;
    std::vector<model_scale_key> scales;
    int bone{ -1 }; // index into the model's bones, -1 when the node drives none
};

struct model_animation {
    std::string name;
    float duration{ 0.0f }; // ticks
    float ticks_per_second{ 0.0f };
    std::vector<model_channel> channels; // channel i belongs to node i
    std::vector<int16_t> transitions;    // carried by the file, unused by the client
};

template<typename V>
struct model_data {
    glm::mat4 transform{ 1.0f }; // a factor of every skinning matrix
    vector3<float> min;
    vector3<float> max;
    std::vector<V> vertices;
    std::vector<uint16_t> indices;
    std::vector<std::string> bone_names;
    std::vector<glm::mat4> bones; // offset (inverse bind) matrix per bone
    std::vector<model_node> nodes; // node 0 is the root
    std::vector<model_animation> animations;
    std::string texture; // callers load "textures/" + texture + ".png"
    std::string name;    // what the attachment table calls the model
};

// ---- reading and writing ---------------------------------------------------------------------------

// The parts of a model file that do not depend on the vertex type, so that one reader serves all
// four record kinds.
struct model_skeleton {
    std::vector<std::string> bone_names;
    std::vector<glm::mat4> bones;
    std::vector<model_node> nodes;
    std::vector<model_animation> animations;
};

namespace model_file {

// Fields 1 to 5: transform, box, texture, name.
void read_header(io_stream& stream, glm::mat4& transform, vector3<float>& min, vector3<float>& max,
                 std::string& texture, std::string& name);
void write_header(io_stream& stream, const glm::mat4& transform, vector3<float> min, vector3<float> max,
                  const std::string& texture, const std::string& name);

// Vertex records of `vertex_size` bytes each, count as read; returns the raw bytes of those that
// fit (a count beyond the data is cut, and the stream is then exhausted).
std::vector<char> read_vertex_bytes(io_stream& stream, int vertex_size, int32_t count);
std::vector<uint16_t> read_indices(io_stream& stream);
model_skeleton read_skeleton(io_stream& stream);

void write_skeleton(io_stream& stream, const std::vector<std::string>& bone_names, const std::vector<glm::mat4>& bones,
                    const std::vector<model_node>& nodes, const std::vector<model_animation>& animations);

// Logs the open failure or the vertex size mismatch of import_model.
void warn_open_failed(const std::string& path);
void warn_vertex_size(int32_t size_read, int expected, const std::string& path);

}

// Decodes a model from a stream positioned at its start. Returns false (with `data` holding the
// header only) when the vertex size differs from V's; `size_read` gets the size in the file.
template<typename V>
bool read_model(io_stream& stream, model_data<V>& data, int32_t* size_read = nullptr) {
    model_file::read_header(stream, data.transform, data.min, data.max, data.texture, data.name);
    const auto vertex_size = stream.read<int32_t>();
    if (size_read) {
        *size_read = vertex_size;
    }
    if (vertex_size != static_cast<int32_t>(sizeof(V))) {
        return false;
    }
    const auto count = stream.read<int32_t>();
    const std::vector<char> bytes{ model_file::read_vertex_bytes(stream, sizeof(V), count) };
    data.vertices.resize(bytes.size() / sizeof(V));
    if (!bytes.empty()) {
        std::memcpy(data.vertices.data(), bytes.data(), bytes.size());
    }
    data.indices = model_file::read_indices(stream);
    model_skeleton skeleton{ model_file::read_skeleton(stream) };
    data.bone_names = std::move(skeleton.bone_names);
    data.bones = std::move(skeleton.bones);
    data.nodes = std::move(skeleton.nodes);
    data.animations = std::move(skeleton.animations);
    return true;
}

// Fills `data` from the file at `path`. A missing or empty file logs "Failed to open file: " + path
// and leaves `data` untouched; a vertex size other than V's logs the mismatch and leaves `data`
// with its header only.
template<typename V>
void import_model(const std::string& path, model_data<V>& data) {
    io_stream stream;
    read_file(path, stream);
    if (stream.size() == 0) {
        model_file::warn_open_failed(path);
        return;
    }
    int32_t size_read{ 0 };
    if (!read_model(stream, data, &size_read)) {
        model_file::warn_vertex_size(size_read, sizeof(V), path);
    }
}

template<typename V>
void write_model(io_stream& stream, const model_data<V>& data) {
    model_file::write_header(stream, data.transform, data.min, data.max, data.texture, data.name);
    stream.write<int32_t>(sizeof(V));
    stream.write<int32_t>(static_cast<int32_t>(data.vertices.size()));
    if (!data.vertices.empty()) {
        stream.write_raw(data.vertices.data(), data.vertices.size() * sizeof(V));
    }
    stream.write<int32_t>(static_cast<int32_t>(data.indices.size()));
    if (!data.indices.empty()) {
        stream.write_raw(data.indices.data(), data.indices.size() * sizeof(uint16_t));
    }
    model_file::write_skeleton(stream, data.bone_names, data.bones, data.nodes, data.animations);
}

// Writes the model to `path`, creating missing folders.
template<typename V>
void export_model(const std::string& path, const model_data<V>& data) {
    io_stream stream;
    write_model(stream, data);
    write_file(path, stream);
}

// ---- attachment table ("models/attachments.noma") -------------------------------------------------

// Where an attached model hangs on a node of its parent model, per parent animation.
struct attachment_entry {
    std::string parent_model; // `name` of the carrying model
    std::string animation;    // the parent's animation for which the placement holds
    std::string child_model;  // `name` of the attached model
    std::string extra;        // kept, unused
    int32_t node{ -1 };
    vector3<float> position;
    glm::quat rotation{ 1.0f, 0.0f, 0.0f, 0.0f };
};

// An entry count beyond what the data can hold is cut; an entry cut short gets the defaults of a
// read past the end (empty strings, node 0, position 0, identity rotation).
std::vector<attachment_entry> read_attachment_table(io_stream& stream);
void write_attachment_table(io_stream& stream, const std::vector<attachment_entry>& entries);
// Reads the file at `path`; a missing file gives an empty table and a warning.
std::vector<attachment_entry> load_attachment_table(const std::string& path);

}
