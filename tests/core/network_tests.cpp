#include "no/network.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using no::debug::message_type;

bytes bytes_of(const no::io_stream& stream) {
    return { reinterpret_cast<const uint8_t*>(stream.data()), reinterpret_cast<const uint8_t*>(stream.data()) + stream.size() };
}

bytes unread_bytes_of(const no::io_stream& stream) {
    return { reinterpret_cast<const uint8_t*>(stream.at_read()), reinterpret_cast<const uint8_t*>(stream.at_write()) };
}

// One framed message: the type and, when given, an int32 field.
bytes frame(uint16_t type, std::optional<int32_t> field = {}) {
    no::io_stream stream;
    no::begin_packet(stream);
    stream.write(type);
    if (field) {
        stream.write(*field);
    }
    no::finish_packet(stream);
    return bytes_of(stream);
}

bytes frame_with_payload(const bytes& payload) {
    no::io_stream stream;
    no::begin_packet(stream);
    stream.write_raw(payload.data(), payload.size());
    no::finish_packet(stream);
    return bytes_of(stream);
}

void feed(no::packetizer& packetizer, const bytes& data) {
    packetizer.write(data.data(), data.size());
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}

TEST(packet_framing, frames_are_byte_exact) {
    EXPECT_EQ(frame(1001, 5), (bytes{ 0x4B, 0x57, 0x46, 0x4E, 0x06, 0, 0, 0, 0xE9, 0x03, 0x05, 0, 0, 0 }));
    EXPECT_EQ(frame(2000), (bytes{ 0x4B, 0x57, 0x46, 0x4E, 0x02, 0, 0, 0, 0xD0, 0x07 }));

    no::io_stream header_only;
    no::begin_packet(header_only);
    no::finish_packet(header_only);
    EXPECT_EQ(bytes_of(header_only), (bytes{ 0x4B, 0x57, 0x46, 0x4E, 0, 0, 0, 0 }));

    no::io_stream short_stream;
    short_stream.write_raw("abcde", 5);
    no::finish_packet(short_stream);
    EXPECT_EQ(bytes_of(short_stream), (bytes{ 'a', 'b', 'c', 'd', 'e' }));
}

TEST(packet_framing, incomplete_frames_wait_for_their_last_byte) {
    const bytes whole{ frame(1001, 5) };
    no::packetizer packetizer;

    feed(packetizer, bytes(whole.begin(), whole.begin() + 7));
    EXPECT_EQ(packetizer.next().size(), 0u);
    EXPECT_EQ(packetizer.unread_size(), 7u);

    feed(packetizer, bytes(whole.begin() + 7, whole.end() - 1));
    EXPECT_EQ(packetizer.next().size(), 0u);
    EXPECT_EQ(packetizer.unread_size(), whole.size() - 1);

    feed(packetizer, bytes(whole.end() - 1, whole.end()));
    auto packet = packetizer.next();
    EXPECT_EQ(unread_bytes_of(packet), (bytes{ 0xE9, 0x03, 0x05, 0, 0, 0 }));
    EXPECT_FALSE(packet.is_owner());
    EXPECT_EQ(packet.read<uint16_t>(), 1001);
    EXPECT_EQ(packet.read<int32_t>(), 5);
    EXPECT_EQ(packetizer.unread_size(), 0u);
}

TEST(packet_framing, two_frames_in_one_chunk_come_out_in_order) {
    no::packetizer packetizer;
    feed(packetizer, concat({ frame(7, 70), frame(8) }));
    auto first = packetizer.next();
    auto second = packetizer.next();
    EXPECT_EQ(first.read<uint16_t>(), 7);
    EXPECT_EQ(first.read<int32_t>(), 70);
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(second.read<uint16_t>(), 8);
    EXPECT_EQ(packetizer.next().size(), 0u);
}

