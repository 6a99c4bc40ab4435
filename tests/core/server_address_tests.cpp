/*
 * Tests how a server address is parsed from text and how one is chosen among the command line, the
 * environment and a default of localhost:7524. Choosing goes from the strongest source to the
 * weakest, and a value that doesn't parse is passed over with a warning, so a usable address
 * always comes out in these cases.
 */
#include "no/server_address.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

using no::server_address;

// Without a colon the port is 7524, but a colon must be followed by a number from 1 to 65535. A
// second colon is refused, which rules out IPv6 addresses such as ::1.
TEST(server_address, parses_host_and_optional_port) {
    const struct {
        std::string text;
        std::optional<server_address> expected;
    } cases[]{
        { "localhost", server_address{ "localhost", 7524 } },
        { "127.0.0.1:40001", server_address{ "127.0.0.1", 40001 } },
        { "game-01.example_net:1", server_address{ "game-01.example_net", 1 } },
        { "host:65535", server_address{ "host", 65535 } },
        { "", std::nullopt },
        { ":7524", std::nullopt },
        { "host:", std::nullopt },
        { "host:0", std::nullopt },
        { "host:65536", std::nullopt },
        { "host:123456", std::nullopt },
        { "host:12a", std::nullopt },
        { "host:-1", std::nullopt },
        { "host:1:2", std::nullopt },
        { "::1", std::nullopt },
        { "bad host", std::nullopt },
        { "host;rm", std::nullopt },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(no::parse_server_address(test.text), test.expected) << '"' << test.text << '"';
    }
}

TEST(server_address, the_command_line_beats_the_environment_and_bad_values_are_ignored) {
    test::log_capture log;
    EXPECT_EQ(no::choose_server_address({ "Brakmor" }, ""), (server_address{ "localhost", 7524 }));
    EXPECT_EQ(no::choose_server_address({ "Brakmor" }, "10.0.0.2:9000"), (server_address{ "10.0.0.2", 9000 }));
    EXPECT_EQ(no::choose_server_address({ "Brakmor", "--server", "a:1" }, "b:2"), (server_address{ "a", 1 }));
    // The port comes from the default, not from the environment's b:2: an address is taken whole
    // from one source.
    EXPECT_EQ(no::choose_server_address({ "Brakmor", "--server=a" }, "b:2"), (server_address{ "a", 7524 }));
    EXPECT_TRUE(log.entries().empty());

    EXPECT_EQ(no::choose_server_address({ "Brakmor", "--server", "a:x" }, "b:2"), (server_address{ "b", 2 }));
    EXPECT_EQ(no::choose_server_address({ "Brakmor", "--server" }, "b:nope"), (server_address{ "localhost", 7524 }));
    // The two ignored addresses are a:x and b:nope; the --server without a value gets its own
    // warning.
    EXPECT_EQ(log.find(no::debug::message_type::warning, "Ignoring the server address ").size(), 2u);
    EXPECT_EQ(log.find(no::debug::message_type::warning, "The command line option --server").size(), 1u);

    // A malformed later value gives way to the earlier one it would have replaced.
    EXPECT_EQ(no::choose_server_address({ "Brakmor", "--server", "a:1", "--server=a b" }, ""), (server_address{ "a", 1 }));
}
