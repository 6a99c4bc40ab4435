/*
 * Checks the variables that scripts keep as text: comparing and changing them according to their
 * type, and storing them in a map of globals and of locals grouped by an integer id. The first two
 * tests are tables of cases run through compare and modify, where type decides how the stored text
 * is read. The map tests cover duplicate names, deletion and the stream format, including counts
 * larger than the data. Warnings are part of the expected behaviour, so a log capture is created
 * before the calls whose messages are checked.
 */
#include "game/gamevar.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

namespace {

// The value comes before the name here, the reverse of the struct's own order, so that the case
// tables can leave the name out. The final true marks the variable as persistent.
game_variable variable(int32_t type, const std::string& value, const std::string& name = "v") {
    return { type, name, value, true };
}

// Every warning logged while the capture lived, one per line.
std::string warnings(const test::log_capture& log) {
    // The empty search text matches any warning. A single message may itself contain a line break,
    // as the division one does, so lines here are not a count of messages.
    std::string text;
    for (const auto& message : log.find(no::debug::message_type::warning, "")) {
        text += message + "\n";
    }
    return text;
}

// Reads as "value comparison operand", with the stored variable on the left.
struct comparison_case {
    int32_t type;
    std::string value;
    std::string operand;
    int32_t comparison;
    bool expected;
};

// The warning is looked for as a part of the logged text, so a row may give just the telling
// words.
struct modification_case {
    int32_t type;
    std::string value;
    std::string operand;
    int32_t operation;
    std::string expected;
    std::string warning; // empty: none expected
};

}

TEST(game_variable, compare_follows_the_type) {
    // Ordering and equality use different readings. Text is ordered by length, and numbers by
    // their leading digits, so "12abc" counts as 12 and is greater than 11. Equality compares the
    // raw text, which makes "12abc" differ from "12", and "2.5" fail greater-or-equal against
    // "2.500000". In the boolean rows, greater follows the stored value and less follows the
    // operand. An unknown type or comparison gives false.
    const comparison_case cases[]{
        { game_variable_text, "abc", "zz", game_variable_greater, true },      // longer, not later
        { game_variable_text, "abc", "zz", game_variable_equal, false },
        { game_variable_text, "abc", "abc", game_variable_equal, true },
        { game_variable_text, "ab", "zz", game_variable_greater_or_equal, false },
        { game_variable_text, "zz", "zz", game_variable_less_or_equal, true },
        { game_variable_integer, "10", "9", game_variable_greater, true },     // not by text length
        { game_variable_integer, "9", "10", game_variable_less, true },
        { game_variable_integer, "12abc", "12", game_variable_not_equal, true },
        { game_variable_integer, "12abc", "11", game_variable_greater, true },
        { game_variable_integer, " -3", "-2", game_variable_less, true },
        { game_variable_integer, "5", "5", game_variable_greater_or_equal, true },
        { game_variable_decimal, "2.5", "2.25", game_variable_greater, true },
        { game_variable_decimal, "2.5", "2.500000", game_variable_greater_or_equal, false }, // equal numbers, different text
        { game_variable_boolean, "1", "anything", game_variable_greater, true },
        { game_variable_boolean, "1", "1", game_variable_less, true },
        { game_variable_boolean, "0", "1", game_variable_less, true },
        { game_variable_boolean, "1", "0", game_variable_less, false },
        { game_variable_boolean, "0", "1", game_variable_greater, false },
        { 9, "5", "1", game_variable_greater, false },
        { game_variable_integer, "5", "5", 6, false },
        { game_variable_integer, "5", "5", -1, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "type " << test.type << ": " << test.value << " op " << test.comparison << " " << test.operand);
        EXPECT_EQ(compare(variable(test.type, test.value), test.operand, test.comparison), test.expected);
    }
}

