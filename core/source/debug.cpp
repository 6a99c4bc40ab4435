/*
 * Writes log entries as rows of HTML tables, one page per log index, and passes them on to an
 * optional observer. An entry enters through append, which locks the shared state, creates the
 * pages on first use, escapes the message and lets write_row add one row to the page's file. With
 * HTML pages turned off, only the observer is called. The two setters take the same mutex, so they
 * may run while other threads append.
 */
#include "no/debug.hpp"
#include "no/platform.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace no::debug {

namespace {

struct html_log {
    std::string path;
    std::string message;
    std::string buffer;
};

struct log_state {
    std::mutex mutex;
    html_log logs[HTML_LOG_COUNT];
    std::string html_template;
    bool initialized{ false };
    bool html_pages{ true };
    entry_observer observer;
};

log_state& state() {
    static log_state instance;
    return instance;
}

void replace_all(std::string& text, const std::string& find, const std::string& replacement) {
    std::size_t position{ 0 };
    // The search resumes behind the inserted text. Otherwise replacing "&" with "&amp;" would find
    // the new "&" again and never end.
    while ((position = text.find(find, position)) != std::string::npos) {
        text.replace(position, find.size(), replacement);
        position += replacement.size();
    }
}

const char* class_name(message_type type) {
    switch (type) {
    case message_type::message: return "message";
    case message_type::warning: return "warning";
    case message_type::critical: return "critical";
    case message_type::info: return "info";
    default: return "";
    }
}

void initialize(log_state& log) {
    log.initialized = true;
    log.html_template = read_file(asset_path("debug/template.html"));
    for (int index{ 0 }; index < HTML_LOG_COUNT; index++) {
        log.logs[index].path = log_path(index);
        // This truncates the page, so rows of an earlier run are replaced by the bare template.
        // Later rows are appended behind it.
        write_file(log.logs[index].path, log.html_template);
    }
}

std::string time_of_day() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64]{};
    std::strftime(text, sizeof(text), "%X", &local);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return "<b>" + std::string{ text } + "</b>." + std::to_string(milliseconds);
}

void add_cell(std::string& buffer, const std::string& content) {
    buffer += "<td colspan=\"1\">";
    buffer += content;
    buffer += "</td>";
}

// Writes the row of log.message; called with the mutex held.
void write_row(html_log& log, message_type type, const char* file, const char* function, int line) {
    if (log.message.empty()) {
        return;
    }
    log.buffer = "\r\n<tr class=\"";
    log.buffer += class_name(type);
    log.buffer += "\">";
    add_cell(log.buffer, time_of_day());
    add_cell(log.buffer, log.message);
    add_cell(log.buffer, file ? file : "");
    add_cell(log.buffer, escape(function ? function : ""));
    add_cell(log.buffer, std::to_string(line));
    log.buffer += "</tr>";
    append_file(log.path, log.buffer);
    log.buffer.clear();
    log.message.clear();
}

}

// The order matters. "&" goes first, or the "&" of a fresh "&gt;" would be escaped again. The [b]
// tags go after the angle brackets, so that the markup they produce survives.
std::string escape(std::string text) {
    replace_all(text, "&", "&amp;");
    replace_all(text, ">", "&gt;");
    replace_all(text, "<", "&lt;");
    replace_all(text, "\n", "<br>");
    replace_all(text, "[b]", "<b>");
    replace_all(text, "[/b]", "</b>");
    return text;
}

std::string log_path(int index) {
    return "_Debug_Log_" + std::to_string(index) + ".html";
}

void append(int index, message_type type, const char* file, const char* function, int line, const std::string& message) {
    auto& log = state();
    // The lock is held while the observer runs and std::mutex is not recursive, so an observer
    // must not call append or the setters.
    std::lock_guard lock{ log.mutex };
    if (!log.html_pages) {
        if (log.observer) {
            log.observer(index, type, message);
        }
        return;
    }
    if (!log.initialized) {
        initialize(log);
    }
    if (index < 0 || index >= HTML_LOG_COUNT) {
        // Written with entities because write_row puts the message into the page as it stands.
        log.logs[0].message = "index &gt;= 0 &amp;&amp; index &lt; HTML_LOG_COUNT";
        write_row(log.logs[0], message_type::critical, __FILE__, __PRETTY_FUNCTION__, __LINE__);
        std::abort();
    }
    log.logs[index].message = escape(message);
    write_row(log.logs[index], type, file, function, line);
    if (log.observer) {
        // The observer gets the raw message, not the escaped one.
        log.observer(index, type, message);
    }
}

void set_html_pages(bool enabled) {
    auto& log = state();
    std::lock_guard lock{ log.mutex };
    log.html_pages = enabled;
}

void set_entry_observer(entry_observer observer) {
    auto& log = state();
    std::lock_guard lock{ log.mutex };
    log.observer = std::move(observer);
}

}
