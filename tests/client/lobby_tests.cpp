// The login screen without a window: the remembered name's config.data encoding.

#include "client/lobby.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(remembered_name, config_data_encoding) {
    EXPECT_EQ(write_remembered_name({ true, "anna" }), std::string("\x01\x04\x00\x00\x00" "anna", 9));
    EXPECT_EQ(write_remembered_name({ false, "" }), std::string("\x00", 1));
    struct read_case {
        std::string bytes;
        bool remember;
        std::string name;
    };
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
