// The client's command line as main reads it before anything starts: --help, the mistakes that end
// it with exit code 2, and the frame cap's values.

#include "client/client_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

}

TEST(client_command_line, help_lists_every_option_with_its_variable_and_ends_with_0) {
    // The second list has an unknown option in front of --help. Expecting exit code 0 and no error
    // text for it means that help wins over a mistake earlier on the line.
    for (const strings& arguments : { strings{ "Brakmor", "--help" }, strings{ "Brakmor", "--server", "x", "--bogus", "--help" } }) {
        const auto verdict = client_options::check_command_line(arguments, "");
        // This has to stop the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(verdict) << ::testing::PrintToString(arguments);
        EXPECT_EQ(verdict->exit_code, 0);
        EXPECT_EQ(verdict->errors, "");
        // Searching backwards from position 0 can match at index 0 alone, so this checks what the
        // output starts with.
        EXPECT_EQ(verdict->output.rfind("Usage: Brakmor", 0), 0u) << verdict->output;
        for (const auto& option : client_options::all()) {
            EXPECT_NE(verdict->output.find(option.name), std::string::npos) << option.name;
            // An option may have no variable, and then the help need not show an "(or ...)" part
            // for it.
            if (!option.environment_variable.empty()) {
                EXPECT_NE(verdict->output.find("(or " + option.environment_variable + ")"), std::string::npos) << option.name;
            }
        }
    }
}

TEST(client_command_line, mistakes_are_named_with_the_usage_and_end_with_2) {
    const struct {
        strings arguments;
        std::string frame_cap_variable;
        std::optional<std::string> problem; // nullopt: the client starts
    } cases[]{
        { { "Brakmor" }, "", std::nullopt },
        { { "Brakmor", "--server", "h:1", "--no-window", "--publisher-key=ab" }, "", std::nullopt },
        // A value is whatever follows its option, even an option's name.
        { { "Brakmor", "--server", "--help" }, "", std::nullopt },
        { { "Brakmor", "--bogus" }, "", "unknown option --bogus" },
        { { "Brakmor", "--bogus=1" }, "", "unknown option --bogus" },
        { { "Brakmor", "-v" }, "", "unknown option -v" },
        { { "Brakmor", "localhost" }, "", "unexpected argument \"localhost\"" },
        { { "Brakmor", "--server" }, "", "--server needs a value (host[:port])" },
        { { "Brakmor", "--server", "h", "--frame-cap" }, "", "--frame-cap needs a value (N)" },
        { { "Brakmor", "--no-window=1" }, "", "--no-window takes no value" },
        { { "Brakmor", "--no-window", "--server=h", "--bogus", "-x" }, "", "unknown option --bogus" },
        { { "Brakmor", "--frame-cap", "0" }, "", std::nullopt },
        { { "Brakmor", "--frame-cap=1000" }, "", std::nullopt },
        { { "Brakmor", "--frame-cap", "1001" }, "", "--frame-cap takes a whole number from 0 to 1000, not \"1001\"" },
        { { "Brakmor", "--frame-cap", "-1" }, "", "--frame-cap takes a whole number from 0 to 1000, not \"-1\"" },
        { { "Brakmor", "--frame-cap=" }, "", "--frame-cap takes a whole number from 0 to 1000, not \"\"" },
        { { "Brakmor", "--frame-cap", "60fps" }, "", "--frame-cap takes a whole number from 0 to 1000, not \"60fps\"" },
        { { "Brakmor" }, "60", std::nullopt },
        { { "Brakmor" }, "sixty", "BRAKMOR_FRAME_CAP takes a whole number from 0 to 1000, not \"sixty\"" },
        // The command line wins, so a variable it overrides is not looked at.
        { { "Brakmor", "--frame-cap", "30" }, "sixty", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.arguments) + " BRAKMOR_FRAME_CAP=" + test.frame_cap_variable);
        // The variable's value is passed in as text, so the rows neither change the process
        // environment nor depend on what it holds.
        const auto verdict = client_options::check_command_line(test.arguments, test.frame_cap_variable);
        if (!test.problem) {
            // The streamed message is evaluated only when the expectation fails, which is when
            // verdict holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(verdict) << verdict->errors;
            continue;
        }
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->exit_code, 2);
        EXPECT_EQ(verdict->output, "");
        // Comparing the whole text also proves that just the first mistake is reported: for
        // --no-window --server=h --bogus -x it must be "Brakmor: unknown option --bogus", a blank
        // line and the usage, with nothing about -x in between.
        EXPECT_EQ(verdict->errors, "Brakmor: " + *test.problem + "\n\n" + client_options::usage());
    }
}

TEST(client_command_line, frame_caps_are_whole_numbers_from_0_to_1000) {
    // Leading zeros are accepted, so 0060 is 60, while a sign, a space or a decimal point makes
    // the whole text invalid instead of being skipped or cut off. 1000 and 1001 stand on the two
    // sides of the upper limit.
    for (const auto& [text, value] : std::vector<std::pair<std::string, std::optional<int>>>{
             { "0", 0 }, { "60", 60 }, { "0060", 60 }, { "1000", 1000 }, { "1001", std::nullopt }, { "99999", std::nullopt },
             { "", std::nullopt }, { "+5", std::nullopt }, { " 5", std::nullopt }, { "5.0", std::nullopt } }) {
        EXPECT_EQ(client_options::parse_frame_cap(text), value) << '"' << text << '"';
    }
}
