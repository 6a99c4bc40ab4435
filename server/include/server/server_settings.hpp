#pragma once

// The server's settings and its command line:
//   brakmor-server [--bind ADDR] [--port N] [--db FILE] [--assets DIR] [--updates DIR]
//                  [--newest-version N] [--world NAME] [--dev-register] [--connections-per-address N]
//                  [--login-timeout SECONDS]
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
    // A connection not accepted by a login this long after it connected is closed, unless it is
    // receiving an update; 0: never. Generous, because the login screen keeps its connection while
    // the player types and cannot reconnect by itself.
    int login_timeout_seconds{ 600 };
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