TEST(game_variable, modify_follows_the_type) {
    // Set stores the operand unchecked, even "hello" in an integer, and toggle works on text too:
    // "5" becomes "0", while "0" and "" become "1". Integer sums and quotients stop at the 32-bit
    // limits without a warning, so -2147483648 / -1 gives 2147483647. Division drops the fraction
    // towards zero: -7 / 2 is -3. Decimals are written with six places. An unknown operation
    // leaves the value alone.
    const modification_case cases[]{
        { game_variable_integer, "5", "hello", game_variable_set, "hello", "" },
        { game_variable_text, "5", "", game_variable_toggle, "0", "" },
        { game_variable_integer, "5", "", game_variable_toggle, "0", "" },
        { game_variable_integer, "0", "", game_variable_toggle, "1", "" },
        { game_variable_integer, "", "", game_variable_toggle, "1", "" },
        { game_variable_text, "ab", "cd", game_variable_add, "abcd", "" },
        { game_variable_integer, "2", "40", game_variable_add, "42", "" },
        { game_variable_integer, "12abc", "1", game_variable_add, "13", "" },
        { game_variable_boolean, "1", "1", game_variable_add, "2", "" },
        { game_variable_decimal, "2", "0.5", game_variable_add, "2.500000", "" },
        { game_variable_integer, "2147483647", "1", game_variable_add, "2147483647", "" },
        { game_variable_text, "abc", "2", game_variable_multiply, "abc", "Multiplying a string does not make any sense." },
        { game_variable_integer, "-6", "7", game_variable_multiply, "-42", "" },
        { game_variable_decimal, "1.5", "2", game_variable_multiply, "3.000000", "" },
        { game_variable_integer, "7", "2", game_variable_divide, "3", "" },
        { game_variable_integer, "-7", "2", game_variable_divide, "-3", "" },
        { game_variable_integer, "-2147483648", "-1", game_variable_divide, "2147483647", "" },
        { game_variable_integer, "7", "0", game_variable_divide, "0", "Cannot divide v by 0 (division by zero)\nSetting to 0." },
        { game_variable_boolean, "1", "0.5", game_variable_divide, "0", "Cannot divide v by 0.5 (division by zero)\nSetting to 0." },
        { game_variable_decimal, "1", "0.5", game_variable_divide, "2.000000", "" },
        { game_variable_decimal, "1", "0.0", game_variable_divide, "0", "(division by zero)" },
        { game_variable_text, "abc", "2", game_variable_divide, "abc", "Dividing a string does not make any sense." },
        { game_variable_text, "abc", "0", game_variable_divide, "0", "(division by zero)" },
        { game_variable_integer, "abc", "1", game_variable_add, "1", "Game variable value \"abc\" is not a number. Using 0." },
        { game_variable_integer, "5", "x", game_variable_divide, "0", "is not a number" },
        { game_variable_decimal, "1", "abc", game_variable_multiply, "0.000000", "is not a number" },
        { game_variable_integer, "99999999999", "0", game_variable_add, "2147483647", "does not fit 32 bits" },
        { game_variable_integer, "5", "1", 5, "5", "" },
    };
    // Two orders matter in the division rows. The operand is read in the variable's type first, so
    // 0.5 is 0 for a boolean and counts as division by zero. The zero test then comes before the
    // refusal of text, so "abc" / "0" becomes "0" while "abc" / "2" stays "abc".
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "type " << test.type << ": " << test.value << " op " << test.operation << " " << test.operand);
        // A new capture for each row keeps one row's warnings from satisfying or failing the next.
        const test::log_capture log;
        auto changed = variable(test.type, test.value);
        modify(changed, test.operand, test.operation);
        EXPECT_EQ(changed.value, test.expected);
        // An empty expectation is strict: a row without a warning fails if anything at all was
        // warned about.
        if (test.warning.empty()) {
            EXPECT_EQ(warnings(log), "");
        } else {
            EXPECT_NE(warnings(log).find(test.warning), std::string::npos) << warnings(log);
        }
    }
}

TEST(game_variable_map, create_keeps_the_first_variable_of_a_name) {
    const test::log_capture log;
    game_variable_map map;
    map.create_global(variable(game_variable_integer, "1", "gold"));
    // The second "gold" differs in type as well as value, so the checks show that neither is taken
    // over from it.
    map.create_global(variable(game_variable_text, "2", "gold"));
    ASSERT_EQ(map.globals.size(), 1u);
    EXPECT_EQ(map.find_global("gold")->value, "1");
    EXPECT_EQ(map.find_global("gold")->type, game_variable_integer);
    EXPECT_EQ(warnings(log), "Variable gold already exists.\n");

    map.create_local(3, variable(game_variable_text, "a", "met"));
    map.create_local(3, variable(game_variable_text, "b", "met"));
    // The same name under another id is a separate variable, so this adds no warning. Exactly one
    // is expected for "met", from the repeat under id 3.
    map.create_local(4, variable(game_variable_text, "c", "met"));
    EXPECT_EQ(map.find_local(3, "met")->value, "a");
    EXPECT_EQ(map.find_local(4, "met")->value, "c");
    // A missing id and a missing name both give a null pointer, and a local is not found through
    // the global lookup, so callers have to test the result.
    EXPECT_EQ(map.find_local(5, "met"), nullptr);
    EXPECT_EQ(map.find_global("met"), nullptr);
    EXPECT_EQ(warnings(log), "Variable gold already exists.\nVariable met already exists.\n");
}

