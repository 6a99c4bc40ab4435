// bench_server's soak: bots play for half an hour while the server is killed and started again
// twice, and every account's items and coins are counted against the start.

#include "bench_soak.hpp"
#include "bench_bots.hpp"

#include "game/character.hpp"
#include "game/item.hpp"
#include "server/password.hpp"
#include "server/storage.hpp"
#include "support/server_launcher.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// What the server gives a character at its first join (coins, a sword, a rod, two breads): an
// account with no stored character counts as holding it, at the start and at the end alike.
const std::map<int32_t, long long> starting_kit{ { 0, 25 }, { 1, 1 }, { 5, 1 }, { 11, 2 } };
constexpr int32_t bread{ 11 };
constexpr int32_t trout{ 10 };

// Items and coins of every bot account as the database holds them: inventories and equipment.
std::map<int32_t, long long> count_items(const std::filesystem::path& database, int accounts, int* stored = nullptr) {
    std::map<int32_t, long long> total;
    storage reader;
    if (!reader.open(database.string())) {
        return total;
    }
    for (int i{ 0 }; i < accounts; i++) {
        const auto account = reader.find_account("bot" + std::to_string(i));
        const auto character = account ? reader.load_character(account->id) : std::nullopt;
        if (!character) {
            for (const auto& [item, stack] : starting_kit) {
                total[item] += stack;
            }
            continue;
        }
        if (stored) {
            (*stored)++;
        }
        character_object decoded{ -1 };
        no::io_stream bytes{ const_cast<char*>(character->character.data()), character->character.size(),
                             no::io_stream::construct_by::shallow_copy };
        decoded.read(bytes);
        for (const auto& item : decoded.inventory.items) {
            if (!item.is_empty()) {
                total[item.definition_id] += item.stack;
            }
        }
        for (const auto& item : decoded.equipment.items) {
            if (!item.is_empty()) {
                total[item.definition_id] += item.stack;
            }
        }
    }
    return total;
}

std::string item_name(int32_t id) {
    if (id >= 0 && id < item_definition_count()) {
        return get_item_definition(id).name;
    }
    return "item " + std::to_string(id);
}

void print_counts(const char* label, const std::map<int32_t, long long>& counts, int stored) {
    std::printf("%-22s", label);
    for (const auto& [item, stack] : counts) {
        std::printf("  %s %lld", item_name(item).c_str(), stack);
    }
    std::printf("   (%d accounts with a stored character)\n", stored);
    std::fflush(stdout);
}

// Lets the bots play until every one has joined again (or a minute has passed).
void wait_for_joins(playing_bots& bots, int count) {
    const auto deadline = bench_clock::now() + std::chrono::seconds{ 120 };
    while (bots.joined() < count && bench_clock::now() < deadline) {
        bots.run_for(std::chrono::milliseconds{ 100 });
    }
}

}

