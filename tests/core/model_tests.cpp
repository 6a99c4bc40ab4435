// Model files: the reader and writer of ".nom" files and of the attachment table, and how damaged
// files load. No GL: models here only carry their skeletons.

#include "log_capture.hpp"

#include "no/model.hpp"
#include "no/model_data.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>

namespace {

using no::debug::message_type;

// Two nodes (root -> arm), two bones, one animation with keys on both, a trailing list.
no::model_data<no::animated_mesh_vertex> sample_model() {
    // Fields get distinct, recognisable values, so a swapped or skipped field shows up in the
    // tests. The lengths of the two names below also fix the byte offsets that the layout and
    // damage tests use.
    no::model_data<no::animated_mesh_vertex> data;
    data.transform = glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, 0.5f, 0.0f });
    data.min = { -1.0f, 0.0f, -1.0f };
    data.max = { 1.0f, 2.0f, 1.0f };
    data.texture = "character";
    data.name = "sample";
    for (int i{ 0 }; i < 3; i++) {
        no::animated_mesh_vertex vertex;
        vertex.position = { static_cast<float>(i), 1.0f, 2.0f };
        vertex.color = { 1.0f, 0.0f, 0.0f, 1.0f };
        vertex.weights = { 1.0f, 0.0f, 0.0f, 0.0f };
        // The bone index runs 0, 1, 0 over the three vertices, so both bones are used.
        vertex.bones = { i % 2, 0, 0, 0 };
        // These are the last 8 bytes of a vertex, where the layout test looks for them; the
        // negative value shows that the sign survives.
        vertex.bones2 = { 7, -3 };
        data.vertices.push_back(vertex);
    }
    data.indices = { 0, 1, 2 };
    data.bone_names = { "root", "arm" };
    // The arm's bone matrix moves down by 1 and its node below moves up by 1, so the two cancel
    // out.
    data.bones = { glm::mat4{ 1.0f }, glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, -1.0f, 0.0f }) };
    data.nodes.resize(2);
    data.nodes[0].name = "root";
    // Children are indices into the node list, here the arm.
    data.nodes[0].children = { 1 };
    data.nodes[1].name = "arm";
    data.nodes[1].transform = glm::translate(glm::mat4{ 1.0f }, glm::vec3{ 0.0f, 1.0f, 0.0f });
    auto& animation = data.animations.emplace_back();
    animation.name = "walk";
    animation.duration = 40.0f;
    animation.ticks_per_second = 20.0f;
    // The two channels together cover all three kinds of keys: the first has only positions, the
    // second only rotations and scales. Empty and filled key lists are therefore both written and
    // read.
    animation.channels.resize(2);
    animation.channels[0].bone = 0;
    animation.channels[0].positions = { { 0.0f, { 0.0f, 0.0f, 0.0f } }, { 20.0f, { 0.0f, 1.0f, 0.0f } } };
    animation.channels[1].bone = 1;
    animation.channels[1].rotations = { { 0.0f, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f } },
                                        { 10.0f, glm::angleAxis(1.0f, glm::vec3{ 1.0f, 0.0f, 0.0f }) } };
    animation.channels[1].scales = { { 0.0f, glm::vec3{ 2.0f } } };
    animation.transitions = { 3, -1 };
    return data;
}

// The size is passed along because the bytes contain zeros, at which a plain C string would end.
std::string encode(const no::model_data<no::animated_mesh_vertex>& data) {
    no::io_stream stream;
    no::write_model(stream, data);
    return { stream.data(), stream.size() };
}

// Reads into a fresh object, so a field that a damaged file never reaches shows its default value
// in the checks.
no::model_data<no::animated_mesh_vertex> decode(std::string bytes) {
    no::io_stream stream{ bytes.data(), bytes.size(), no::io_stream::construct_by::copy };
    no::model_data<no::animated_mesh_vertex> data;
    no::read_model(stream, data);
    return data;
}

