// The game screen's frame at the spawn with 30 other characters walking around it, taken apart:
// the pick pass, the world (clear, world pass, tile outlines) and the interface (HUD, panels,
// minimap, read-outs, chat, menu), next to the world renderer alone (bench_world) in the same run.
// Everything is real: brakmor-server on a free port with a temporary database, 30 bots logging in
// over loopback and walking near tile (100, 100) every few seconds, and the Brakmor client started
// with BRAKMOR_FRAME_STATISTICS=1, logged in through xdotool. The client's log then holds a line
// with the medians of its parts every 60 frames; the first line (loading, characters arriving)
// is skipped.
//
// Usage, from build/bin under a 1920 x 1080 display (the client fills the screen):
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -s "-screen 0 1920x1080x24" ./bench_game [lines (default 2)]
// Needs xdotool and ImageMagick's import (to see the login screen).

#include "bench_bots.hpp"

#include "game/protocol.hpp"
#include "server/password.hpp"
#include "server/storage.hpp"
#include "support/server_launcher.hpp"
#include "x11_support.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int bot_count{ 30 };
const std::string bot_password{ "bot password" };
const std::string player_name{ "watcher" };
const std::string player_password{ "watcher password" };

// The login screen at 1920 x 1080: the design area at scale 3.
constexpr int name_x{ 150 }, name_y{ 432 };
constexpr int face_x{ 93 }, face_y{ 705 }; // a pixel of the Login button, white once it takes clicks