// count bots play for the given time; the server is killed (SIGKILL) at a third and at two thirds
// of it and started again on the same database, and the bots log in again. At the end the items and
// coins of every account are counted against the start: nothing may change but the fish the bots
// heard they caught and the bread and trout they ate; a kill may lose only what the last save had not stored
// (a dirty character is saved within two seconds), so catches heard within the last few seconds
// before a kill may be missing.
int soak(std::chrono::seconds duration, int count) {
    const auto folder = std::filesystem::temp_directory_path() / ("brakmor-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto database = folder / "bench.db";
    {
        initialise_passwords();
        storage accounts;
        accounts.open(database.string());
        const std::string hash{ hash_password("bot password", password_cost::minimal).value() };
        for (int i{ 0 }; i < count; i++) {
            accounts.add_account("bot" + std::to_string(i), hash);
        }
    }
    load_item_definitions();
    const auto log = (folder / "server.log").string();
    launched_server server{ launch_server("./brakmor-server", bench_server_arguments(folder, count), log) };
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start; see %s\n", log.c_str());
        return 1;
    }
    std::printf("soak: %d bots for %lld s, the server killed at a third and at two thirds; server log %s\n", count,
                static_cast<long long>(duration.count()), log.c_str());
    int stored{ 0 };
    const auto start = count_items(database, count, &stored);
    print_counts("start", start, stored);

    playing_bots bots{ server.port, find_places() };
    bots.add_bots(count, 0);
    wait_for_joins(bots, count);
    std::printf("%d bots joined\n", bots.joined());
    std::fflush(stdout);
    const auto began = bench_clock::now();
    const std::vector<bench_clock::time_point> kills{ began + duration / 3, began + 2 * duration / 3 };
    std::vector<bench_clock::time_point> killed_at;
    std::size_t next_kill{ 0 };
    auto next_report = began + std::chrono::seconds{ 60 };
    long long peak_memory{ 0 };
    while (bench_clock::now() < began + duration) {
        bots.run_for(std::chrono::milliseconds{ 500 });
        peak_memory = std::max(peak_memory, resident_kib(server.pid));
        const auto now = bench_clock::now();
        if (now >= next_report) {
            std::printf("%6.0f s: %d bots playing, %zu fish caught, %lld bread and %lld trout eaten, server %lld KiB\n",
                        std::chrono::duration<double>(now - began).count(), bots.joined(), bots.catches.size(), bots.eats_sent,
                        bots.trout_eats_sent, resident_kib(server.pid));
            std::fflush(stdout);
            next_report += std::chrono::seconds{ 60 };
        }
        if (next_kill < kills.size() && now >= kills[next_kill]) {
            next_kill++;
            ::kill(server.pid, SIGKILL);
            int status{ 0 };
            ::waitpid(server.pid, &status, 0);
            killed_at.push_back(bench_clock::now());
            // Read what the server sent before it died, and see every connection end.
            const auto drain_end = bench_clock::now() + std::chrono::seconds{ 10 };
            while (bots.connected() > 0 && bench_clock::now() < drain_end) {
                bots.run_for(std::chrono::milliseconds{ 100 });
            }
            stored = 0;
            char label[64];
            std::snprintf(label, sizeof(label), "after kill %zu", next_kill);
            const auto after_kill = count_items(database, count, &stored);
            print_counts(label, after_kill, stored);
            server = launch_server("./brakmor-server", bench_server_arguments(folder, count), log);
            if (server.port == 0) {
                std::fprintf(stderr, "the server did not start again; see %s\n", log.c_str());
                return 1;
            }
            const auto restarted = bench_clock::now();
            bots.reconnect(server.port);
            wait_for_joins(bots, count);
            std::printf("%6.0f s: killed and restarted; %d bots joined again in %.1f s\n",
                        std::chrono::duration<double>(restarted - began).count(), bots.joined(),
                        std::chrono::duration<double>(bench_clock::now() - restarted).count());
            std::fflush(stdout);
        }
    }
    const int exit_status{ stop_server(server.pid) };
    bots.run_for(std::chrono::seconds{ 1 });
    stored = 0;
    const auto end = count_items(database, count, &stored);
    print_counts("end", end, stored);
    std::printf("server stopped with status %d; peak resident memory %lld KiB\n", exit_status, peak_memory);

    // The catches of each kind, and those heard so shortly before a kill that its save may not
    // have held them.
    std::map<int32_t, long long> caught;
    std::map<int32_t, long long> at_risk;
    for (const auto& record : bots.catches) {
        caught[record.item.definition_id] += record.item.stack;
        for (const auto& kill : killed_at) {
            if (record.when <= kill && kill - record.when <= std::chrono::seconds{ 5 }) {
                at_risk[record.item.definition_id] += record.item.stack;
            }
        }
    }
    std::map<int32_t, bool> kinds;
    for (const std::map<int32_t, long long>* counts : { &start, &end, static_cast<const std::map<int32_t, long long>*>(&caught) }) {
        for (const auto& [item, stack] : *counts) {
            kinds[item] = true;
        }
    }
    bool conserved{ true };
    std::printf("%-16s %10s %10s %10s %10s %12s  %s\n", "item", "start", "end", "change", "caught", "eats sent", "verdict");
    for (const auto& [item, unused] : kinds) {
        const auto value = [](const std::map<int32_t, long long>& counts, int32_t key) {
            const auto found = counts.find(key);
            return found == counts.end() ? 0LL : found->second;
        };
        const long long change{ value(end, item) - value(start, item) };
        const long long gained{ value(caught, item) };
        const long long risk{ value(at_risk, item) };
        const long long eaten{ item == bread ? bots.eats_sent : item == trout ? bots.trout_eats_sent : 0 };
        // Up to the eats fewer, up to the catches more (less the catches a kill may have taken).
        const bool good{ change >= gained - risk - eaten && change <= gained };
        conserved = conserved && good;
        std::printf("%-16s %10lld %10lld %10lld %10lld %12lld  %s\n", item_name(item).c_str(), value(start, item), value(end, item), change,
                    gained, eaten, good ? "as expected" : "NOT CONSERVED");
    }
    std::printf("conservation: %s\n", conserved ? "every item and coin accounted for" : "items or coins lost or made");
    std::error_code error;
    if (conserved) {
        std::filesystem::remove_all(folder, error);
    }
    return conserved ? 0 : 2;
}
