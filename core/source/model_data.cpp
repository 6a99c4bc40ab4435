/*
 * Reads and writes the binary model format: header, vertex and index blocks, skeleton with
 * animations, and the attachment table. Each write function puts out its fields in the order and
 * width the matching reader expects, so the two must be changed together. Structured records are
 * read through field_reader, which substitutes defaults for missing data and limits list counts by
 * the bytes that remain. The raw vertex and index blocks apply the same limit themselves and mark
 * the stream as run out when they are cut short, so that later sections read as missing.
 */
#include "no/model_data.hpp"

#include "no/debug.hpp"

#include <algorithm>

namespace no {

namespace {

// Reads on top of an io_stream with one extra rule: once any read runs past the end, the stream is
// exhausted, so a later smaller field cannot be read out of the leftover bytes of a cut record.
// Everything after the cut therefore reads as defaults, as a truncated file should.
class field_reader {
public:
    // Keeps a reference, so the stream must outlive the reader. Reads advance the caller's stream
    // directly, which lets several sections be read one after another with separate readers.
    explicit field_reader(io_stream& stream) : stream{ stream } {}

    template<typename T>
    T read() {
        T value{ stream.read<T>() };
        exhaust_if_ran_out();
        return value;
    }

    std::string read_string() {
        return read<std::string>();
    }

    glm::mat4 read_matrix() {
        float values[16];
        // read_raw copies nothing on failure, so a partly filled matrix is never used and the
        // identity takes its place.
        if (!stream.read_raw(values, sizeof values)) {
            exhaust_if_ran_out();
            return glm::mat4{ 1.0f };
        }
        glm::mat4 matrix;
        // The sixteen floats keep glm's memory order, column after column, the same order
        // write_matrix puts out.
        std::memcpy(&matrix[0][0], values, sizeof values);
        return matrix;
    }

    glm::vec3 read_vec3(glm::vec3 fallback) {
        float values[3];
        if (!stream.read_raw(values, sizeof values)) {
            exhaust_if_ran_out();
            return fallback;
        }
        return { values[0], values[1], values[2] };
    }

    // x, y, z, w in the file; identity when missing.
    glm::quat read_quat() {
        float values[4];
        if (!stream.read_raw(values, sizeof values)) {
            exhaust_if_ran_out();
            return glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f };
        }
        // The glm constructor takes w first, while the file stores it last, hence values[3] in
        // front.
        return glm::quat{ values[3], values[0], values[1], values[2] };
    }

    // A count of elements that take at least `minimum_size` bytes each: 0 or less means none. More
    // than the remaining bytes could hold is cut to one element past what they can hold: reading
    // that one runs out, which ends the file there, so the loops stop and allocate nothing more.
    template<typename Count>
    int read_count(std::size_t minimum_size) {
        const auto count = static_cast<int64_t>(read<Count>());
        if (count <= 0) {
            return 0;
        }
        const auto room = static_cast<int64_t>(stream.size_left_to_read() / minimum_size);
        // With 40 bytes left and a minimum of 16, room is 2, so a count of 1000 becomes 3. Two
        // elements fit, and the third runs out within the last 8 bytes. The comparison is made in
        // 64 bits, so room + 1 cannot overflow.
        return static_cast<int>(std::min(count, room + 1));
    }

    // No further element starts once the data has run out or ended.
    bool done() const {
        // The second test covers data that ends exactly between two elements. No read has failed
        // then, and without it one more element made only of defaults would be added.
        return stream.ran_out() || stream.size_left_to_read() == 0;
    }

