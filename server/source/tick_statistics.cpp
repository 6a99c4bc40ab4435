/*
 * Collects the duration of each tick, appends it to an optional file and logs a summary whenever
 * enough ticks have gathered. The summary does not depend on the file.
 */
#include "server/tick_statistics.hpp"
#include "server/server_log.hpp"

#include <algorithm>
#include <ctime>

namespace {

constexpr std::size_t ticks_per_line{ 3600 }; // a minute of ticks

}

tick_statistics::~tick_statistics() {
    close();
}

// Appends to what earlier runs wrote. On failure file stays null and record() merely skips the
// writing.
void tick_statistics::open(const std::string& path) {
    file = std::fopen(path.c_str(), "a");
    if (!file) {
        SERVER_LOG("cannot open the statistics file " << path);
    }
}

void tick_statistics::close() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

// Counts only the calling thread's processor time, so both ends of a measurement must be taken on
// the same thread.
int64_t tick_statistics::thread_cpu_microseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void tick_statistics::record(int64_t wall_microseconds, int64_t cpu_microseconds, std::size_t logged_in, std::size_t connections) {
    durations.push_back(wall_microseconds);
    if (file) {
        std::fprintf(file, "%lld %d %lld\n", static_cast<long long>(wall_microseconds), static_cast<int>(logged_in),
                     static_cast<long long>(cpu_microseconds));
        std::fflush(file);
    }
    if (durations.size() >= ticks_per_line) {
        std::sort(durations.begin(), durations.end());
        // The index is rounded down: with 3600 durations, 0.99 * 3599 = 3563.01 picks element
        // 3563.
        const auto at = [&](double share) { return durations[static_cast<std::size_t>(share * (durations.size() - 1))]; };
        SERVER_LOG("tick: median " << at(0.5) << " us, p99 " << at(0.99) << " us, max " << durations.back() << " us; " << logged_in
                                   << " logged in, " << connections << " connections");
        durations.clear();
    }
}
