/*
 * Checks command line lookup, timer tick conversion and whole-file reading and writing against
 * fixed expected values. The argument test replaces the process-wide argument list, which later
 * lookups then search. The file test works in a temporary folder named after the process id, so
 * parallel runs stay apart, and removes it at the end.
 */
#include "no/io_stream.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

TEST(platform, has_argument_matches_whole_arguments_only) {
    const char* argv[]{ "./Brakmor", "--no-window-please", "x" };
    no::platform::set_arguments(3, const_cast<char**>(argv));
    EXPECT_TRUE(no::platform::has_argument("./Brakmor"));
    EXPECT_TRUE(no::platform::has_argument("x"));
    // A prefix of a stored argument, or the argument with a trailing space, is no match.
    EXPECT_FALSE(no::platform::has_argument("--no-window"));
    EXPECT_FALSE(no::platform::has_argument("--no-window-please "));
    EXPECT_FALSE(no::platform::has_argument(""));
    EXPECT_EQ(no::platform::arguments().size(), 3u);
}

TEST(timer, tick_conversion_is_exact_truncating_and_free_of_overflow) {
    struct conversion {
        int64_t ticks;
        int64_t frequency;
        int64_t microseconds;
    };
    // Ten days is 864000 s; at 1 GHz that is 8.64e14 ticks, and multiplying by 1000000 first would
    // give 8.64e20, past the int64_t limit of about 9.22e18. A frequency of 0 must give 0 instead
    // of dividing by it.
    constexpr int64_t ten_days{ 10LL * 24 * 3600 };
    const conversion table[]{
        { 1999999999, 1000000000, 1999999 },      // truncates: 1999 ms, 1 s
        { 1, 1000000000, 0 },
        { 10000000, 10000000, 1000000 },
        { ten_days * 1000000000, 1000000000, ten_days * 1000000 }, // ticks * 1000000 would overflow
        { ten_days * 3000000000 + 2999999999, 3000000000, ten_days * 1000000 + 999999 },
        { 12345, 0, 0 },
    };
    for (const auto& row : table) {
        EXPECT_EQ(no::timer::ticks_to_microseconds(row.ticks, row.frequency), row.microseconds) << row.ticks << " / " << row.frequency;
    }
    const int64_t microseconds{ no::timer::ticks_to_microseconds(1999999999, 1000000000) };
    EXPECT_EQ(microseconds / 1000, 1999);
    EXPECT_EQ(microseconds / 1000000, 1);

    no::timer never_started;
    EXPECT_EQ(never_started.microseconds(), 0);
    EXPECT_EQ(never_started.seconds(), 0);
}

TEST(files, write_creates_missing_folders_and_read_appends_with_one_growth) {
    const auto root = std::filesystem::temp_directory_path() / ("brakmor-files-" + std::to_string(getpid()));
    const std::string path{ (root / "outer" / "inner" / "file.bin").string() };
    no::write_file(path, "0123456789");
    EXPECT_EQ(no::read_file(path), "0123456789");

    no::io_stream stream;
    stream.write_raw(std::string(60, 'x').data(), 60);
    // Moves the read position to 4, so the later checks can show that appending a file leaves it
    // there.
    stream.read<uint32_t>();
    ASSERT_EQ(stream.capacity(), 124u);
    no::read_file((root / "missing").string(), stream);
    EXPECT_EQ(stream.size(), 60u);
    EXPECT_EQ(stream.capacity(), 124u);
    stream.write_raw(std::string(64, 'y').data(), 64); // fills it exactly
    ASSERT_EQ(stream.capacity(), 124u);
    no::read_file(path, stream);
    // Growth adds the 10 new bytes to twice the old capacity plus 64, giving 322; the first write
    // followed the same sum, 60 + 0 + 64 = 124.
    EXPECT_EQ(stream.capacity(), 10u + 2 * 124u + 64u);
    EXPECT_EQ(stream.size(), 134u);
    EXPECT_EQ(stream.read_position(), 4u);
    EXPECT_EQ(std::string(stream.data() + 124, 10), "0123456789");

    no::write_file((root / "copy.bin").string(), stream);
    // All 134 bytes are written, including the 4 already read.
    EXPECT_EQ(no::read_file((root / "copy.bin").string()).size(), 134u);
    EXPECT_EQ(no::read_file((root / "missing").string()), "");

    // A folder (or a device) is a file that can't be opened, for both readers.
    for (const std::string& path : { (root / "outer").string(), std::string{ "/dev/zero" } }) {
        EXPECT_EQ(no::read_file(path), "") << path;
        no::io_stream unread;
        no::read_file(path, unread);
        EXPECT_EQ(unread.size(), 0u) << path;
        EXPECT_FALSE(no::is_readable_file(path)) << path;
    }
    std::filesystem::remove_all(root);
}