std::string contents(const fs::path& path) {
    std::ifstream file{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

template<typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout, std::chrono::milliseconds step = 100ms) {
    const auto deadline = clock_type::now() + timeout;
    while (!condition()) {
        if (clock_type::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Bots: log in, join, then walk to a tile near the spawn every 3 to 7 seconds. What the server
// sends is read only until the bot's character arrived, and drained after that.
struct walker {
    bot_connection connection;
    bool joined{ false };
    clock_type::time_point next_walk;
};

class walkers {
public:
    walkers(int port, int count) {
        for (int i{ 0 }; i < count; i++) {
            auto client = std::make_unique<walker>();
            client->connection.socket = connect_bot(port);
            if (client->connection.socket < 0) {
                std::fprintf(stderr, "bench_game: bot %d could not connect\n", i);
                continue;
            }
            queue_login(client->connection, "bot" + std::to_string(i), bot_password);
            bots.push_back(std::move(client));
        }
    }

    ~walkers() {
        stop();
    }

    void start() {
        worker = std::thread{ [this] { run(); } };
    }

    void stop() {
        stopping = true;
        if (worker.joinable()) {
            worker.join();
        }
        for (auto& client : bots) {
            if (client->connection.socket >= 0) {
                ::close(client->connection.socket);
                client->connection.socket = -1;
            }
        }
    }

    int joined() const {
        return joined_count.load();
    }

private:
    int random_between(int low, int high) {
        return std::uniform_int_distribution<int>{ low, high }(random_engine);
    }

    void receive(walker& client, std::vector<char>& buffer) {
        if (client.joined) {
            drain(client.connection, buffer);
            return;
        }
        receive_frames(client.connection, buffer, [&](no::io_stream& payload) {
            const auto type = payload.read<uint16_t>();
            if (type == to_client::login_result::type) {
                to_client::login_result result;
                result.read(payload);
                if (result.status == to_client::login_accepted) {
                    queue(client.connection, make_packet(to_server::join_game{}));
                }
            } else if (type == to_client::own_character::type && !client.joined) {
                client.joined = true;
                joined_count++;
                client.next_walk = clock_type::now() + std::chrono::milliseconds{ random_between(200, 3000) };
            }
        });
    }

    void run() {
        std::vector<char> buffer(64 * 1024);
        std::vector<pollfd> polled;
        for (const auto& client : bots) {
            polled.push_back({ client->connection.socket, POLLIN, 0 });
        }
        while (!stopping) {
            ::poll(polled.data(), polled.size(), 20);
            const auto now = clock_type::now();
            for (std::size_t i{ 0 }; i < bots.size(); i++) {
                walker& client{ *bots[i] };
                if (polled[i].revents & POLLIN) {
                    receive(client, buffer);
                }
                if (client.joined && now >= client.next_walk) {
                    queue(client.connection, make_packet(to_server::walk_to_tile{ { 100 + random_between(-4, 4), 100 + random_between(-4, 4) } }));
                    client.next_walk = now + std::chrono::milliseconds{ random_between(3000, 7000) };
                }
                flush(client.connection);
            }
        }
    }

    std::vector<std::unique_ptr<walker>> bots;
    std::thread worker;
    std::atomic<bool> stopping{ false };
    std::atomic<int> joined_count{ 0 };
    std::mt19937 random_engine{ 2112 };
};

void end_process(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status{ 0 };
    if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5s, 20ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

struct frame_line {
    int frames{ 0 };
    double pick{ 0 }, world{ 0 }, interface{ 0 }, frame{ 0 }, share{ 0 };
};

std::vector<frame_line> statistics_lines(const std::string& log) {
    std::vector<frame_line> lines;
    const std::string marker{ "Frame statistics over " };
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        frame_line line;
        int& frames{ line.frames };
        if (std::sscanf(log.c_str() + at,
                        "Frame statistics over %d frames (medians): pick %lf ms, world %lf ms, interface %lf ms, frame %lf ms; "
                        "the interface is %lf",
                        &frames, &line.pick, &line.world, &line.interface, &line.frame, &line.share) == 6) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The world renderer alone: bench_world's output, run beside this program.
std::string world_alone() {
    std::string text;
    x11_support::run("./bench_world 2>&1", &text);
    return text;
}

class run_folder {
public:
    run_folder() : path{ fs::temp_directory_path() / ("brakmor-bench-game-" + std::to_string(::getpid())) } {
        fs::create_directories(path / "client");
    }
    ~run_folder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    const fs::path path;
};

}

int main(int argc, char** argv) {
    const int wanted_lines{ argc > 1 ? std::max(1, std::atoi(argv[1])) : 2 };
    constexpr int skipped_lines{ 1 };
    if (!fs::exists("Brakmor") || !fs::exists("brakmor-server") || !fs::exists("bench_world")) {
        std::fprintf(stderr, "bench_game: run it from build/bin (Brakmor, brakmor-server and bench_world beside it)\n");
        return 1;
    }
    // The world renderer alone first, while nothing else of this run draws.
    const std::string alone{ world_alone() };

    run_folder folder;
    {
        // Accounts with the cheap hash: the run measures frames, not password checks.
        initialise_passwords();
        storage accounts;
        accounts.open((folder.path / "bench.db").string());
        const std::string bot_hash{ hash_password(bot_password, password_cost::minimal).value() };
        for (int i{ 0 }; i < bot_count; i++) {
            accounts.add_account("bot" + std::to_string(i), bot_hash);
        }
        accounts.add_account(player_name, hash_password(player_password, password_cost::minimal).value());
    }
    const std::string limit{ std::to_string(bot_count + 8) };
    const launched_server server{ launch_server("./brakmor-server",
                                                { "--port", "0", "--db", (folder.path / "bench.db").string(), "--updates",
                                                  (folder.path / "updates").string(), "--connections-per-address", limit,
                                                  "--pending-logins", limit, "--pending-logins-per-address", limit },
                                                (folder.path / "server.log").string()) };
    if (server.port == 0) {
        std::fprintf(stderr, "bench_game: the server did not start:\n%s\n", contents(folder.path / "server.log").c_str());
        if (server.pid > 0) {
            stop_server(server.pid);
        }
        return 1;
    }

    int status{ 1 };
    pid_t client{ -1 };
    {
        walkers bots{ server.port, bot_count };
        bots.start();
        const fs::path work{ folder.path / "client" };
        const fs::path log{ work / "_Debug_Log_0.html" };
        const auto fail = [&](const char* what) {
            std::fprintf(stderr, "bench_game: %s\n--- client log ---\n%s\n--- server log ---\n%s\n", what, contents(log).c_str(),
                         contents(folder.path / "server.log").c_str());
        };
        if (!wait_until([&] { return bots.joined() == bot_count; }, 30s)) {
            std::fprintf(stderr, "bench_game: only %d of %d bots joined\n", bots.joined(), bot_count);
        }
        const std::string output{ (folder.path / "client-output.txt").string() };
        client = x11_support::spawn({ fs::absolute("Brakmor").string(), "--server", "127.0.0.1:" + std::to_string(server.port) },
                                    { .output_file = output,
                                      .error_file = output,
                                      .working_folder = work.string(),
                                      .environment = { "BRAKMOR_FRAME_STATISTICS=1", "SDL_AUDIODRIVER=dummy" } });
        x11_support::run("xdotool mousemove --sync 1900 1060");
        if (client < 0) {
            std::fprintf(stderr, "bench_game: the client did not start\n");
        } else if (!wait_until([&] { return x11_support::screen_pixel(face_x, face_y) == "#FFFFFF"; }, 60s, 250ms)) {
            fail("no login screen");
        } else {
            x11_support::run("xdotool mousemove --sync " + std::to_string(name_x) + " " + std::to_string(name_y) + " sleep 0.1 click 1");
            // The login screen moves the focus as it handles Tab's key event, in the order of the key
            // events: the password follows at once.
            x11_support::run("xdotool type --delay 20 " + player_name);
            x11_support::run("xdotool key Tab");
            x11_support::run("xdotool type --delay 20 '" + player_password + "'");
            x11_support::run("xdotool key Return");
            // The pointer rests over the world near the player, where the pick pass finds a tile.
            x11_support::run("xdotool mousemove --sync 1010 600");
            if (!wait_until([&] { return contents(log).find("The player arrived as instance") != std::string::npos; }, 60s)) {
                fail("the player did not arrive");
            } else if (!wait_until([&] { return static_cast<int>(statistics_lines(contents(log)).size()) >= skipped_lines + wanted_lines; },
                                   std::chrono::seconds{ 180 + 150 * wanted_lines }, 500ms)) {
                fail("too few frame statistics");
            } else {
                if (const char* shot{ std::getenv("BENCH_GAME_SCREENSHOT") }) {
                    x11_support::run(std::string{ "import -window root '" } + shot + "'");
                }
                const auto lines = statistics_lines(contents(log));
                std::vector<frame_line> measured(lines.begin() + skipped_lines, lines.end());
                const auto median_of = [&](double frame_line::*field) {
                    std::vector<double> values;
                    for (const auto& line : measured) {
                        values.push_back(line.*field);
                    }
                    std::sort(values.begin(), values.end());
                    return values[values.size() / 2];
                };
                std::printf("bench_game at 1920 x 1080: the game screen at the spawn, %d bots walking around it (%d joined), "
                            "%zu x %d frames\n",
                            bot_count, bots.joined(), measured.size(), measured.front().frames);
                std::printf("  game frame (pick + world + interface, each finished): %7.2f ms\n", median_of(&frame_line::frame));
                std::printf("    pick pass:                                           %7.2f ms\n", median_of(&frame_line::pick));
                std::printf("    world (clear, world pass, outlines):                 %7.2f ms\n", median_of(&frame_line::world));
                std::printf("    interface (HUD, panels, minimap, read-outs, chat):   %7.2f ms = %.1f%% of the frame (goal <= 15%%)\n",
                            median_of(&frame_line::interface), median_of(&frame_line::share));
                std::printf("  the world renderer alone, same run (bench_world):\n%s", alone.c_str());
                status = 0;
            }
        }
        end_process(client);
        bots.stop();
    }
    stop_server(server.pid);
    return status;
}
