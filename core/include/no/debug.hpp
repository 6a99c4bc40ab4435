#pragma once

// The HTML debug log: four pages, _Debug_Log_0.html to _Debug_Log_3.html, each reset from the
// asset "debug/template.html" at the first entry of the process and then appended to one table row
// per entry. Callable from any thread; one mutex serialises everything.
//
// Callers use the macros below, which pass their own file, signature and line:
//   MESSAGE("Loaded " << count << " objects");
//   WARNING_X(log_index, "Failed to connect: " << error);
//   ASSERT(id != -1);   // logs the condition's text as a critical entry, then aborts

#include <functional>
#include <sstream>
#include <string>

namespace no::debug {

enum class message_type : int { message = 0, warning = 1, critical = 2, info = 3 };

constexpr int HTML_LOG_COUNT = 4;

void append(int index, message_type type, const char* file, const char* function, int line, const std::string& message);

// The six escaping passes applied to messages and function signatures.
std::string escape(std::string text);

// The page file name of a log index: "_Debug_Log_<index>.html".
std::string log_path(int index);

// Sees every entry (unescaped message) after its row is written; for tests. Called under the
// log's mutex, so it must not log. An empty function removes it.
using entry_observer = std::function<void(int index, message_type type, const std::string& message)>;
void set_entry_observer(entry_observer observer);

// Programs without the HTML pages (the dev server, which logs to standard error) turn them off
// before the first entry; entries then reach only the observer.
void set_html_pages(bool enabled);

}

#define NO_DEBUG_APPEND(INDEX, TYPE, STREAMED)                                                                 \
    do {                                                                                                        \
        std::ostringstream no_debug_stream_;                                                                    \
        no_debug_stream_ << STREAMED;                                                                           \
        no::debug::append(INDEX, TYPE, __FILE__, __PRETTY_FUNCTION__, __LINE__, no_debug_stream_.str());        \
    } while (false)

#define MESSAGE_X(INDEX, STREAMED) NO_DEBUG_APPEND(INDEX, no::debug::message_type::message, STREAMED)
#define WARNING_X(INDEX, STREAMED) NO_DEBUG_APPEND(INDEX, no::debug::message_type::warning, STREAMED)
#define CRITICAL_X(INDEX, STREAMED) NO_DEBUG_APPEND(INDEX, no::debug::message_type::critical, STREAMED)
#define INFO_X(INDEX, STREAMED) NO_DEBUG_APPEND(INDEX, no::debug::message_type::info, STREAMED)

#define MESSAGE(STREAMED) MESSAGE_X(0, STREAMED)
#define WARNING(STREAMED) WARNING_X(0, STREAMED)
#define CRITICAL(STREAMED) CRITICAL_X(0, STREAMED)
#define INFO(STREAMED) INFO_X(0, STREAMED)

// A required condition: when false, a critical entry with the condition's source text, then abort.
#define ASSERT(CONDITION)                                                                                      \
    do {                                                                                                        \
        if (!(CONDITION)) {                                                                                     \
            no::debug::append(0, no::debug::message_type::critical, __FILE__, __PRETTY_FUNCTION__, __LINE__,   \
                              #CONDITION);                                                                      \
            std::abort();                                                                                       \
        }                                                                                                       \
    } while (false)
