/*
 * Checks UTF-8 decoding, then the measuring, fitting and rendering of text with a real font file.
 * Many tests measure a text and compare it with another measurement or with the rendered surface,
 * so few depend on exact glyph sizes. Pixels are read as 32-bit values with the coverage in the
 * top byte and the colour in the lower three. The last test leaves the bundled font and looks at
 * files that are absent, unreadable or found in system folders.
 */
#include "no/font.hpp"
#include "private_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The list starts with one empty line, so a text with n breaks gives n + 1 lines: "A\n" becomes
// "A" and "". An empty text is one empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines{ "" };
    for (const char character : text) {
        if (character == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += character;
        }
    }
    return lines;
}

class font_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_private_log_folder();
    }

    no::font ui_font{ no::asset_path("fonts/leo.ttf"), 16 };
};

// The copy lets whole images be compared with ==. It takes the rows as tightly packed, width *
// height pixels in a row.
std::vector<uint32_t> pixels_of(const no::surface& image) {
    return { image.data(), image.data() + image.width() * image.height() };
}

bool row_has_coverage(const no::surface& image, int row) {
    for (int x{ 0 }; x < image.width(); x++) {
        if ((image.data()[row * image.width() + x] >> 24) != 0) {
            return true;
        }
    }
    return false;
}

}

TEST(utf8, decoding_steps_including_malformed_sequences) {
    struct step {
        const char* name;
        std::string text;
        std::vector<unsigned int> code_points;
        std::vector<std::size_t> positions;
    };
    // Positions are the byte offsets after each decoding step. A sequence cut by the end of the
    // text returns the bits gathered so far: 0xC3 leaves its low five bits, 3, and 0xE2 0x82 gives
    // (2 << 6) | 2 = 0x82. A lead byte followed by plain ASCII gives 0xFFFD and consumes one byte,
    // so the 'A' survives. That literal is split because A is a hex digit and would join the
    // escape.
    const std::vector<step> cases{
        { "ascii", "Az", { 'A', 'z' }, { 1, 2 } },
        { "two bytes", "\xC3\xA9", { 0xE9 }, { 2 } },
        { "three bytes", "\xE2\x82\xAC", { 0x20AC }, { 3 } },
        { "four bytes", "\xF0\x9F\x98\x80", { 0x1F600 }, { 4 } },
        { "lone continuation", "\x80", { 0xFFFD }, { 1 } },
        { "0xFE and 0xFF", "\xFE\xFF", { 0xFFFD, 0xFFFD }, { 1, 2 } },
        { "lead byte at the end", "\xC3", { 3 }, { 1 } },
        { "lead byte then ascii", "\xC3" "A", { 0xFFFD, 'A' }, { 1, 2 } },
        { "three-byte sequence cut by the end", "\xE2\x82", { 0x82 }, { 2 } },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        std::size_t position{ 0 };
        for (std::size_t i{ 0 }; i < test_case.code_points.size(); i++) {
            EXPECT_EQ(no::decode_utf8(test_case.text, position), test_case.code_points[i]);
            EXPECT_EQ(position, test_case.positions[i]);
        }
        EXPECT_EQ(position, test_case.text.size());
    }
    // A position already beyond the two bytes returns the replacement character.
    std::size_t past_end{ 5 };
    EXPECT_EQ(no::decode_utf8("ab", past_end), 0xFFFDu);
}

TEST_F(font_test, empty_text_is_0_by_0) {
    ASSERT_TRUE(ui_font.has_face());
    const auto measured = ui_font.size("");
    EXPECT_EQ(measured.width, 0);
    EXPECT_EQ(measured.height, 0);
    // Even an empty text counts as one line, though its height is 0.
    EXPECT_EQ(measured.lines, 1);
    EXPECT_EQ(ui_font.render("", 0xFFFFFF).size(), (no::vector2<int>{ 0, 0 }));
}

