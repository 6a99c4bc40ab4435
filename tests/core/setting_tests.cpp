/*
 * Runs the option lookup on hand-written argument lists and compares its results with fixed
 * answers. A setting comes from the command line first and from the environment text second, and
 * the candidate list holds the whole ranking whose front is the chosen value. The last test feeds
 * a table of known options to the checks for unknown arguments and to the help text.
 */
#include "no/setting.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

using strings = std::vector<std::string>;

TEST(setting, the_command_line_wins_its_last_value_first_then_the_environment) {
    const struct {
        strings arguments;
        std::string environment;
        std::optional<std::string> value;
        strings candidates;
    } cases[]{
        { { "Brakmor" }, "", std::nullopt, {} },
        { { "Brakmor" }, "env", "env", { "env" } },
        { { "Brakmor", "--name", "a" }, "env", "a", { "a", "env" } },
        { { "Brakmor", "--name=a" }, "", "a", { "a" } },
        { { "Brakmor", "--name=" }, "env", "", { "", "env" } },
        { { "Brakmor", "--name", "a", "--name=b", "--name", "c" }, "", "c", { "c", "b", "a" } },
        { { "Brakmor", "--name", "--other" }, "", "--other", { "--other" } },
        { { "Brakmor", "--names", "a", "--name2=b", "name=c", "-name", "d" }, "env", "env", { "env" } },
        { { "--name", "a" }, "", "a", { "a" } },
    };
    // An empty environment text adds no candidate, but "--name=" does: with "env" set it gives {
    // "", "env" }, so the empty value wins. Near misses such as "--names" or "-name" leave only
    // the environment.
    for (const auto& test : cases) {
        EXPECT_EQ(no::setting_value(test.arguments, "--name", test.environment), test.value) << ::testing::PrintToString(test.arguments);
        EXPECT_EQ(no::setting_candidates(test.arguments, "--name", test.environment), test.candidates)
            << ::testing::PrintToString(test.arguments);
    }
}

TEST(setting, an_option_without_its_value_is_logged_and_ignored) {
    test::log_capture log;
    EXPECT_EQ(no::setting_value({ "Brakmor", "--name=a", "--name" }, "--name", "env"), "a");
    EXPECT_EQ(no::setting_value({ "Brakmor", "--name" }, "--name", "env"), "env");
    // One warning per call: the first falls back to the earlier "a", the second to the
    // environment.
    EXPECT_EQ(log.find(no::debug::message_type::warning, "The command line option --name needs a value").size(), 2u);
}

TEST(setting, flags_unknown_options_and_help_follow_the_table) {
    const std::vector<no::option> known{
        { "--server", "BRAKMOR_SERVER", "host[:port]", "the game server" },
        { "--help", "", "", "this text" },
    };
    EXPECT_TRUE(no::has_flag({ "Brakmor", "--help" }, "--help"));
    EXPECT_FALSE(no::has_flag({ "Brakmor", "--help=1", "--helper" }, "--help"));

    const struct {
        strings arguments;
        strings unknown;
    } cases[]{
        { { "Brakmor" }, {} },
        { { "Brakmor", "--server", "--bogus", "--help" }, {} },
        { { "Brakmor", "--server=x", "--bogus", "-v", "--help=1", "--server" }, { "--bogus", "-v", "--help=1" } },
        { { "Brakmor", "--servers", "x", "plain" }, { "--servers" } },
    };
    // "--server" takes the next argument as its value, so "--bogus" right after it goes
    // unreported. "--help" has no value text in the table, which makes "--help=1" unknown, and
    // words without a leading dash are passed over.
    for (const auto& test : cases) {
        EXPECT_EQ(no::unknown_options(test.arguments, known), test.unknown) << ::testing::PrintToString(test.arguments);
    }

    // The descriptions line up behind the longest entry: "--server host[:port]" is 20 characters,
    // so "--help" is padded with 14 spaces before the gap of two.
    EXPECT_EQ(no::options_help(known), "  --server host[:port]  the game server (or BRAKMOR_SERVER)\n"
                                       "  --help                this text\n");
}