TEST(packet_framing, a_stray_byte_is_skipped_with_a_warning_once_its_misread_length_is_buffered) {
    test::log_capture log;
    no::packetizer packetizer;
    // Read from the stray byte, the length field is bytes 4-7 of the stream: the last three header
    // bytes of the frame's length and the first payload byte.
    const bytes stream{ concat({ bytes{ 0xAA }, frame(1001, 5) }) };
    feed(packetizer, stream);
    const uint32_t misread_magic{ 0xAAu | 0x4Bu << 8 | 0x57u << 16 | 0x46u << 24 };
    const uint32_t misread_length{ 0x4Eu | 0x06u << 8 };
    ASSERT_LT(misread_length + 8, stream.size() + 10'000u);

    // Not enough bytes for the misread length yet: nothing is judged.
    EXPECT_EQ(packetizer.next().size(), 0u);
    EXPECT_EQ(packetizer.unread_size(), stream.size());
    EXPECT_TRUE(log.find(message_type::warning, "Skipping").empty());

    // Padding behind the frame completes the misread length; the stray byte goes, then the frame comes.
    feed(packetizer, bytes(misread_length + 8 - stream.size(), 0));
    EXPECT_EQ(packetizer.next().size(), 0u);
    EXPECT_EQ(log.find(message_type::warning, "Skipping magic... "),
              std::vector<std::string>{ "Skipping magic... " + std::to_string(misread_magic) + " != 1313232715" });
    auto packet = packetizer.next();
    EXPECT_EQ(packet.read<uint16_t>(), 1001);
    EXPECT_EQ(packet.read<int32_t>(), 5);
}

TEST(packet_framing, an_oversized_length_is_skipped_at_once_without_waiting) {
    test::log_capture log;
    const auto header = [](uint32_t length) {
        bytes header{ 0x4B, 0x57, 0x46, 0x4E, 0, 0, 0, 0 };
        std::memcpy(header.data() + 4, &length, 4);
        return header;
    };

    // A good magic announcing one byte over the limit: judged with only the header buffered.
    no::packetizer packetizer;
    feed(packetizer, header(no::max_packet_payload_size + 1));
    const std::size_t capacity_before{ packetizer.buffer().capacity() };
    EXPECT_EQ(packetizer.next().size(), 0u);
    EXPECT_EQ(packetizer.unread_size(), 7u);
    EXPECT_EQ(packetizer.buffer().capacity(), capacity_before);
    EXPECT_EQ(log.find(message_type::warning, "Skipping frame of length "),
              std::vector<std::string>{ "Skipping frame of length 16777217 > 16777216" });

    // The largest allowed length is waited for, not skipped.
    no::packetizer waiting;
    feed(waiting, header(no::max_packet_payload_size));
    EXPECT_EQ(waiting.next().size(), 0u);
    EXPECT_EQ(waiting.unread_size(), 8u);
}

TEST(packet_framing, growth_keeps_earlier_views_valid_until_discard) {
    no::packetizer packetizer;
    const bytes payload(1024 * 1024, 0x5A);
    const bytes one{ frame_with_payload(payload) };
    std::vector<no::io_stream> views;
    // Twelve 1 MiB frames overflow the 10 MiB buffer while every earlier view is held.
    for (int i{ 0 }; i < 12; i++) {
        feed(packetizer, one);
        views.push_back(packetizer.next());
    }
    for (const auto& view : views) {
        ASSERT_EQ(view.size(), payload.size());
        EXPECT_EQ(unread_bytes_of(view), payload);
    }
    views.clear();
    packetizer.discard_taken();
    EXPECT_EQ(packetizer.unread_size(), 0u);
    EXPECT_EQ(packetizer.buffer().read_position(), 0u);
}

// A receiver that starts small gets its room back after a large frame, and the frame that has
// begun to arrive by then stays whole across the shrink.
TEST(packet_framing, shrinking_gives_back_grown_room_and_keeps_the_unread_bytes) {
    const bytes large{ frame_with_payload(bytes(5000, 0x11)) };
    const bytes small{ frame(1001, 7) };
    struct row {
        const char* name;
        std::size_t unread_fed; // bytes of `large` fed after the first large frame was taken
        std::size_t capacity_after;
    };
    const row rows[]{
        { "nothing unread", 0, 64 },
        { "part of a small frame unread", 5, 64 },
        { "more unread than the small room", 100, 0 }, // 0: the grown buffer stays
    };
    for (const auto& [name, unread_fed, capacity_after] : rows) {
        SCOPED_TRACE(name);
        no::packetizer packetizer{ 64 };
        feed(packetizer, large);
        ASSERT_EQ(packetizer.next().size(), 5000u);
        const bytes& rest{ unread_fed <= 5 ? small : large };
        feed(packetizer, bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(unread_fed)));
        const std::size_t grown{ packetizer.buffer().capacity() };
        ASSERT_GT(grown, 64u);
        packetizer.shrink_to(64);
        EXPECT_EQ(packetizer.buffer().capacity(), capacity_after == 0 ? grown : capacity_after);
        EXPECT_EQ(packetizer.buffer().read_position(), 0u);
        feed(packetizer, bytes(rest.begin() + static_cast<std::ptrdiff_t>(unread_fed), rest.end()));
        EXPECT_EQ(unread_bytes_of(packetizer.next()), bytes(rest.begin() + 8, rest.end()));
        EXPECT_EQ(packetizer.unread_size(), 0u);
    }
}

// The checked take judges a header as soon as it has arrived and never consumes a damaged one, so
// a receiver that closes on damage sees the same fault however the bytes were split.
TEST(packet_framing, checked_take_reports_damage_at_the_header_and_takes_only_whole_frames) {
    using status = no::packetizer::frame_status;
    bytes oversized{ frame_with_payload(bytes(33, 1)) };
    bytes wrong_magic{ frame(1001, 5) };
    wrong_magic[0] = 0x4C;
    struct row {
        const char* name;
        bytes data;
        std::size_t header_bytes_fed; // fed first; the rest follows
        status at_header;
        status at_end;
    };
    const row rows[]{
        { "sound frame", frame(1001, 5), 8, status::incomplete, status::complete },
        { "cut header", frame(1001, 5), 7, status::incomplete, status::complete },
        { "wrong magic", wrong_magic, 8, status::wrong_magic, status::wrong_magic },
        { "payload above the limit", oversized, 8, status::too_large, status::too_large },
    };
    for (const auto& [name, data, header_bytes_fed, at_header, at_end] : rows) {
        SCOPED_TRACE(name);
        no::packetizer packetizer{ 16 };
        feed(packetizer, bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(header_bytes_fed)));
        EXPECT_EQ(packetizer.take_checked(32).status, at_header);
        EXPECT_EQ(packetizer.unread_size(), header_bytes_fed);
        feed(packetizer, bytes(data.begin() + static_cast<std::ptrdiff_t>(header_bytes_fed), data.end()));
        auto frame = packetizer.take_checked(32);
        EXPECT_EQ(frame.status, at_end);
        if (at_end == status::complete) {
            EXPECT_EQ(unread_bytes_of(frame.payload), bytes(data.begin() + 8, data.end()));
            EXPECT_EQ(packetizer.unread_size(), 0u);
        } else {
            EXPECT_EQ(packetizer.unread_size(), data.size());
        }
    }
}