TEST_F(font_test, line_breaks_multiply_the_height_with_truncated_spacing) {
    const int h{ ui_font.size("ABC").height };
    ASSERT_GT(h, 0);
    const auto two_lines = ui_font.size("AB\nC");
    EXPECT_EQ(two_lines.lines, 2);
    EXPECT_EQ(two_lines.height, 2 * h);
    EXPECT_EQ(two_lines.width, ui_font.size("AB").width);
    EXPECT_EQ(ui_font.size("A\n").lines, 2);
    // The carriage return and the newline each count as a break, which puts an empty line between
    // A and B.
    EXPECT_EQ(ui_font.size("A\r\nB\nC").lines, 4);
    EXPECT_EQ(ui_font.size("A\nB\nC").height, 3 * ui_font.size("ABC").height);
    // Heights are whole multiples of a single line: two lines give 2 and three give 3, but four
    // give 5, so the extra spacing first shows at the fourth line.
    EXPECT_EQ(ui_font.size("A\r\nB\nC").height, 5 * ui_font.size("ABC").height);

    // C sits on the lower line: the lower half has ink under the first glyph's columns only.
    const no::surface image{ ui_font.render("AB\nC", 0xFFFFFF) };
    ASSERT_EQ(image.size(), (no::vector2<int>{ two_lines.width, two_lines.height }));
    EXPECT_TRUE(row_has_coverage(image, h / 2));
    EXPECT_TRUE(row_has_coverage(image, h + h / 2));
}

TEST_F(font_test, fit_cuts_lines_at_the_width_and_drops_lines_below_the_height) {
    const std::string long_line(3000, 'W');
    const std::string tall_block{ [] {
        std::string block;
        for (int line{ 0 }; line < 400; line++) {
            block += "line " + std::to_string(line) + "\n";
        }
        return block;
    }() };
    // The expectations below hold for any font: the result fits the box, and each of its lines is
    // a prefix of the input line with the same index. The last case allows a height of one pixel,
    // too little for a line of text.
    const struct {
        std::string text;
        int max_width;
        int max_height;
    } cases[]{
        { "fits as it is", 1000, 1000 },
        { long_line, 500, 1000 },
        { long_line + "\nshort\n" + long_line, 300, 1000 },
        { "\xC3\xA9\xE2\x82\xAC" + long_line, 200, 1000 }, // cut between code points, never inside one
        { tall_block, 1000, 300 },
        { long_line + "\n" + tall_block, 150, 90 },
        { "AB", 1000, 1 },
    };
    for (const auto& test : cases) {
        const std::string fitted{ ui_font.fit(test.text, test.max_width, test.max_height) };
        const auto measured = ui_font.size(fitted);
        EXPECT_LE(measured.width, test.max_width) << test.text.substr(0, 20);
        EXPECT_LE(measured.height, test.max_height) << test.text.substr(0, 20);
        const auto text_lines = lines_of(test.text);
        const auto fitted_lines = lines_of(fitted);
        // An assertion rather than an expectation, because the loop indexes text_lines with the
        // positions of fitted_lines.
        ASSERT_LE(fitted_lines.size(), text_lines.size());
        for (std::size_t i{ 0 }; i < fitted_lines.size(); i++) {
            EXPECT_EQ(text_lines[i].compare(0, fitted_lines[i].size(), fitted_lines[i]), 0) << "line " << i << " is no prefix";
        }
    }
    EXPECT_EQ(ui_font.fit("fits as it is", 1000, 1000), "fits as it is");
    // A cut line gives up only what does not fit: one more glyph would be too wide.
    const std::string cut{ ui_font.fit(long_line, 500, 1000) };
    // This sets the lower bound: returning too little text would satisfy the size limits above but
    // fail here.
    EXPECT_GT(ui_font.size(cut + "W").width, 500);
    // Cutting one line leaves the following line whole.
    EXPECT_EQ(ui_font.fit(long_line + "\nshort", 500, 1000), cut + "\nshort");
    // Lines are dropped from the end, whole.
    const std::string kept{ ui_font.fit(tall_block, 1000, 300) };
    EXPECT_EQ(kept.substr(0, 7), "line 0\n");
    EXPECT_GT(ui_font.size(kept).lines, 3);
}

