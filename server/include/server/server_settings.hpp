#pragma once

// The server's settings and its command line:
//   brakmor-server [--bind ADDR] [--port N] [--db FILE] [--assets DIR] [--updates DIR]
//                  [--newest-version N] [--world NAME] [--dev-register] [--connections-per-address N]
//                  [--login-timeout SECONDS] [--pending-logins N] [--pending-logins-per-address N]
//                  [--stats-file FILE] [--verbose]
//   brakmor-server account add NAME [--db FILE]      (the password is read from standard input)
//   brakmor-server --help

#include <cstdint>
#include <string>
#include <vector>

struct server_settings {
    std::string bind_address{ "127.0.0.1" };
    int port{ 7524 }; // 0 lets the system choose a free port (printed when listening)
    std::string database{ "brakmor.db" };
    std::string assets{ "assets" };
    std::string updates{ "updates" };
    int32_t newest_version{ 19030600 };
    std::string world{ "main" };
    bool dev_register{ false }; // unknown names are registered at their first login
    // Open connections one address may hold; more are refused at once. Bots and tests that run
    // many clients from one machine raise it.
    int connections_per_address{ 32 };
    // A connection not accepted by a login this long after it connected is closed (one receiving
    // an update gets ten minutes); 0: never. Two minutes: long enough to type a name and a password,
    // short enough that idle connections cannot pile up.
    int login_timeout_seconds{ 120 };
    // Logins waiting for their password check, on the whole server and from one address; beyond
    // them a login is refused at once. Each costs tens of milliseconds of hashing. Bots and tests
    // that log many clients in from one machine at once raise them.
    int pending_logins{ 64 };
    int pending_logins_per_address{ 2 };
    std::string stats_file;     // when set, one line per tick: microseconds, players, tick-thread CPU microseconds
    bool verbose{ false };
};

enum class server_command { run, account_add, help, invalid };

struct command_line {
    server_command command{ server_command::invalid };
    server_settings settings;
    std::string account_name; // account add NAME
    std::string error;        // what was wrong, for server_command::invalid
};

// arguments excludes the program name.
command_line parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();
