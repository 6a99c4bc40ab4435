// The login screen without a window: the remembered name's config.data encoding.

#include "client/lobby.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks the remembered name's byte format in memory, without touching a file. Fixed byte strings
// pin the layout in each direction, so a matching change to writer and reader still fails here; a
// round trip then covers the sound settings and the trailing bytes.
TEST(remembered_name, config_data_encoding) {
    // What older clients read comes first; the sound settings (13 bytes) follow it.
    EXPECT_EQ(write_remembered_name({ true, "anna" }).substr(0, 9), std::string("\x01\x04\x00\x00\x00" "anna", 9));
    // 9 is one flag byte, a four-byte length and four letters; 13 is three four-byte floats and
    // the muted byte.
    EXPECT_EQ(write_remembered_name({ true, "anna" }).size(), 9u + 13u);
    EXPECT_EQ(write_remembered_name({ false, "" }).substr(0, 1), std::string("\x00", 1));
    struct read_case {
        std::string bytes;
        bool remember;
        std::string name;
    };
    // Explicit lengths keep the zero bytes, and the split literals stop \x00 from taking the "a"
    // of "anna" as another hex digit. Any nonzero flag means remember; a missing, cut or overlong
    // length (5 with four letters left) empties the name but keeps the flag.
    const std::vector<read_case> cases{
        { "", false, "" },
        { std::string("\x00", 1), false, "" },
        { std::string("\x00\x04\x00\x00\x00" "anna", 9), false, "" },
        { std::string("\x01\x04\x00\x00\x00" "anna", 9), true, "anna" },
        { std::string("\x07\x02\x00\x00\x00" "ab", 7), true, "ab" },
        { std::string("\x01", 1), true, "" },
        { std::string("\x01\x04\x00", 3), true, "" },
        { std::string("\x01\x00\x00\x00\x00", 5), true, "" },
        { std::string("\x01\x05\x00\x00\x00" "anna", 9), true, "" },
        { std::string("\x01\xff\xff\xff\xff" "anna", 9), true, "" },
    };
    for (const auto& row : cases) {
        const remembered_name read{ read_remembered_name(row.bytes) };
        EXPECT_EQ(read.remember, row.remember) << testing::PrintToString(row.bytes);
        EXPECT_EQ(read.name, row.name) << testing::PrintToString(row.bytes);
    }
}

TEST(remembered_name, sound_settings_follow_the_name_and_newer_fields_are_kept) {
    const audio_settings quiet{ 0.5f, 0.25f, 0.0f, true };
    // Without a name the settings start at byte 1 instead of byte 9, so both offsets are tried.
    for (const bool remember : { true, false }) {
        const remembered_name written{ remember, remember ? "anna" : "", quiet, "later" };
        const remembered_name read{ read_remembered_name(write_remembered_name(written)) };
        EXPECT_EQ(read.remember, remember);
        EXPECT_EQ(read.name, written.name);
        // These values are exact in binary, so plain equality holds.
        EXPECT_EQ(read.audio.master, 0.5f);
        EXPECT_EQ(read.audio.effects, 0.25f);
        EXPECT_EQ(read.audio.ambience, 0.0f);
        EXPECT_TRUE(read.audio.muted);
        EXPECT_EQ(read.newer_fields, "later") << "a newer client's fields survive our rewrite";
    }
    // A file of an older client (no settings) or one cut inside them: the default settings.
    const audio_settings defaults;
    // The second string leaves two bytes after its flag, too few for the 13 of the settings.
    for (const std::string& bytes : { std::string("\x01\x04\x00\x00\x00" "anna", 9), std::string("\x00\x00\x00", 3) }) {
        const remembered_name read{ read_remembered_name(bytes) };
        EXPECT_EQ(read.audio.master, defaults.master);
        EXPECT_EQ(read.audio.ambience, defaults.ambience);
        EXPECT_FALSE(read.audio.muted);
        // Those two leftover bytes must not be taken for newer fields.
        EXPECT_TRUE(read.newer_fields.empty());
    }
}