TEST_F(font_test, white_coverage_fills_alpha_and_untouched_pixels_stay_zero) {
    const no::surface image{ ui_font.render("I", 0xFFFFFF) };
    ASSERT_GT(image.width(), 0);
    EXPECT_EQ(image.data()[0], 0u);
    bool fully_covered{ false };
    for (uint32_t pixel : pixels_of(image)) {
        // Partly covered pixels keep full white and vary in alpha alone; the colour is not scaled
        // by the coverage.
        EXPECT_TRUE(pixel == 0 || (pixel & 0xFFFFFF) == 0xFFFFFF);
        fully_covered = fully_covered || pixel == 0xFFFFFFFF;
    }
    EXPECT_TRUE(fully_covered);

    // The top byte of the colour argument, 0xAB, has no effect, since alpha comes from the
    // coverage. A pixel 0x80FFFFFF in the white image is expected as 0x800000FF here.
    const no::surface red{ ui_font.render("I", 0xAB0000FF) };
    EXPECT_EQ(pixels_of(red), [&] {
        auto expected = pixels_of(image);
        for (auto& pixel : expected) {
            pixel = pixel == 0 ? 0 : (pixel & 0xFF000000) | 0xFF;
        }
        return expected;
    }());
}

TEST_F(font_test, byte_order_mark_is_ignored_and_kerning_applies) {
    // The literal is split after \xBF because A and B are hex digits and would extend the escape.
    EXPECT_EQ(pixels_of(ui_font.render("\xEF\xBB\xBF" "AB", 0xFFFFFF)), pixels_of(ui_font.render("AB", 0xFFFFFF)));
    EXPECT_EQ(ui_font.size("\xEF\xBB\xBF" "AB").width, ui_font.size("AB").width);
    EXPECT_LE(ui_font.size("AV").width, ui_font.size("A").width + ui_font.size("V").width);
}

TEST_F(font_test, glyphs_overhanging_the_measured_width_are_clipped_not_wrapped) {
    // At 40 pixels 'J' reaches 3 columns left of the pen and 'K' 2 columns right of its advance,
    // while both leave their far side blank. A wrapped pixel would show up in that blank column.
    const no::font large{ no::asset_path("fonts/leo.ttf"), 40 };
    // The blank column is given as -1 for the last one, since the width is known only after
    // rendering. A pixel left of J would wrap to the end of the row above, and one right of K to
    // the start of the row below.
    for (const auto& [text, blank_column] : { std::pair{ "J", -1 }, std::pair{ "K", 0 } }) {
        const no::surface image{ large.render(text, 0xFFFFFF) };
        ASSERT_GT(image.width(), 0);
        const int x{ blank_column < 0 ? image.width() - 1 : blank_column };
        for (int y{ 0 }; y < image.height(); y++) {
            EXPECT_EQ(image.data()[y * image.width() + x] >> 24, 0u) << text << " row " << y;
        }
    }
}

TEST_F(font_test, missing_font_renders_2_by_2_and_falls_back_to_system_folders) {
    const no::font missing{ "no_such_font.ttf", 12 };
    EXPECT_FALSE(missing.has_face());
    EXPECT_TRUE(test::log_contains("Did not find font: no_such_font.ttf"));
    // Without a face the text measures 0 wide, but render still returns a small surface.
    EXPECT_EQ(missing.render("anything", 0xFFFFFF).size(), (no::vector2<int>{ 2, 2 }));
    EXPECT_EQ(missing.size("anything").width, 0);

    // This file is found but cannot be parsed, which logs a different message from the missing
    // one.
    no::write_file("broken.ttf", "not a font");
    const no::font broken{ "broken.ttf", 12 };
    EXPECT_FALSE(broken.has_face());
    EXPECT_NE(test::log_page().find("] Failed to load font: broken.ttf"), std::string::npos);

    // The name has no folder and was not written here, so the test needs this font installed on
    // the machine.
    const no::font system{ "DejaVuSans.ttf", 12 };
    EXPECT_TRUE(system.has_face());
    EXPECT_TRUE(test::log_contains("Initializing FreeType"));
}
