#include "protocol.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const no::io_stream& stream) {
    return { reinterpret_cast<const uint8_t*>(stream.data()), reinterpret_cast<const uint8_t*>(stream.data()) + stream.size() };
}

// Writes the message, reads the type and the fields back as the receiving side does, and writes
// what was read again: the bytes must be the same.
template<typename Message>
void expect_round_trip(const Message& sent) {
    SCOPED_TRACE(testing::Message() << "message type " << Message::type);
    no::io_stream stream;
    sent.write(stream);
    no::io_stream defaults;
    Message{}.write(defaults);
    EXPECT_NE(bytes_of(stream), bytes_of(defaults)) << "the sample must differ from the defaults";

    no::io_stream payload{ stream.data(), stream.size(), no::io_stream::construct_by::shallow_copy };
    EXPECT_EQ(payload.read<uint16_t>(), Message::type);
    Message received;
    received.read(payload);
    EXPECT_EQ(payload.size_left_to_read(), 0u);
    no::io_stream again;
    received.write(again);
    EXPECT_EQ(bytes_of(again), bytes_of(stream));
}

}

TEST(protocol, every_message_round_trips) {
    using namespace to_server;
    using namespace to_client;
    const auto samples = std::make_tuple(
        walk_to_tile{ .tile{ 12, 7 } },
        start_script{ .script_id = 40 },
        choose_dialogue_option{ .node_id = 3 },
        chat{ .text = "hello there" },
        attack_target{ .instance_id = 8 },
        equip_item{ .slot{ 3, 2 } },
        unequip_item{ .slot = 2 },
        attack_start{ .instance_id = 8 },
        trade_request{ .instance_id = 11 },
        trade_remove_item{ .slot{ 1, 3 } },
        trade_answer{ .accept = true },
        cast_fishing_rod{ .tile{ -4, 90 } },
        eat_item{ .slot{ 0, 1 } },
        login{ .user_name = "ada", .password = "pw" },
        join_game{ .unused = 1 },
        version_check{ .version = 7, .assets_missing = true },
        object_removed{ .instance_id = 5 },
        move_object_to{ .target{ 5, 6 }, .instance_id = 2 },
        chat_line{ .sender = "ada", .text = "hi" },
        combat_hit{ .attacker_id = 1, .target_id = 2, .damage = 3 },
        object_path{ .instance_id = 4, .path{ { 1, 1 }, { 1, 2 }, { 2, 2 } } },
        trade_requested{ .instance_id = 9 },
        trade_item_removed{ .slot{ 2, 0 } },
        trade_partner_accepted{ .accepted = true },
        fishing_started{ .instance_id = 3, .tile{ 10, 11 } },
        fishing_update{ .instance_id = 3, .tile{ 10, 12 }, .stop = true },
        object_rotation{ .instance_id = 6, .rotation{ 0.0f, 90.5f, -1.0f } },
        login_result{ .status = login_accepted, .message = "welcome" },
        newest_version{ .version = client_version },
        update_file_chunk{ .file_name = "models/tree.nom", .unused = 1, .total_files = 3, .offset = 1LL << 33, .file_size = 1LL << 34, .data{ 'a', '\0', 'b' } });
    std::apply([](const auto&... sample) { (expect_round_trip(sample), ...); }, samples);
}

TEST(protocol, frames_byte_for_byte) {
    EXPECT_EQ(bytes_of(make_packet(to_server::walk_to_tile{ .tile{ 12, 7 } })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x0A, 0, 0, 0, 0xE8, 0x03, 0x0C, 0, 0, 0, 0x07, 0, 0, 0 }));
    EXPECT_EQ(bytes_of(make_packet(to_server::login{ .user_name = "ab", .password = "" })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x0C, 0, 0, 0, 0xB8, 0x0B, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0 }));
    EXPECT_EQ(bytes_of(make_packet(to_server::version_check{ .assets_missing = true })),
              (std::vector<uint8_t>{ 0x4B, 0x57, 0x46, 0x4E, 0x07, 0, 0, 0, 0x88, 0x13, 0x48, 0x62, 0x22, 0x01, 1 }));
}

TEST(protocol, short_payloads_read_zeros_and_keep_what_is_there) {
    no::io_stream cut;
    cut.write<int32_t>(4); // attacker only
    to_client::combat_hit hit{ .attacker_id = -1, .target_id = -1, .damage = 99 };
    hit.read(cut);
    EXPECT_EQ(hit.attacker_id, 4);
    EXPECT_EQ(hit.target_id, 0);
    EXPECT_EQ(hit.damage, 0);

    no::io_stream rotation_cut;
    rotation_cut.write<int32_t>(6);
    rotation_cut.write(1.5f);
    to_client::object_rotation rotation;
    rotation.read(rotation_cut);
    EXPECT_EQ(rotation.rotation, (no::vector3<float>{ 1.5f, 0.0f, 0.0f }));

    // Counts beyond the payload: the path stops where the bytes do, the chunk keeps its bytes.
    no::io_stream path_cut;
    path_cut.write<int32_t>(1);
    path_cut.write<int32_t>(2'000'000'000);
    path_cut.write<int32_t>(3);
    path_cut.write<int32_t>(4);
    to_client::object_path path;
    path.read(path_cut);
    EXPECT_EQ(path.path, (std::vector<no::vector2<int>>{ { 3, 4 } }));

    no::io_stream chunk_cut;
    to_client::update_file_chunk{ .file_name = "a", .data{ 'x', 'y', 'z' } }.write(chunk_cut);
    chunk_cut.read<uint16_t>();
    chunk_cut.set_write_position(chunk_cut.write_position() - 1);
    to_client::update_file_chunk chunk;
    chunk.read(chunk_cut);
    EXPECT_EQ(chunk.data, (std::vector<char>{ 'x', 'y' }));

    no::io_stream negative;
    negative.write<int32_t>(-5);
    path.read(negative);
    EXPECT_TRUE(path.path.empty());
}