    io_stream& stream;

private:
    // The flag stays set once a read has failed. Moving to size() leaves zero unread bytes: if a
    // float fails with 3 bytes left, a following int16 must not take two of them.
    void exhaust_if_ran_out() {
        if (stream.ran_out()) {
            stream.set_read_position(stream.size());
        }
    }
};

// Smallest encodings, for cutting counts to what the data can hold.
constexpr std::size_t string_size{ 4 };
constexpr std::size_t matrix_size{ 64 };
// An empty name (4), the matrix (64) and the child count (4), 72 bytes in all. A minimum that is
// too large would make read_count drop valid elements, so these sums must follow any change of the
// format.
constexpr std::size_t node_size{ string_size + matrix_size + 4 };
// An empty name, duration, ticks per second, a 16-bit channel count and a 32-bit transition count:
// 18 bytes.
constexpr std::size_t animation_size{ string_size + 4 + 4 + 2 + 4 };
// The bone and three key counts, 16 bits each.
constexpr std::size_t channel_size{ 2 + 2 + 2 + 2 };

void write_matrix(io_stream& stream, const glm::mat4& matrix) {
    stream.write_raw(&matrix[0][0], matrix_size);
}

void write_vec3(io_stream& stream, const glm::vec3& value) {
    stream.write(value.x);
    stream.write(value.y);
    stream.write(value.z);
}

void write_quat(io_stream& stream, const glm::quat& value) {
    stream.write(value.x);
    stream.write(value.y);
    stream.write(value.z);
    stream.write(value.w);
}

model_channel read_channel(field_reader& reader) {
    model_channel channel;
    channel.bone = reader.read<int16_t>();
    // A position key takes 16 bytes: a float time and three float coordinates. Rotation keys below
    // take 20, as a quaternion has four floats.
    const int positions{ reader.read_count<int16_t>(16) };
    for (int i{ 0 }; i < positions && !reader.done(); i++) {
        // The key is added before its fields are read, so a key cut off by the end of the data
        // stays in the list with defaults for what is missing.
        auto& key = channel.positions.emplace_back();
        key.time = reader.read<float>();
        key.position = reader.read_vec3(glm::vec3{ 0.0f });
    }
    const int rotations{ reader.read_count<int16_t>(20) };
    for (int i{ 0 }; i < rotations && !reader.done(); i++) {
        auto& key = channel.rotations.emplace_back();
        key.time = reader.read<float>();
        key.rotation = reader.read_quat();
    }
    const int scales{ reader.read_count<int16_t>(16) };
    for (int i{ 0 }; i < scales && !reader.done(); i++) {
        auto& key = channel.scales.emplace_back();
        key.time = reader.read<float>();
        key.scale = reader.read_vec3(glm::vec3{ 0.0f });
    }
    return channel;
}

void write_channel(io_stream& stream, const model_channel& channel) {
    stream.write(static_cast<int16_t>(channel.bone));
    // The key counts are stored as int16, so each of the three lists may hold at most 32767 keys
    // to be read back in full.
    stream.write(static_cast<int16_t>(channel.positions.size()));
    for (const auto& key : channel.positions) {
        stream.write(key.time);
        write_vec3(stream, key.position);
    }
    stream.write(static_cast<int16_t>(channel.rotations.size()));
    for (const auto& key : channel.rotations) {
        stream.write(key.time);
        write_quat(stream, key.rotation);
    }
    stream.write(static_cast<int16_t>(channel.scales.size()));
    for (const auto& key : channel.scales) {
        stream.write(key.time);
        write_vec3(stream, key.scale);
    }
}

}

