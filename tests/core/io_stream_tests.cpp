/*
 * Checks how a byte stream grows, encodes values, runs out of data and owns its memory. Writes
 * append at the end while reads advance a separate position, so one stream serves both directions
 * and the read position shows what a read consumed. Each test builds its own streams, so no state
 * passes between tests and their order does not matter.
 */
#include "no/io_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const no::io_stream& stream) {
    return { reinterpret_cast<const uint8_t*>(stream.data()), reinterpret_cast<const uint8_t*>(stream.data()) + stream.size() };
}

}

TEST(io_stream, grows_by_twice_the_capacity_plus_64) {
    no::io_stream stream;
    stream.write<uint16_t>(7);
    EXPECT_EQ(stream.size(), 2u);
    EXPECT_EQ(stream.capacity(), 66u);
    // 2 + 58 = 60 bytes still fit into 66. The later ten bytes bring the size to 70 and force the
    // second growth: 10 + 2 * 66 + 64 = 206.
    const std::string filler(58, 'x');
    stream.write_raw(filler.data(), filler.size());
    // Moves the read position to 4, so the checks below show that growing keeps it along with the
    // contents.
    stream.read<uint32_t>();
    stream.write_raw(filler.data(), 10);
    EXPECT_EQ(stream.capacity(), 10u + 132u + 64u);
    EXPECT_EQ(stream.size(), 70u);
    EXPECT_EQ(stream.read_position(), 4u);
    EXPECT_EQ(stream.data()[0], 7);
}

TEST(io_stream, strings_and_bools_encode_as_specified) {
    no::io_stream stream;
    stream.write(std::string{ "abc" });
    stream.write(std::string{});
    stream.write(true);
    // A string is a 4-byte length, low byte first, then its characters without a terminator; a
    // bool is one byte.
    EXPECT_EQ(bytes_of(stream), (std::vector<uint8_t>{ 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 1 }));
    EXPECT_EQ(stream.read<std::string>(), "abc");
    EXPECT_EQ(stream.read<std::string>(), "");
    EXPECT_TRUE(stream.read<bool>());
}

TEST(io_stream, reads_past_the_end_give_defaults_and_consume_nothing) {
    no::io_stream stream;
    stream.write<uint16_t>(0x0102);
    EXPECT_EQ(stream.read<uint32_t>(), 0u);
    EXPECT_EQ(stream.read<double>(), 0.0);
    EXPECT_EQ(stream.read_position(), 0u);
    EXPECT_EQ(stream.read<std::string>(), ""); // fewer than 4 bytes: nothing consumed
    EXPECT_EQ(stream.read_position(), 0u);
    EXPECT_EQ(stream.read<uint16_t>(), 0x0102);
    EXPECT_FALSE(stream.read<bool>());
}

TEST(io_stream, a_string_longer_than_the_data_consumes_only_its_length) {
    no::io_stream stream;
    stream.write<uint32_t>(10);
    stream.write_raw("abcdef", 6);
    // The length promises 10 characters but 6 follow, so they stay readable.
    EXPECT_EQ(stream.read<std::string>(), "");
    EXPECT_EQ(stream.read_position(), 4u);
    EXPECT_EQ(stream.size_left_to_read(), 6u);
}

TEST(io_stream, views_never_free_and_adopted_or_moved_buffers_are_freed_once) {
    // Under the address sanitizer a wrong free here is an error and a missing one a leak.
    char local[12]{ 1, 2, 3 };
    {
        no::io_stream view{ local, sizeof(local), no::io_stream::construct_by::shallow_copy };
        EXPECT_FALSE(view.is_owner());
        EXPECT_EQ(view.read<uint8_t>(), 1);
    }
    no::io_stream adopted{ new char[12]{}, 12, no::io_stream::construct_by::move };
    EXPECT_TRUE(adopted.is_owner());
    no::io_stream moved{ std::move(adopted) };
    EXPECT_EQ(adopted.data(), nullptr);
    // Ownership stays set after the move; only the pointer is cleared.
    EXPECT_TRUE(adopted.is_owner());
    EXPECT_EQ(moved.size(), 12u);
    no::io_stream assigned;
    assigned.write<int>(5);
    assigned = std::move(moved); // frees assigned's own buffer
    EXPECT_EQ(assigned.size(), 12u);
}

TEST(io_stream, shift_read_to_front_keeps_only_the_unread_bytes) {
    no::io_stream stream;
    stream.write_raw("012345678", 9);
    stream.move_read_position(5);
    stream.shift_read_to_front();
    EXPECT_EQ(stream.read_position(), 0u);
    EXPECT_EQ(stream.size(), 4u);
    EXPECT_EQ(std::string(stream.data(), 4), "5678");
}
