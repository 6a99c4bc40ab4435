#pragma once

// The server's own log: one line per event on standard error, each starting with a UTC timestamp
// (2019-03-06T12:00:00.123Z). Callable from any thread; lines never interleave.
// Passwords and password hashes never go through here.
//
//   SERVER_LOG("login accepted: " << name << " from " << address);
//   SERVER_VERBOSE("received type " << type);   // only with --verbose

#include <functional>
#include <sstream>
#include <string>

namespace server_log {

void write_line(const std::string& text);
void set_verbose(bool verbose);
bool is_verbose();

// While set, every line goes to the observer (without its timestamp) instead of standard error:
// for tests that check what was logged and fuzz targets that must not spend their time writing.
// Set it before other threads log.
void set_line_observer(std::function<void(const std::string& text)> observer);

}

#define SERVER_LOG(STREAMED)                                                                       \
    do {                                                                                            \
        std::ostringstream server_log_stream_;                                                      \
        server_log_stream_ << STREAMED;                                                             \
        server_log::write_line(server_log_stream_.str());                                           \
    } while (false)

#define SERVER_VERBOSE(STREAMED)                                                                   \
    do {                                                                                            \
        if (server_log::is_verbose()) {                                                             \
            SERVER_LOG(STREAMED);                                                                   \
        }                                                                                           \
    } while (false)