TEST(game_variable_map, delete_removes_the_first_match_only_in_its_scope) {
    game_variable_map map;
    // Assigned directly because create_global would refuse the second "a", and the test needs a
    // duplicate to show that one deletion removes one entry.
    map.globals = { variable(0, "1", "a"), variable(0, "2", "b"), variable(0, "3", "a") };
    map.delete_global("a");
    ASSERT_EQ(map.globals.size(), 2u);
    // The entries behind the deleted one keep their order, so "b" moves to the front and the later
    // "a" is found from now on.
    EXPECT_EQ(map.globals[0].value, "2");
    EXPECT_EQ(map.find_global("a")->value, "3");
    map.delete_global("missing");
    // Id 7 has no locals yet. The call must do nothing, and in particular must not fall back to
    // the global "a".
    map.delete_local(7, "a");
    EXPECT_EQ(map.globals.size(), 2u);
    map.create_local(7, variable(0, "x", "a"));
    map.delete_local(7, "a");
    EXPECT_EQ(map.find_local(7, "a"), nullptr);
}

TEST(game_variable_map, stream_round_trip_appends) {
    game_variable_map map;
    map.create_global({ game_variable_integer, "gold", "12", true });
    map.create_global({ game_variable_boolean, "met_king", "1", false });
    map.create_local(9, { game_variable_decimal, "speed", "1.500000", true });
    // A negative id and an empty name are both valid and must survive the trip.
    map.create_local(-2, { game_variable_text, "", "", true });
    no::io_stream stream;
    map.write(stream);

    game_variable_map copy;
    // Reading adds to what the map holds instead of replacing it: this one comes first and the two
    // from the stream follow, three in all. A map to be restored from a save therefore has to
    // start empty.
    copy.create_global({ game_variable_text, "kept", "yes", true });
    copy.read(stream);
    ASSERT_EQ(copy.globals.size(), 3u);
    EXPECT_EQ(copy.globals[0].name, "kept");
    EXPECT_EQ(copy.globals[2].name, "met_king");
    EXPECT_EQ(copy.globals[2].value, "1");
    // Variables that are not persistent are written as well, with their flag. The map does not
    // filter them out.
    EXPECT_FALSE(copy.globals[2].persistent);
    EXPECT_EQ(copy.find_local(9, "speed")->type, game_variable_decimal);
    EXPECT_NE(copy.find_local(-2, ""), nullptr);
    EXPECT_EQ(stream.size_left_to_read(), 0u);
}

TEST(game_variable_map, damaged_counts_stop_at_the_end_of_the_stream) {
    no::io_stream stream;
    // The stream claims two billion globals but holds one, and ends before the count of locals.
    // Reading has to stop at the end of the data and leave the locals empty.
    stream.write<int32_t>(2'000'000'000);
    game_variable{ game_variable_integer, "only", "1", true }.write(stream);
    game_variable_map map;
    map.read(stream);
    ASSERT_EQ(map.globals.size(), 1u);
    EXPECT_EQ(map.globals[0].name, "only");
    EXPECT_TRUE(map.locals.empty());
}

// Inputs found by fuzzing: a count far beyond the data, with a few bytes left over after the last
// whole record, used to make the reader loop the whole count on reads that give defaults.
TEST(game_variable_map, counts_stop_at_a_record_cut_short) {
    struct damaged_case {
        const char* name;
        int trailing_bytes;
        // This includes the cut record: leftover bytes still yield one variable made partly of
        // defaults, and then reading stops. That gives 2 for 3 or 4 extra bytes and 1 for none.
        std::size_t globals;
    };
    for (const auto& row : std::initializer_list<damaged_case>{ { "no trailing bytes", 0, 1 },
                                                                { "three trailing bytes", 3, 2 },
                                                                { "a trailing name length", 4, 2 } }) {
        no::io_stream stream;
        stream.write<int32_t>(2'000'000'000);
        game_variable{ game_variable_integer, "only", "1", true }.write(stream);
        // Three bytes are too few for a 32-bit number, while four make a whole one of 16843009,
        // far more than the bytes that remain. Both ways of running out have to end the loop.
        for (int i{ 0 }; i < row.trailing_bytes; i++) {
            stream.write<uint8_t>(1);
        }
        game_variable_map map;
        map.read(stream);
        EXPECT_EQ(map.globals.size(), row.globals) << row.name;
        EXPECT_TRUE(map.locals.empty()) << row.name;
    }
}
