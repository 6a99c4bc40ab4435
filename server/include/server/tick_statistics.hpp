#pragma once

// How long the ticks take: one line in the server log a minute (median, 99th percentile and
// longest tick), and with a statistics file one line per tick ("wall_us logged_in cpu_us").

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class tick_statistics {
public:
    tick_statistics() = default;
    tick_statistics(const tick_statistics&) = delete;
    tick_statistics& operator=(const tick_statistics&) = delete;
    ~tick_statistics();

    // Appends to the file; logs and goes on without it when it cannot be opened.
    void open(const std::string& path);
    void close();
    void record(int64_t wall_microseconds, int64_t cpu_microseconds, std::size_t logged_in, std::size_t connections);

    // The calling thread's own CPU time: unlike the wall time it leaves out the time the thread
    // waited for a core.
    static int64_t thread_cpu_microseconds();

private:
    std::vector<int64_t> durations; // microseconds, since the last log line
    std::FILE* file{ nullptr };
};