namespace model_file {

// Reads the fields in file order: transform, lower corner, upper corner, texture, name. That is at
// least 64 + 12 + 12 + 4 + 4 = 96 bytes. A missing transform becomes the identity and missing
// corners become zero. Afterwards the stream stands right behind the name.
void read_header(io_stream& stream, glm::mat4& transform, vector3<float>& min, vector3<float>& max,
                 std::string& texture, std::string& name) {
    field_reader reader{ stream };
    transform = reader.read_matrix();
    const glm::vec3 low{ reader.read_vec3(glm::vec3{ 0.0f }) };
    const glm::vec3 high{ reader.read_vec3(glm::vec3{ 0.0f }) };
    min = { low.x, low.y, low.z };
    max = { high.x, high.y, high.z };
    texture = reader.read_string();
    name = reader.read_string();
}

void write_header(io_stream& stream, const glm::mat4& transform, vector3<float> min, vector3<float> max,
                  const std::string& texture, const std::string& name) {
    write_matrix(stream, transform);
    write_vec3(stream, { min.x, min.y, min.z });
    write_vec3(stream, { max.x, max.y, max.z });
    stream.write(texture);
    stream.write(name);
}

// Returns whole vertices only. With a vertex size of 32, a count of 10 and 100 bytes left, three
// vertices fit: 96 bytes are returned and the last 4 are skipped. A count or size of zero or less
// gives an empty result and leaves the stream where it is.
std::vector<char> read_vertex_bytes(io_stream& stream, int vertex_size, int32_t count) {
    if (count <= 0 || vertex_size <= 0) {
        return {};
    }
    const std::size_t room{ stream.size_left_to_read() / static_cast<std::size_t>(vertex_size) };
    const std::size_t fitting{ std::min(static_cast<std::size_t>(count), room) };
    std::vector<char> bytes(fitting * static_cast<std::size_t>(vertex_size));
    if (!bytes.empty()) {
        stream.read_raw(bytes.data(), bytes.size());
    }
    if (fitting < static_cast<std::size_t>(count)) {
        // The file ends inside the vertices: nothing after them is there.
        stream.set_read_position(stream.size());
        // Moving the position does not set the run-out flag. Reading one byte at the end does, and
        // that tells later readers the data was cut.
        stream.read<uint8_t>();
    }
    return bytes;
}

std::vector<uint16_t> read_indices(io_stream& stream) {
    const auto count = stream.read<int32_t>();
    if (count <= 0) {
        return {};
    }
    // An index takes two bytes, so with a count of 6 and 9 bytes left only 4 indices are read. The
    // stream is then marked as run out, as for vertices.
    const std::size_t fitting{ std::min(static_cast<std::size_t>(count), stream.size_left_to_read() / 2) };
    std::vector<uint16_t> indices(fitting);
    if (fitting > 0) {
        stream.read_raw(indices.data(), fitting * sizeof(uint16_t));
    }
    if (fitting < static_cast<std::size_t>(count)) {
        stream.set_read_position(stream.size());
        stream.read<uint8_t>();
    }
    return indices;
}

// The sections follow each other without offsets: bone names, bones, nodes, animations. A section
// can only be found by reading those before it completely. Bone names and bone matrices have
// counts of their own, so the two lists may differ in length.
model_skeleton read_skeleton(io_stream& stream) {
    field_reader reader{ stream };
    model_skeleton skeleton;

    const int bone_names{ reader.read_count<int32_t>(string_size) };
    for (int i{ 0 }; i < bone_names && !reader.done(); i++) {
        skeleton.bone_names.push_back(reader.read_string());
    }
    const int bones{ reader.read_count<int32_t>(matrix_size) };
    for (int i{ 0 }; i < bones && !reader.done(); i++) {
        skeleton.bones.push_back(reader.read_matrix());
    }

    const int nodes{ reader.read_count<int16_t>(node_size) };
    for (int i{ 0 }; i < nodes && !reader.done(); i++) {
        auto& node = skeleton.nodes.emplace_back();
        node.name = reader.read_string();
        node.transform = reader.read_matrix();
        // The count has 32 bits but each child only 16, hence the minimum of 2 bytes per element.
        // Transitions below are stored the same way.
        const int children{ reader.read_count<int32_t>(2) };
        for (int c{ 0 }; c < children && !reader.done(); c++) {
            node.children.push_back(reader.read<int16_t>());
        }
    }

    const int animations{ reader.read_count<int16_t>(animation_size) };
    for (int i{ 0 }; i < animations && !reader.done(); i++) {
        auto& animation = skeleton.animations.emplace_back();
        animation.name = reader.read_string();
        animation.duration = reader.read<float>();
        animation.ticks_per_second = reader.read<float>();
        const int channels{ reader.read_count<int16_t>(channel_size) };
        for (int c{ 0 }; c < channels && !reader.done(); c++) {
            animation.channels.push_back(read_channel(reader));
        }
        const int transitions{ reader.read_count<int32_t>(2) };
        for (int t{ 0 }; t < transitions && !reader.done(); t++) {
            animation.transitions.push_back(reader.read<int16_t>());
        }
    }
    return skeleton;
}

// Counterpart of read_skeleton. Counts of bone names, bones, children and transitions take 32
// bits; those of nodes, animations and channels take 16, which limits these lists to 32767
// elements each.
void write_skeleton(io_stream& stream, const std::vector<std::string>& bone_names, const std::vector<glm::mat4>& bones,
                    const std::vector<model_node>& nodes, const std::vector<model_animation>& animations) {
    stream.write(static_cast<int32_t>(bone_names.size()));
    for (const auto& name : bone_names) {
        stream.write(name);
    }
    stream.write(static_cast<int32_t>(bones.size()));
    for (const auto& bone : bones) {
        write_matrix(stream, bone);
    }
    stream.write(static_cast<int16_t>(nodes.size()));
    for (const auto& node : nodes) {
        stream.write(node.name);
        write_matrix(stream, node.transform);
        stream.write(static_cast<int32_t>(node.children.size()));
        for (const int child : node.children) {
            // Children are narrowed to 16 bits, so a value must fit into int16_t to come back
            // unchanged.
            stream.write(static_cast<int16_t>(child));
        }
    }
    stream.write(static_cast<int16_t>(animations.size()));
    for (const auto& animation : animations) {
        stream.write(animation.name);
        stream.write(animation.duration);
        stream.write(animation.ticks_per_second);
        stream.write(static_cast<int16_t>(animation.channels.size()));
        for (const auto& channel : animation.channels) {
            write_channel(stream, channel);
        }
        stream.write(static_cast<int32_t>(animation.transitions.size()));
        for (const int16_t value : animation.transitions) {
            stream.write(value);
        }
    }
}

void warn_open_failed(const std::string& path) {
    WARNING("Failed to open file: " << path);
}

// Only reports the mismatch; whether to go on with the file is up to the caller.
void warn_vertex_size(int32_t size_read, int expected, const std::string& path) {
    WARNING(size_read << " != " << expected << ". File: " << path);
}

}