// The path depends only on the name, so tests that use the same name share one file. The caller
// removes it.
std::string temporary_file(const std::string& name, const std::string& bytes) {
    const std::string path{ (std::filesystem::temp_directory_path() / ("brakmor_model_tests_" + name)).string() };
    no::io_stream stream;
    stream.write_raw(bytes.data(), bytes.size());
    no::write_file(path, stream);
    return path;
}

TEST(model_file, round_trip_keeps_every_field) {
    const auto original = sample_model();
    const auto copy = decode(encode(original));
    EXPECT_EQ(copy.transform, original.transform);
    EXPECT_EQ(copy.min, original.min);
    EXPECT_EQ(copy.max, original.max);
    EXPECT_EQ(copy.texture, "character");
    EXPECT_EQ(copy.name, "sample");
    ASSERT_EQ(copy.vertices.size(), 3u);
    // Comparing raw bytes also covers the vertex fields that the sample never sets. The size has
    // to be asserted first, because this reads three vertices from the copy.
    EXPECT_EQ(std::memcmp(copy.vertices.data(), original.vertices.data(), 3 * sizeof(no::animated_mesh_vertex)), 0);
    EXPECT_EQ(copy.indices, original.indices);
    EXPECT_EQ(copy.bone_names, original.bone_names);
    EXPECT_EQ(copy.bones, original.bones);
    ASSERT_EQ(copy.nodes.size(), 2u);
    EXPECT_EQ(copy.nodes[0].children, std::vector<int>{ 1 });
    EXPECT_EQ(copy.nodes[1].transform, original.nodes[1].transform);
    ASSERT_EQ(copy.animations.size(), 1u);
    const auto& animation = copy.animations[0];
    EXPECT_EQ(animation.name, "walk");
    EXPECT_EQ(animation.duration, 40.0f);
    EXPECT_EQ(animation.ticks_per_second, 20.0f);
    EXPECT_EQ(animation.transitions, (std::vector<int16_t>{ 3, -1 }));
    ASSERT_EQ(animation.channels.size(), 2u);
    EXPECT_EQ(animation.channels[1].bone, 1);
    EXPECT_EQ(animation.channels[1].rotations[1].rotation, original.animations[0].channels[1].rotations[1].rotation);
    EXPECT_EQ(animation.channels[0].positions[1].position, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(animation.channels[1].scales[0].scale, glm::vec3{ 2.0f });
    // Writing what was read gives the same bytes.
    EXPECT_EQ(encode(copy), encode(original));
}

// The layout is byte-exact: a hand-made file with a known field at a known offset.
TEST(model_file, layout_is_little_endian_and_packed) {
    const std::string bytes{ encode(sample_model()) };
    // Copies the bytes out instead of casting the pointer, because offsets such as 111 are not
    // aligned for an int. The value is taken in the host's byte order.
    auto int_at = [&](std::size_t offset) {
        int32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    // transform 64 + box 24 + "character" 4+9 + "sample" 4+6 = 111: the vertex size, then the count.
    EXPECT_EQ(int_at(111), 120);
    // The vertex size takes 4 bytes from 111, so the count is at 115 and the first vertex starts
    // at 119.
    EXPECT_EQ(int_at(115), 3);
    // The first vertex's bones2 = (7, -3) sit in its last 8 bytes.
    EXPECT_EQ(int_at(119 + 112), 7);
    EXPECT_EQ(int_at(119 + 116), -3);
}

// Goes through three outcomes by path: a missing file, a file with another vertex type, and the
// same file read with the right type.
TEST(model_file, import_by_path_reports_what_is_wrong) {
    test::log_capture log;
    no::model_data<no::animated_mesh_vertex> untouched;
    // Set beforehand to show that a failed open leaves the caller's data as it was.
    untouched.name = "kept";
    no::import_model("no_such_folder/missing.nom", untouched);
    EXPECT_EQ(untouched.name, "kept");
    EXPECT_EQ(log.find(message_type::warning, "Failed to open file: no_such_folder/missing.nom").size(), 1u);

    // A static model (32-byte vertices) read as skinned: header only, then load by path complains.
    no::model_data<no::static_object_vertex> rock;
    // The name and texture come before the vertex size in the file, so they can still be read when
    // the vertex type does not match.
    rock.name = "rock";
    rock.texture = "rock";
    rock.vertices.resize(3);
    rock.indices = { 0, 1, 2 };
    no::io_stream stream;
    no::write_model(stream, rock);
    const std::string path{ temporary_file("rock.nom", { stream.data(), stream.size() }) };
    // Drops earlier messages, so the count of one below belongs to this import alone.
    log.clear();
    no::model_data<no::animated_mesh_vertex> skinned;
    no::import_model(path, skinned);
    EXPECT_TRUE(skinned.vertices.empty());
    EXPECT_EQ(skinned.name, "rock");
    EXPECT_EQ(log.find(message_type::warning, "32 != 120. File: " + path).size(), 1u);

    log.clear();
    no::model model;
    // A failed load leaves the model without an id and logs twice: once for the vertex size and
    // once for the load as a whole.
    model.load<no::animated_mesh_vertex>(path);
    EXPECT_EQ(model.id(), -1);
    EXPECT_FALSE(model.is_drawable());
    EXPECT_EQ(log.find(message_type::warning, "32 != 120. File: " + path).size(), 1u);
    EXPECT_EQ(log.find(message_type::warning, "Failed to load model: " + path).size(), 1u);

    // Reading the same file as static gives all three vertices, so the warnings above came from
    // the vertex type and not from a broken file.
    no::model_data<no::static_object_vertex> as_static;
    no::import_model(path, as_static);
    EXPECT_EQ(as_static.vertices.size(), 3u);
    // Still reached when a check above fails, since EXPECT, unlike ASSERT, does not leave the
    // test.
    std::filesystem::remove(path);
}

// Patches the bytes of a valid file: damaged counts must load what is there and nothing invented.
TEST(model_file, damaged_files_load_as_far_as_they_go) {
    const auto original = sample_model();
    const std::string valid{ encode(original) };
    // Holds only while the sample's texture and name keep their lengths; a longer name moves this
    // offset and the next one.
    constexpr std::size_t vertex_count_offset{ 115 };
    // 115 + 4 for the count + 3 * 120 for the vertices = 479.
    const std::size_t index_count_offset{ vertex_count_offset + 4 + 3 * 120 };
    // Overwrites 4 bytes in a copy of the valid file. The size stays the same, so only the patched
    // count is wrong.
    auto patch = [&](std::size_t offset, int32_t value) {
        std::string bytes{ valid };
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // One damaged file with the check for what must be left of it after reading.
    struct damage {
        const char* what;
        std::string bytes;
        std::function<void(const no::model_data<no::animated_mesh_vertex>&)> check;
    };
    // The first two cases lie on either side of a whole matrix. 64 bytes are exactly its 16 floats
    // and load; 30 bytes are seven and a half floats, and the matrix must stay the identity
    // instead of being partly filled.
    const damage cases[]{
        { "empty after the transform", valid.substr(0, 64),
          [&](const auto& data) {
              EXPECT_EQ(data.transform, original.transform);
              EXPECT_EQ(data.name, "");
              EXPECT_TRUE(data.vertices.empty());
          } },
        { "cut in the middle of a matrix", valid.substr(0, 30),
          [](const auto& data) { EXPECT_EQ(data.transform, glm::mat4{ 1.0f }); } },
        { "huge vertex count", patch(vertex_count_offset, std::numeric_limits<int32_t>::max()),
          [](const auto& data) {
              // Every remaining byte is taken as vertices (what fits), nothing after them.
              EXPECT_LE(data.vertices.size(), 8u);
              // The oversized vertex list uses up the rest of the file, so the bytes of later
              // sections must not be read again as indices or nodes.
              EXPECT_TRUE(data.indices.empty());
              EXPECT_TRUE(data.nodes.empty());
          } },
        { "negative vertex count", patch(vertex_count_offset, -5),
          [](const auto& data) { EXPECT_TRUE(data.vertices.empty()); } },
        { "huge index count", patch(index_count_offset, std::numeric_limits<int32_t>::max()),
          [](const auto& data) {
              // The vertices come before the patched count and are not affected by it.
              EXPECT_EQ(data.vertices.size(), 3u);
              // A loose bound: the list may hold what the remaining bytes give, far below the two
              // billion claimed.
              EXPECT_LT(data.indices.size(), 2000u);
              EXPECT_TRUE(data.animations.empty());
          } },
        { "cut inside the vertices", valid.substr(0, vertex_count_offset + 4 + 150),
          [](const auto& data) {
              // 150 bytes hold one whole vertex and 30 bytes of the second. The partial vertex is
              // dropped, and its bytes are not taken for the index count.
              EXPECT_EQ(data.vertices.size(), 1u);
              EXPECT_TRUE(data.indices.empty());
              EXPECT_TRUE(data.nodes.empty());
          } },
        { "cut inside the animations", valid.substr(0, valid.size() - 30),
          [&](const auto& data) {
              // Everything stored before the animations must be complete, since the cut only
              // reaches the end of the file.
              EXPECT_EQ(data.vertices.size(), 3u);
              EXPECT_EQ(data.indices, original.indices);
              EXPECT_EQ(data.nodes.size(), 2u);
              EXPECT_EQ(data.bones, original.bones);
              // Guards the access to the first animation. It returns only from this lambda, so the
              // loop below still runs the remaining cases.
              ASSERT_EQ(data.animations.size(), 1u);
              // The name comes early in the animation's record and survives, while the transitions
              // at its end are lost.
              EXPECT_EQ(data.animations[0].name, "walk");
              EXPECT_TRUE(data.animations[0].transitions.empty());
          } },
    };
    for (const auto& entry : cases) {
        // Adds the case's description to each failure, which would otherwise only point into a
        // shared lambda.
        SCOPED_TRACE(entry.what);
        entry.check(decode(entry.bytes));
    }
}

// Node records edited field by field: a negative child count means no children and the nodes after
// it stay in step.
TEST(model_file, negative_child_count_means_none) {
    auto data = sample_model();
    // A third node, so that there are two records after the damaged one and a reader that loses
    // its place is noticed.
    data.nodes.push_back({ "tail", glm::mat4{ 1.0f }, {} });
    std::string bytes{ encode(data) };
    // Find the root node's child count: after its name "root" and its matrix.
    const std::string marker{ std::string{ "\x04\x00\x00\x00", 4 } + "root" };
    // The first match is in the list of bone names, which is stored before the nodes.
    std::size_t node_start{ bytes.find(marker, bytes.find(marker) + 1) }; // the second "root": node 0
    ASSERT_NE(node_start, std::string::npos);
    // 8 bytes for the name with its length, then 64 for the matrix.
    const std::size_t child_count{ node_start + 8 + 64 };
    int32_t count;
    std::memcpy(&count, bytes.data() + child_count, 4);
    // Confirms that the offset really is the child count before the bytes there are changed.
    ASSERT_EQ(count, 1);
    // Replace "count 1, child 1" by "count -1" and two bytes of the next field that stay unread: the
    // child index goes, so the record shrinks by its two bytes.
    const int32_t negative{ -1 };
    bytes.replace(child_count, 6, std::string{ reinterpret_cast<const char*>(&negative), 4 });
    const auto copy = decode(bytes);
    // The arm's record now follows the count directly. Reading even one child index here would
    // shift the arm's name and everything after it.
    ASSERT_EQ(copy.nodes.size(), 3u);
    EXPECT_TRUE(copy.nodes[0].children.empty());
    EXPECT_EQ(copy.nodes[1].name, "arm");
    EXPECT_EQ(copy.nodes[2].name, "tail");
    // The animations come after the nodes, so finding one shows that the reader was still in step
    // at the end of the node list.
    EXPECT_EQ(copy.animations.size(), 1u);
}

TEST(model, animation_names_compare_exactly) {
    no::model model;
    auto data = sample_model();
    // Passing an element of the vector to its own push_back is allowed, even when the vector has
    // to reallocate.
    data.animations.push_back(data.animations[0]);
    // Differs from the first name only in case, so a lookup that ignored case would return 0 for
    // both.
    data.animations[1].name = "Walk";
    model.load_skeleton(data);
    EXPECT_EQ(model.index_of_animation("walk"), 0);
    EXPECT_EQ(model.index_of_animation("Walk"), 1);
    EXPECT_EQ(model.index_of_animation("WALK"), -1);
    // An empty name is looked up like any other and matches neither animation.
    EXPECT_EQ(model.index_of_animation(""), -1);

    // The animations and the name go along with the move. The id is -1 because only a skeleton was
    // loaded.
    no::model moved{ std::move(model) };
    EXPECT_EQ(moved.index_of_animation("Walk"), 1);
    EXPECT_EQ(moved.name(), "sample");
    EXPECT_EQ(moved.id(), -1);
}

TEST(attachment_table, round_trip_and_damage) {
    std::vector<no::attachment_entry> entries(2);
    // Four halves make a quaternion of length 1, and a half is exact in binary.
    entries[0] = { "character", "walk", "sword", "", 9, { 0.1f, -0.2f, 0.3f }, glm::quat{ 0.5f, 0.5f, 0.5f, 0.5f } };
    entries[1] = { "goblin", "idle", "shield", "x", 7, {}, glm::quat{ 1.0f, 0.0f, 0.0f, 0.0f } };
    no::io_stream stream;
    no::write_attachment_table(stream, entries);
    const std::string bytes{ stream.data(), stream.size() };

    // Each call reads from its own copy of the bytes, so the damaged variants below do not affect
    // each other.
    auto read = [](std::string data) {
        no::io_stream in{ data.data(), data.size(), no::io_stream::construct_by::copy };
        return no::read_attachment_table(in);
    };
    const auto copy = read(bytes);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].parent_model, "character");
    EXPECT_EQ(copy[0].child_model, "sword");
    EXPECT_EQ(copy[0].node, 9);
    EXPECT_EQ(copy[0].position, entries[0].position);
    EXPECT_EQ(copy[0].rotation, entries[0].rotation);
    EXPECT_EQ(copy[1].extra, "x");

    // The second entry cut after its node: position 0, identity rotation; no third entry invented.
    std::string cut{ bytes.substr(0, bytes.size() - 20) };
    int32_t three{ 3 };
    // The table starts with its entry count. It now claims three entries, while the bytes hold one
    // whole entry and part of another.
    std::memcpy(cut.data(), &three, 4);
    const auto damaged = read(cut);
    // Position and rotation are seven floats, 28 bytes. Cutting 20 leaves 8, not enough for
    // either, yet the entry is kept because its node was read. This differs from vertices, where a
    // partial one is dropped.
    ASSERT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged[1].node, 7);
    EXPECT_EQ(damaged[1].position, (no::vector3<float>{}));
    EXPECT_EQ(damaged[1].rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // A huge count with no entries behind it allocates nothing.
    std::string huge(4, '\0');
    const int32_t many{ std::numeric_limits<int32_t>::max() };
    // These four bytes are the whole file, so the reader meets the end before the first entry.
    std::memcpy(huge.data(), &many, 4);
    EXPECT_TRUE(read(huge).empty());
}

}
