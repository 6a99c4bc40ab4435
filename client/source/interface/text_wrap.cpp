/*
 * Breaks text into lines no wider than a given width, as measured with the font. Each newline
 * starts a new paragraph, whose words are gathered into a line for as long as they fit. A word too
 * wide for a line of its own is cut between code points.
 */
#include "client/interface/text_wrap.hpp"

namespace {

bool fits(const no::font& font, const std::string& text, int width) {
    return font.size(text).width <= width;
}

// Splits a word too wide for a line into pieces that fit, each at least one code point.
void cut_word(const no::font& font, const std::string& word, int width, std::vector<std::string>& lines) {
    std::size_t start{ 0 };
    while (start < word.size()) {
        std::size_t end{ start };
        // The first code point is taken without measuring it. Even if it is wider than the line,
        // each round then uses up some of the word and the loop ends.
        no::decode_utf8(word, end);
        for (std::size_t next{ end }; next < word.size();) {
            std::size_t after{ next };
            no::decode_utf8(word, after);
            // The whole piece is measured from its start, not just the added code point, so the
            // width is that of the text as it will appear.
            if (!fits(font, word.substr(start, after - start), width)) {
                break;
            }
            next = end = after;
        }
        lines.push_back(word.substr(start, end - start));
        start = end;
    }
}

void wrap_paragraph(const no::font& font, const std::string& paragraph, int width, std::vector<std::string>& lines) {
    std::string line;
    std::size_t position{ 0 };
    // Position may equal the size, as after a trailing space; the word is then empty and the next
    // position ends the loop.
    while (position <= paragraph.size()) {
        std::size_t space{ paragraph.find(' ', position) };
        if (space == std::string::npos) {
            space = paragraph.size();
        }
        const std::string word{ paragraph.substr(position, space - position) };
        position = space + 1;
        // Repeated, leading and trailing spaces give empty words, so "a  b" comes out with a
        // single space.
        if (word.empty()) {
            continue;
        }
        const std::string joined{ line.empty() ? word : line + " " + word };
        if (fits(font, joined, width)) {
            line = joined;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        if (fits(font, word, width)) {
            line = word;
        } else {
            cut_word(font, word, width, lines);
            // The last piece is taken back as the open line, so that following words can still
            // join it. A non-empty word always yields at least one piece, so back() has something
            // to return.
            line = lines.back();
            lines.pop_back();
        }
    }
    // This also adds an empty line, which is how blank paragraphs keep their place.
    lines.push_back(line);
}

}

std::vector<std::string> wrap_text(const no::font& font, const std::string& text, int width) {
    std::vector<std::string> lines;
    std::size_t start{ 0 };
    // Text ending in a newline gets a final empty line: "a\n" gives "a" and "". Empty text gives
    // one empty line.
    while (true) {
        const std::size_t end{ text.find('\n', start) };
        wrap_paragraph(font, text.substr(start, end == std::string::npos ? std::string::npos : end - start), width, lines);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}
