#pragma once

// Starts brakmor-server as a child process, the way the tests and the benchmarks run it: its
// standard error appended to a log file, and the port read from the "Listening on ADDR port N"
// line it prints on standard output once it accepts connections.

#include <string>
#include <vector>

struct launched_server {
    int pid{ -1 };  // -1 when the process could not be started
    int port{ 0 }; // 0 when it ended before listening
};

// arguments excludes the program name.
launched_server launch_server(const std::string& executable, const std::vector<std::string>& arguments, const std::string& log_path);

// SIGTERM, then waits. The exit status, or -1 when it did not exit normally.
int stop_server(int pid);