std::vector<attachment_entry> read_attachment_table(io_stream& stream) {
    field_reader reader{ stream };
    // Four empty strings (16), the node (4), the position (12) and the rotation (16): 48 bytes.
    constexpr std::size_t entry_size{ 4 * string_size + 4 + 12 + 16 };
    std::vector<attachment_entry> entries;
    const int count{ reader.read_count<int32_t>(entry_size) };
    for (int i{ 0 }; i < count && !reader.done(); i++) {
        auto& entry = entries.emplace_back();
        entry.parent_model = reader.read_string();
        entry.animation = reader.read_string();
        entry.child_model = reader.read_string();
        entry.extra = reader.read_string();
        entry.node = reader.read<int32_t>();
        const glm::vec3 position{ reader.read_vec3(glm::vec3{ 0.0f }) };
        entry.position = { position.x, position.y, position.z };
        entry.rotation = reader.read_quat();
    }
    return entries;
}

void write_attachment_table(io_stream& stream, const std::vector<attachment_entry>& entries) {
    stream.write(static_cast<int32_t>(entries.size()));
    for (const auto& entry : entries) {
        stream.write(entry.parent_model);
        stream.write(entry.animation);
        stream.write(entry.child_model);
        stream.write(entry.extra);
        stream.write(entry.node);
        write_vec3(stream, { entry.position.x, entry.position.y, entry.position.z });
        write_quat(stream, entry.rotation);
    }
}

std::vector<attachment_entry> load_attachment_table(const std::string& path) {
    io_stream stream;
    read_file(path, stream);
    // read_file leaves the stream empty for a missing, unreadable or empty file alike. A valid
    // table without entries still holds its 4-byte count, so it is not reported here.
    if (stream.size() == 0) {
        WARNING("Failed to open file: " << path);
        return {};
    }
    return read_attachment_table(stream);
}

}
