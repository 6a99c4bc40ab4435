// The dev server under load: N bots log in over loopback and play at human rates, and every one
// chats (a line every 20 to 40 seconds). A quarter of them walk (a walk every 3 to 7 seconds; half
// about the spawn, the others about four places out toward the corners of the world); a quarter
// wear their sword, go to the goblin camp and attack a goblin every 8 to 15 seconds (and eat now
// and then); a quarter take their rod to a fishing spot and cast every 15 to 25 seconds (and eat
// their catch); a quarter trade in pairs, each side offering its coins and accepting, every 20 to
// 40 seconds. Prints the server's tick time (median, p99, max), CPU and resident memory per
// connected bot, and what the bots received by message type, at N = 500, 1000 and 2000, next to
// the same server idle in the same run. The server is the real
// brakmor-server process; it writes every tick's duration to a statistics file that this program
// reads for each measuring window.
//
// Usage: bench_server [seconds per window (default 10)] [largest N (default 2000)] [batch]
//        batch: once the server runs, the bots' thread takes the batch scheduling policy. It keeps
//        its share of the processor but no longer takes the core of a running tick the moment it
//        wakes: as if the players sat at other machines. The output says so; without it the
//        bots compete with the server as any process would.
//        bench_server soak [minutes (default 30)] [bots (default 1000)]: see bench_soak.hpp.
// Run from build/bin (the server executable is ./brakmor-server).

#include "bench_bots.hpp"
#include "bench_soak.hpp"

#include "server/password.hpp"
#include "server/storage.hpp"
#include "support/server_launcher.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

struct window_figures {
    double median_us{ 0 };
    double p99_us{ 0 };
    double max_us{ 0 };
    double cpu_p99_us{ 0 }; // of the tick thread's CPU time per tick
    double cpu_percent{ 0 };
    std::size_t ticks{ 0 };
};

std::size_t size_of_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

