/*
 * Checks the HTML log from text escaping up to whole pages written by several threads. The fixture
 * loads the page template, then moves the process into a temporary folder, where the log's pages
 * are created. The tests append entries and read the pages back from disk; rows() checks the
 * template at the front and returns what follows, so the patterns describe appended rows alone.
 * The working directory is shared by the whole process and is restored at the end.
 */
#include "no/debug.hpp"
#include "no/platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
// GCC 12 warns inside its own <regex> when built with the sanitizers (a known false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <thread>
#include <unistd.h>
#include <vector>

// The log is process-wide and CTest runs every test case in a process of its own, so each case
// sees its own "first call". The pages are written in a private folder.

namespace {

class debug_log : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is made absolute because the working directory changes below, and a relative
        // asset path would then point into the temporary folder.
        no::set_asset_path(std::filesystem::absolute("assets").string());
        html_template = no::read_file(no::asset_path("debug/template.html"));
        ASSERT_FALSE(html_template.empty());
        // The process id keeps cases that CTest runs in parallel out of each other's folders.
        folder = std::filesystem::temp_directory_path() / ("brakmor-log-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        original = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }

    void TearDown() override {
        // The process steps out of the folder before deleting it, so it is not left in a directory
        // that no longer exists.
        std::filesystem::current_path(original);
        std::filesystem::remove_all(folder);
    }

    // The rows appended to a page behind its template.
    std::string rows(int index) const {
        const std::string page{ no::read_file(no::debug::log_path(index)) };
        EXPECT_EQ(page.substr(0, html_template.size()), html_template);
        // A page shorter than the template would make substr throw; the min turns that into an
        // empty result, after the check above has reported the mismatch.
        return page.substr(std::min(html_template.size(), page.size()));
    }

    std::string html_template;
    std::filesystem::path folder;
    std::filesystem::path original;
};

// The milliseconds carry no leading zeros: .7 and .42 match, .007 does not. The parentheses form a
// capture group, which shifts the group numbers of any pattern built on this one.
const std::string time_cell{ R"(<td colspan="1"><b>\d\d:\d\d:\d\d</b>\.(0|[1-9]\d{0,2})</td>)" };

}

TEST(debug_escape, six_passes_in_order) {
    // The ampersand has to be replaced first, or the one in a fresh &lt; would be escaped again.
    // The [b] tags come after the angle brackets, or their own <b> would turn into text.
    const std::pair<std::string, std::string> table[]{
        { "a < & [b]c[/b]", "a &lt; &amp; <b>c</b>" },
        { "x > y\nz", "x &gt; y<br>z" },
        { "&lt;", "&amp;lt;" },
        { "[b]<[/b]>", "<b>&lt;</b>&gt;" },
        { "", "" },
    };
    for (const auto& [text, escaped] : table) {
        EXPECT_EQ(no::debug::escape(text), escaped) << text;
    }
}

TEST_F(debug_log, the_first_entry_resets_all_four_pages) {
    // Old content in each page shows that the first entry rewrites them all, including the three
    // it adds no row to.
    for (int index{ 0 }; index < no::debug::HTML_LOG_COUNT; index++) {
        no::write_file(no::debug::log_path(index), "rows of an earlier run");
    }
    no::debug::append(2, no::debug::message_type::info, "f.cpp", "void f()", 1, "only entry");
    for (int index : { 0, 1, 3 }) {
        EXPECT_EQ(no::read_file(no::debug::log_path(index)), html_template) << index;
    }
    EXPECT_NE(rows(2).find("only entry"), std::string::npos);
}

TEST_F(debug_log, a_row_has_its_class_time_and_four_cells_and_empty_messages_add_none) {
    no::debug::append(0, no::debug::message_type::warning, "dir/a<b>.cpp", "void f<int>(int)", 42, "x<y [b]z[/b]");
    no::debug::append(0, no::debug::message_type::message, "a.cpp", "f", 1, "");
    no::debug::append(0, static_cast<no::debug::message_type>(7), "a.cpp", "g", 2, "odd kind");
    // regex_match must cover the whole text, so two rows and nothing between them also proves that
    // the empty message added none. The message and function cells are escaped while the file cell
    // keeps its text as given, and the kind cast from 7 gets an empty class.
    const std::regex expected{ "\r\n<tr class=\"warning\">" + time_cell +
                               R"(<td colspan="1">x&lt;y <b>z</b></td><td colspan="1">dir/a<b>\.cpp</td>)"
                               R"(<td colspan="1">void f&lt;int&gt;\(int\)</td><td colspan="1">42</td></tr>)"
                               "\r\n<tr class=\"\">" + time_cell +
                               R"(<td colspan="1">odd kind</td><td colspan="1">a\.cpp</td><td colspan="1">g</td><td colspan="1">2</td></tr>)" };
    const std::string written{ rows(0) };
    EXPECT_TRUE(std::regex_match(written, expected)) << written;
}

TEST_F(debug_log, rows_of_several_threads_never_interleave) {
    constexpr int threads{ 4 };
    constexpr int rows_per_thread{ 150 };
    std::vector<std::thread> writers;
    for (int thread{ 0 }; thread < threads; thread++) {
        // The thread number is captured by value because the loop variable changes while the
        // writers run.
        writers.emplace_back([thread] {
            for (int row{ 0 }; row < rows_per_thread; row++) {
                MESSAGE_X(1, "thread " << thread << " row " << row);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const std::string written{ rows(1) };
    const std::regex row_pattern{ "\r\n<tr class=\"message\">" + time_cell +
                                  R"(<td colspan="1">thread (\d) row (\d+)</td><td colspan="1">[^<]+</td><td colspan="1">[^<]+</td><td colspan="1">\d+</td></tr>)" };
    int next_row[threads]{};
    // Each match must begin where the one before it ended, so a torn or mixed row shows up as a
    // gap.
    std::size_t consumed{ 0 };
    for (auto match = std::sregex_iterator(written.begin(), written.end(), row_pattern); match != std::sregex_iterator{}; ++match) {
        ASSERT_EQ(static_cast<std::size_t>(match->position()), consumed) << "garbage before a row";
        consumed += static_cast<std::size_t>(match->length());
        // Group 1 is the milliseconds inside time_cell, so the thread is group 2 and the row group
        // 3.
        const int thread{ std::stoi((*match)[2]) };
        // Threads may alternate freely, but the rows of one thread must appear as 0, 1, 2 and so
        // on.
        EXPECT_EQ(std::stoi((*match)[3]), next_row[thread]++);
    }
    EXPECT_EQ(consumed, written.size());
    for (int count : next_row) {
        EXPECT_EQ(count, rows_per_thread);
    }
}
