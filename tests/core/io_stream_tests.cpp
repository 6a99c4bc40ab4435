#include "io_stream.hpp"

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
    const std::string filler(58, 'x');
    stream.write_raw(filler.data(), filler.size());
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
    EXPECT_EQ(bytes_of(stream), (std::vector<uint8_t>{ 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 1 }));
    EXPECT_EQ(stream.read<std::string>(), "abc");
    EXPECT_EQ(stream.read<std::string>(), "");
    EXPECT_TRUE(stream.read<bool>());
}