window_figures measure(playing_bots* bots, int pid, const std::filesystem::path& ticks_file, std::chrono::seconds duration) {
    const std::size_t start_offset{ size_of_file(ticks_file) };
    const long long cpu_before{ cpu_ticks(pid) };
    const auto begin = bench_clock::now();
    if (bots) {
        bots->run_for(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
    const double seconds{ std::chrono::duration<double>(bench_clock::now() - begin).count() };
    const long long cpu_after{ cpu_ticks(pid) };
    std::ifstream file{ ticks_file };
    file.seekg(static_cast<std::streamoff>(start_offset));
    std::vector<long long> durations;
    std::vector<long long> cpu_durations;
    long long microseconds{ 0 };
    int players{ 0 };
    long long cpu_microseconds{ 0 };
    while (file >> microseconds >> players >> cpu_microseconds) {
        durations.push_back(microseconds);
        cpu_durations.push_back(cpu_microseconds);
    }
    window_figures figures;
    if (durations.empty()) {
        return figures;
    }
    std::sort(durations.begin(), durations.end());
    const auto at = [&](double share) { return static_cast<double>(durations[static_cast<std::size_t>(share * (durations.size() - 1))]); };
    figures.median_us = at(0.5);
    figures.p99_us = at(0.99);
    figures.max_us = static_cast<double>(durations.back());
    figures.ticks = durations.size();
    std::sort(cpu_durations.begin(), cpu_durations.end());
    figures.cpu_p99_us = static_cast<double>(cpu_durations[static_cast<std::size_t>(0.99 * (cpu_durations.size() - 1))]);
    figures.cpu_percent = 100.0 * static_cast<double>(cpu_after - cpu_before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    return figures;
}

// The machine is shared with the bots (and maybe more): a tick that waits for a core is slow too.
void print_machine_load() {
    double load[3]{};
    if (::getloadavg(load, 3) == 3) {
        std::printf("%-10s machine load average %.2f (1 min), %.2f (5 min) on %ld cores\n", "", load[0], load[1], ::sysconf(_SC_NPROCESSORS_ONLN));
    }
}

// The game's messages to a client by type number; the last entry counts every other type.
void print_traffic(const std::array<std::size_t, 32>& bytes, double seconds) {
    static const char* const names[]{ "own_character", "character_added", "object_removed", "move_object_to", "chat_line",
                                      "combat_hit", "character_equipped", "trade_cancelled", "object_path", "trade_requested",
                                      "trade_item_added", "trade_item_removed", "trade_partner_accepted", "fishing_started",
                                      "fishing_update", "fish_caught", "object_rotation" };
    std::size_t total{ 0 };
    for (const std::size_t size : bytes) {
        total += size;
    }
    for (std::size_t type{ 0 }; type < bytes.size(); type++) {
        if (bytes[type] == 0) {
            continue;
        }
        const char* name{ type < std::size(names) ? names[type] : "other" };
        std::printf("%-10s   %-24s %8.2f MB/s %5.1f %%\n", "", name, static_cast<double>(bytes[type]) / 1e6 / seconds,
                    100.0 * static_cast<double>(bytes[type]) / static_cast<double>(std::max<std::size_t>(total, 1)));
    }
}

void print_row(const char* label, int bots, const window_figures& figures) {
    std::printf("%-10s %6d %8zu %12.0f %12.0f %12.0f %14.0f %10.1f\n", label, bots, figures.ticks, figures.median_us, figures.p99_us,
                figures.max_us, figures.cpu_p99_us, figures.cpu_percent);
    std::fflush(stdout);
}

}

int main(int argc, char** argv) {
    if (argc > 1 && std::string{ argv[1] } == "soak") {
        const int minutes{ argc > 2 ? std::max(1, std::atoi(argv[2])) : 30 };
        const int count{ argc > 3 ? std::max(4, std::atoi(argv[3])) : 1000 };
        return soak(std::chrono::minutes{ minutes }, count);
    }
    const auto window = std::chrono::seconds{ argc > 1 ? std::max(1, std::atoi(argv[1])) : 10 };
    const int largest{ argc > 2 ? std::max(100, std::atoi(argv[2])) : 2000 };
    const bool bots_in_batch{ argc > 3 && std::string{ argv[3] } == "batch" };
    std::vector<int> steps;
    for (int n : { 500, 1000, 2000 }) {
        if (n <= largest) {
            steps.push_back(n);
        }
    }
    if (steps.empty() || steps.back() != largest) {
        steps.push_back(largest);
    }
    const auto folder = std::filesystem::temp_directory_path() / ("brakmor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // Accounts with the cheap hash, so that the run measures play rather than password checks.
        initialise_passwords();
        storage accounts;
        accounts.open((folder / "bench.db").string());
        const std::string hash{ hash_password("bot password", password_cost::minimal).value() };
        for (int i{ 0 }; i < largest; i++) {
            accounts.add_account("bot" + std::to_string(i), hash);
        }
    }
    // Every bot connects from the loopback address.
    const launched_server server{ launch_server("./brakmor-server", bench_server_arguments(folder, largest), (folder / "server.log").string()) };
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start; see %s\n", (folder / "server.log").c_str());
        return 1;
    }
    std::printf("brakmor-server under load, %lld s per window, tick times in microseconds, CPU in %% of one core\n",
                static_cast<long long>(window.count()));
    if (bots_in_batch) {
        // After the launch: the server does not inherit the policy.
        const sched_param parameters{};
        const bool batch{ ::sched_setscheduler(0, SCHED_BATCH, &parameters) == 0 };
        std::printf("%s\n", batch ? "the bots run in the batch scheduling policy: they do not preempt the server's tick when they wake"
                                   : "the bots could not take the batch scheduling policy: they run as usual");
    }
    std::printf("%-10s %6s %8s %12s %12s %12s %14s %10s\n", "run", "bots", "ticks", "median", "p99", "max", "p99 tick cpu", "cpu");
    const auto ticks_file = folder / "ticks.txt";
    std::this_thread::sleep_for(std::chrono::seconds{ 1 });
    print_row("idle", 0, measure(nullptr, server.pid, ticks_file, window));
    print_machine_load();
    const long long idle_memory{ resident_kib(server.pid) };
    std::printf("%-10s server resident memory idle: %lld KiB\n", "", idle_memory);

    playing_bots bots{ server.port, find_places() };
    int present{ 0 };
    for (const int target : steps) {
        bots.add_bots(target - present, present);
        present = target;
        // Let every bot log in and join before measuring.
        const auto joins_began = bench_clock::now();
        const auto deadline = joins_began + std::chrono::seconds{ 180 };
        while (bots.joined() < present && bench_clock::now() < deadline) {
            bots.run_for(std::chrono::milliseconds{ 100 });
        }
        std::printf("%-10s %d of %d bots joined in %.1f s\n", "", bots.joined(), present,
                    std::chrono::duration<double>(bench_clock::now() - joins_began).count());
        bots.run_for(std::chrono::seconds{ 2 });
        const std::size_t received_before{ bots.received_bytes };
        const auto by_type_before = bots.received_by_type;
        const auto figures = measure(&bots, server.pid, ticks_file, window);
        print_row("bots", bots.joined(), figures);
        std::printf("%-10s received by the bots: %.1f MB/s\n", "",
                    static_cast<double>(bots.received_bytes - received_before) / 1e6 / static_cast<double>(window.count()));
        auto by_type = bots.received_by_type;
        for (std::size_t type{ 0 }; type < by_type.size(); type++) {
            by_type[type] -= by_type_before[type];
        }
        print_traffic(by_type, static_cast<double>(window.count()));
        const long long memory{ resident_kib(server.pid) };
        std::printf("%-10s server resident memory: %lld KiB, %.1f KiB per bot above idle (goal <= 64)\n", "", memory,
                    static_cast<double>(memory - idle_memory) / std::max(1, bots.joined()));
        print_machine_load();
    }
    stop_server(server.pid);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
