// The dev server under load: N bots log in over loopback and play at human rates. A quarter of them
// walk near the spawn (a walk every 3 to 7 seconds) and chat (a line every 20 to 40 seconds); a
// quarter wear their sword, go to the goblin camp and attack a goblin every 8 to 15 seconds (and eat
// now and then); a quarter take their rod to a fishing spot and cast every 15 to 25 seconds; a
// quarter trade in pairs, each side offering its coins and accepting, every 20 to 40 seconds.
// Prints the server's tick time (median, p99, max), CPU and resident memory per connected bot at
// N = 100, 500, 1000 and 2000, next to the same server idle in the same run. The server is the real
// brakmor-server process; it writes every tick's duration to a statistics file that this program
// reads for each measuring window.
//
// Usage: bench_server [seconds per window (default 10)] [largest N (default 2000)]
//        bench_server soak [minutes (default 30)] [bots (default 1000)]: see soak() below.
// Run from build/bin (the server executable is ./brakmor-server).

#include "no/network.hpp"
#include "server/password.hpp"
#include "game/protocol.hpp"
#include "support/server_launcher.hpp"
#include "server/game_server.hpp"
#include "server/storage.hpp"
#include "game/world.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <map>
#include <sys/wait.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

enum class role { walker, fighter, fisher, trader };

constexpr int32_t goblin_definition{ 4 };

// Where the playing bots go, from the world the server loads too.
struct places {
    std::vector<int32_t> goblins;
    std::vector<no::vector2<int>> goblin_tiles;
    std::vector<no::vector2<int>> shores; // a fishing spot's tile
    std::vector<no::vector2<int>> waters; // the water beside it
};

places find_places() {
    world_state world;
    server_settings settings;
    load_server_world(settings, world);
    places found;
    for (const auto& object : world.objects.objects) {
        if (object.instance_id == -1) {
            continue;
        }
        const no::vector2<int> tile{ object.tile() };
        if (object.definition_id == goblin_definition) {
            found.goblins.push_back(object.instance_id);
            found.goblin_tiles.push_back(tile);
        }
        if (object.definition_id == 0) {
            for (int dy{ -1 }; dy <= 1; dy++) {
                for (int dx{ -1 }; dx <= 1; dx++) {
                    if (!world.grid.is_out_of_bounds(tile.x + dx, tile.y + dy) && world.grid.tile_at(tile.x + dx, tile.y + dy).is_water() &&
                        found.shores.size() == found.waters.size()) {
                        found.shores.push_back(tile);
                        found.waters.push_back({ tile.x + dx, tile.y + dy });
                    }
                }
            }
        }
    }
    return found;
}

struct bot {
    int socket{ -1 };
    int index{ 0 };
    role kind{ role::walker };
    int32_t id{ -1 }; // the player's instance id
    int step{ 0 };    // where the bot is in its routine
    clock_type::time_point next_act;
    std::string name;
    no::packetizer frames{ 4096 };
    bool connected{ false };
    bool logged_in{ false };
    bool joined{ false };   // own_character arrived
    bool equipped{ false }; // took its tool in hand once (it stays in hand over reconnections)
    clock_type::time_point next_walk;
    clock_type::time_point next_chat;
    std::string unsent;
};

std::mt19937 random_engine{ 7524 };

int random_between(int low, int high) {
    return std::uniform_int_distribution<int>{ low, high }(random_engine);
}

void queue(bot& client, const no::io_stream& frame) {
    client.unsent.append(frame.data(), frame.size());
}

void flush(bot& client) {
    while (!client.unsent.empty()) {
        const ssize_t sent{ ::send(client.socket, client.unsent.data(), client.unsent.size(), MSG_NOSIGNAL) };
        if (sent <= 0) {
            return; // the socket is full: try again next round
        }
        client.unsent.erase(0, static_cast<std::size_t>(sent));
    }
}

int connect_bot(int port) {
    const int socket{ ::socket(AF_INET, SOCK_STREAM, 0) };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    const int yes{ 1 };
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    return socket;
}

// User plus system time of the process in clock ticks.
long long cpu_ticks(int pid) {
    std::ifstream file{ "/proc/" + std::to_string(pid) + "/stat" };
    std::string text{ std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::size_t position{ end + 2 };
    while (position < text.size()) {
        const auto next = text.find(' ', position);
        fields.push_back(text.substr(position, next - position));
        if (next == std::string::npos) {
            break;
        }
        position = next + 1;
    }
    // After the name: state is field 0, utime field 11, stime field 12.
    return fields.size() > 12 ? std::stoll(fields[11]) + std::stoll(fields[12]) : 0;
}

// Resident memory of the process in KiB.
long long resident_kib(int pid) {
    std::ifstream file{ "/proc/" + std::to_string(pid) + "/status" };
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return 0;
}

class load {
public:
    load(int port, places where) : port{ port }, poller{ ::epoll_create1(0) }, where{ std::move(where) } {
    }

    void add_bots(int count, int first_index) {
        for (int i{ 0 }; i < count; i++) {
            auto client = std::make_unique<bot>();
            client->name = "bot" + std::to_string(first_index + i);
            client->index = first_index + i;
            client->kind = static_cast<role>(client->index % 4);
            bots.push_back(std::move(client));
            connect(bots.size() - 1);
        }
    }

    // After a server restart: every bot whose connection ended connects to the new port and logs in
    // again. Each starts its routine over and walks to its place once more (it may stand elsewhere
    // when the last save did not hold its walk); its tool is still in hand.
    void reconnect(int new_port) {
        port = new_port;
        for (std::size_t i{ 0 }; i < bots.size(); i++) {
            bot& client{ *bots[i] };
            if (client.connected) {
                continue;
            }
            client.frames = no::packetizer{ 4096 };
            client.logged_in = false;
            client.joined = false;
            client.id = -1;
            client.unsent.clear();
            client.step = 0;
            connect(i);
        }
    }

    int connected() const {
        return static_cast<int>(std::count_if(bots.begin(), bots.end(), [](const auto& client) { return client->connected; }));
    }

    int joined() const {
        return static_cast<int>(std::count_if(bots.begin(), bots.end(), [](const auto& client) { return client->joined; }));
    }

    // Reads what arrived and lets due bots act, for the given time.
    void run_for(std::chrono::milliseconds duration) {
        const auto end = clock_type::now() + duration;
        std::vector<epoll_event> events(256);
        std::vector<char> buffer(256 * 1024);
        while (clock_type::now() < end) {
            const int count{ ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 5) };
            for (int i{ 0 }; i < count; i++) {
                receive(*bots[events[i].data.u64], buffer);
            }
            act();
        }
    }

    std::size_t received_bytes{ 0 };
    struct catch_record {
        clock_type::time_point when;
        item_instance item;
    };
    std::vector<catch_record> catches; // fish_caught as the bots heard it
    long long eats_sent{ 0 };          // eat_item of the slot the first bread starts in

private:
    void connect(std::size_t slot) {
        bot& client{ *bots[slot] };
        client.socket = connect_bot(port);
        if (client.socket < 0) {
            std::fprintf(stderr, "bot %s could not connect\n", client.name.c_str());
            return;
        }
        client.connected = true;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = slot;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, client.socket, &event);
        queue(client, make_packet(to_server::version_check{ client_version, false }));
        queue(client, make_packet(to_server::login{ client.name, "bot password" }));
        flush(client);
    }

    void disconnect(bot& client) {
        ::epoll_ctl(poller, EPOLL_CTL_DEL, client.socket, nullptr);
        ::close(client.socket);
        client.socket = -1;
        client.connected = false;
        client.joined = false;
        client.logged_in = false;
    }

    void receive(bot& client, std::vector<char>& buffer) {
        while (client.connected) {
            const ssize_t size{ ::recv(client.socket, buffer.data(), buffer.size(), 0) };
            if (size == 0 || (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                disconnect(client);
                return;
            }
            if (size < 0) {
                return;
            }
            received_bytes += static_cast<std::size_t>(size);
            client.frames.write(buffer.data(), static_cast<std::size_t>(size));
            while (client.frames.unread_size() >= no::packet_header_size) {
                const std::size_t before{ client.frames.unread_size() };
                no::io_stream payload{ client.frames.next() };
                if (client.frames.unread_size() == before) {
                    break;
                }
                if (payload.size_left_to_read() >= sizeof(uint16_t)) {
                    handle(client, payload);
                }
            }
            client.frames.discard_taken();
        }
    }

    void handle(bot& client, no::io_stream& payload) {
        const auto type = payload.read<uint16_t>();
        switch (type) {
        case to_client::own_character::type: {
            to_client::own_character own;
            own.read(payload);
            client.id = own.object.instance_id;
            client.joined = true;
            client.next_act = clock_type::now() + std::chrono::milliseconds{ random_between(500, 3000) };
            break;
        }
        case to_client::login_result::type: {
            to_client::login_result result;
            result.read(payload);
            if (result.status == to_client::login_accepted) {
                client.logged_in = true;
                queue(client, make_packet(to_server::join_game{}));
                const auto now = clock_type::now();
                client.next_walk = now + std::chrono::milliseconds{ random_between(1000, 7000) };
                client.next_chat = now + std::chrono::milliseconds{ random_between(5000, 40000) };
                flush(client);
            }
            break;
        }
        case to_client::character_added::type: {
            // A goblin that comes back may have a new instance id: it belongs to the camp nearest to
            // where it stands. An id that now names someone else is no goblin of ours any more.
            to_client::character_added added;
            added.read(payload);
            const int32_t id{ added.object.instance_id };
            for (auto& goblin : where.goblins) {
                if (goblin == id) {
                    goblin = -1;
                }
            }
            if (added.object.definition_id == goblin_definition && !where.goblin_tiles.empty()) {
                const no::vector2<int> tile{ added.object.tile() };
                std::size_t nearest{ 0 };
                int best{ std::numeric_limits<int>::max() };
                for (std::size_t i{ 0 }; i < where.goblin_tiles.size(); i++) {
                    const int distance{ std::abs(where.goblin_tiles[i].x - tile.x) + std::abs(where.goblin_tiles[i].y - tile.y) };
                    if (distance < best) {
                        best = distance;
                        nearest = i;
                    }
                }
                where.goblins[nearest] = id;
            }
            break;
        }
        case to_client::object_removed::type: {
            to_client::object_removed removed;
            removed.read(payload);
            for (auto& goblin : where.goblins) {
                if (goblin == removed.instance_id) {
                    goblin = -1;
                }
            }
            break;
        }
        case to_client::fish_caught::type: {
            to_client::fish_caught caught;
            caught.read(payload);
            catches.push_back({ clock_type::now(), caught.item });
            break;
        }
        default:
            break;
        }
    }

    void act() {
        const auto now = clock_type::now();
        for (auto& client : bots) {
            if (!client->joined) {
                if (client->connected) {
                    flush(*client);
                }
                continue;
            }
            if (client->kind == role::walker && now >= client->next_walk) {
                queue(*client, make_packet(to_server::walk_to_tile{ { 100 + random_between(-12, 12), 100 + random_between(-12, 12) } }));
                client->next_walk = now + std::chrono::milliseconds{ random_between(3000, 7000) };
            }
            if (now >= client->next_chat) {
                queue(*client, make_packet(to_server::chat{ "Hello from " + client->name + ", anyone for fishing?" }));
                client->next_chat = now + std::chrono::milliseconds{ random_between(20000, 40000) };
            }
            if (now >= client->next_act) {
                play(*client, now);
            }
            flush(*client);
        }
    }

    // One step of the bot's routine; the starting kit holds coins (0, 0), a rod (1, 0), a sword
    // (2, 0) and bread (3, 0) and (0, 1).
    void play(bot& client, clock_type::time_point now) {
        const auto later = [&](int low, int high) { client.next_act = now + std::chrono::milliseconds{ random_between(low, high) }; };
        switch (client.kind) {
        case role::walker:
            later(60000, 60000);
            break;
        case role::fighter: {
            if (where.goblins.empty()) {
                later(60000, 60000);
                break;
            }
            std::size_t goblin{ static_cast<std::size_t>(client.index / 4) % where.goblins.size() };
            const no::vector2<int> camp{ where.goblin_tiles[goblin] };
            if (client.step == 0) {
                // Halfway first: one walk reaches no farther than 50 tiles on both axes.
                if (!client.equipped) {
                    queue(client, make_packet(to_server::equip_item{ { 2, 0 } }));
                    client.equipped = true;
                }
                queue(client, make_packet(to_server::walk_to_tile{ { (100 + camp.x) / 2, (100 + camp.y) / 2 } }));
                later(12000, 14000);
            } else if (client.step == 1) {
                queue(client, make_packet(to_server::walk_to_tile{ { camp.x + random_between(-2, 2), camp.y + random_between(-2, 2) } }));
                later(12000, 14000);
            } else {
                // The bot's own goblin while it lives, else the next one of the camp that does.
                for (std::size_t tried{ 0 }; tried < where.goblins.size() && where.goblins[goblin] == -1; tried++) {
                    goblin = (goblin + 1) % where.goblins.size();
                }
                if (where.goblins[goblin] != -1) {
                    queue(client, make_packet(to_server::attack_target{ where.goblins[goblin] }));
                    queue(client, make_packet(to_server::attack_start{ where.goblins[goblin] }));
                }
                if (client.step % 6 == 0) {
                    queue(client, make_packet(to_server::eat_item{ { 3, 0 } }));
                    eats_sent++;
                }
                later(8000, 15000);
            }
            client.step++;
            break;
        }
        case role::fisher: {
            if (where.shores.empty()) {
                later(60000, 60000);
                break;
            }
            const std::size_t spot{ static_cast<std::size_t>(client.index / 4) % where.shores.size() };
            if (client.step == 0) {
                if (!client.equipped) {
                    queue(client, make_packet(to_server::equip_item{ { 1, 0 } }));
                    client.equipped = true;
                }
                queue(client, make_packet(to_server::walk_to_tile{ where.shores[spot] }));
                later(15000, 20000);
            } else {
                queue(client, make_packet(to_server::cast_fishing_rod{ where.waters[spot] }));
                later(15000, 25000);
            }
            client.step++;
            break;
        }
        case role::trader: {
            // Pairs: traders 3 and 7 trade with each other, 11 and 15, and so on.
            const int partner_index{ (client.index / 4) % 2 == 0 ? client.index + 4 : client.index - 4 };
            const bot* partner{ partner_index < static_cast<int>(bots.size()) ? bots[static_cast<std::size_t>(partner_index)].get() : nullptr };
            if (!partner || partner->id == -1) {
                later(5000, 5000);
                break;
            }
            switch (client.step % 3) {
            case 0:
                queue(client, make_packet(to_server::trade_request{ partner->id }));
                later(1000, 2000);
                break;
            case 1:
                queue(client, make_packet(to_server::trade_offer_item{ { 0, 25 } }));
                later(1000, 2000);
                break;
            default:
                queue(client, make_packet(to_server::trade_answer{ true }));
                later(20000, 40000);
                break;
            }
            client.step++;
            break;
        }
        }
    }

    int port{ 0 };
    int poller{ -1 };
    places where;
    std::vector<std::unique_ptr<bot>> bots;
};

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

window_figures measure(load* bots, int pid, const std::filesystem::path& ticks_file, std::chrono::seconds duration) {
    const std::size_t start_offset{ size_of_file(ticks_file) };
    const long long cpu_before{ cpu_ticks(pid) };
    const auto begin = clock_type::now();
    if (bots) {
        bots->run_for(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
    const double seconds{ std::chrono::duration<double>(clock_type::now() - begin).count() };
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

void print_row(const char* label, int bots, const window_figures& figures) {
    std::printf("%-10s %6d %8zu %12.0f %12.0f %12.0f %14.0f %10.1f\n", label, bots, figures.ticks, figures.median_us, figures.p99_us,
                figures.max_us, figures.cpu_p99_us, figures.cpu_percent);
    std::fflush(stdout);
}

// ---- the soak ----

// What the server gives a character at its first join (coins, a sword, a rod, two breads): an
// account with no stored character counts as holding it, at the start and at the end alike.
const std::map<int32_t, long long> starting_kit{ { 0, 25 }, { 1, 1 }, { 5, 1 }, { 11, 2 } };
constexpr int32_t bread{ 11 };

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

std::vector<std::string> server_arguments(const std::filesystem::path& folder, int bots) {
    return { "--port", "0", "--db", (folder / "bench.db").string(), "--updates", (folder / "updates").string(), "--stats-file",
             (folder / "ticks.txt").string(), "--connections-per-address", std::to_string(bots + 16), "--pending-logins",
             std::to_string(bots + 16), "--pending-logins-per-address", std::to_string(bots + 16) };
}

// Lets the bots play until every one has joined again (or a minute has passed).
void wait_for_joins(load& bots, int count) {
    const auto deadline = clock_type::now() + std::chrono::seconds{ 120 };
    while (bots.joined() < count && clock_type::now() < deadline) {
        bots.run_for(std::chrono::milliseconds{ 100 });
    }
}

// count bots play for the given time; the server is killed (SIGKILL) at a third and at two thirds
// of it and started again on the same database, and the bots log in again. At the end the items and
// coins of every account are counted against the start: nothing may change but the fish the bots
// heard they caught and the bread they ate; a kill may lose only what the last save had not stored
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
    launched_server server{ launch_server("./brakmor-server", server_arguments(folder, count), log) };
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start; see %s\n", log.c_str());
        return 1;
    }
    std::printf("soak: %d bots for %lld s, the server killed at a third and at two thirds; server log %s\n", count,
                static_cast<long long>(duration.count()), log.c_str());
    int stored{ 0 };
    const auto start = count_items(database, count, &stored);
    print_counts("start", start, stored);

    load bots{ server.port, find_places() };
    bots.add_bots(count, 0);
    wait_for_joins(bots, count);
    std::printf("%d bots joined\n", bots.joined());
    std::fflush(stdout);
    const auto began = clock_type::now();
    const std::vector<clock_type::time_point> kills{ began + duration / 3, began + 2 * duration / 3 };
    std::vector<clock_type::time_point> killed_at;
    std::size_t next_kill{ 0 };
    auto next_report = began + std::chrono::seconds{ 60 };
    long long peak_memory{ 0 };
    while (clock_type::now() < began + duration) {
        bots.run_for(std::chrono::milliseconds{ 500 });
        peak_memory = std::max(peak_memory, resident_kib(server.pid));
        const auto now = clock_type::now();
        if (now >= next_report) {
            std::printf("%6.0f s: %d bots playing, %zu fish caught, %lld eats, server %lld KiB\n",
                        std::chrono::duration<double>(now - began).count(), bots.joined(), bots.catches.size(), bots.eats_sent,
                        resident_kib(server.pid));
            std::fflush(stdout);
            next_report += std::chrono::seconds{ 60 };
        }
        if (next_kill < kills.size() && now >= kills[next_kill]) {
            next_kill++;
            ::kill(server.pid, SIGKILL);
            int status{ 0 };
            ::waitpid(server.pid, &status, 0);
            killed_at.push_back(clock_type::now());
            // Read what the server sent before it died, and see every connection end.
            const auto drain_end = clock_type::now() + std::chrono::seconds{ 10 };
            while (bots.connected() > 0 && clock_type::now() < drain_end) {
                bots.run_for(std::chrono::milliseconds{ 100 });
            }
            stored = 0;
            char label[64];
            std::snprintf(label, sizeof(label), "after kill %zu", next_kill);
            const auto after_kill = count_items(database, count, &stored);
            print_counts(label, after_kill, stored);
            server = launch_server("./brakmor-server", server_arguments(folder, count), log);
            if (server.port == 0) {
                std::fprintf(stderr, "the server did not start again; see %s\n", log.c_str());
                return 1;
            }
            const auto restarted = clock_type::now();
            bots.reconnect(server.port);
            wait_for_joins(bots, count);
            std::printf("%6.0f s: killed and restarted; %d bots joined again in %.1f s\n",
                        std::chrono::duration<double>(restarted - began).count(), bots.joined(),
                        std::chrono::duration<double>(clock_type::now() - restarted).count());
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
        const long long eaten{ item == bread ? bots.eats_sent : 0 };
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

}

int main(int argc, char** argv) {
    if (argc > 1 && std::string{ argv[1] } == "soak") {
        const int minutes{ argc > 2 ? std::max(1, std::atoi(argv[2])) : 30 };
        const int count{ argc > 3 ? std::max(4, std::atoi(argv[3])) : 1000 };
        return soak(std::chrono::minutes{ minutes }, count);
    }
    const auto window = std::chrono::seconds{ argc > 1 ? std::max(1, std::atoi(argv[1])) : 10 };
    const int largest{ argc > 2 ? std::max(100, std::atoi(argv[2])) : 2000 };
    std::vector<int> steps;
    for (int n : { 100, 500, 1000, 2000 }) {
        if (n <= largest) {
            steps.push_back(n);
        }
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
    const launched_server server{ launch_server("./brakmor-server",
                                                { "--port", "0", "--db", (folder / "bench.db").string(), "--updates",
                                                  (folder / "updates").string(), "--stats-file", (folder / "ticks.txt").string(),
                                                  "--connections-per-address", std::to_string(largest + 16), "--pending-logins",
                                                  std::to_string(largest + 16), "--pending-logins-per-address", std::to_string(largest + 16) },
                                                (folder / "server.log").string()) };
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start; see %s\n", (folder / "server.log").c_str());
        return 1;
    }
    std::printf("brakmor-server under load, %lld s per window, tick times in microseconds, CPU in %% of one core\n",
                static_cast<long long>(window.count()));
    std::printf("%-10s %6s %8s %12s %12s %12s %14s %10s\n", "run", "bots", "ticks", "median", "p99", "max", "p99 tick cpu", "cpu");
    const auto ticks_file = folder / "ticks.txt";
    std::this_thread::sleep_for(std::chrono::seconds{ 1 });
    print_row("idle", 0, measure(nullptr, server.pid, ticks_file, window));
    const long long idle_memory{ resident_kib(server.pid) };
    std::printf("%-10s server resident memory idle: %lld KiB\n", "", idle_memory);

    load bots{ server.port, find_places() };
    int present{ 0 };
    for (const int target : steps) {
        bots.add_bots(target - present, present);
        present = target;
        // Let every bot log in and join before measuring.
        const auto deadline = clock_type::now() + std::chrono::seconds{ 60 };
        while (bots.joined() < present && clock_type::now() < deadline) {
            bots.run_for(std::chrono::milliseconds{ 100 });
        }
        bots.run_for(std::chrono::seconds{ 2 });
        const std::size_t received_before{ bots.received_bytes };
        const auto figures = measure(&bots, server.pid, ticks_file, window);
        print_row("bots", bots.joined(), figures);
        std::printf("%-10s received by the bots: %.1f MB/s\n", "",
                    static_cast<double>(bots.received_bytes - received_before) / 1e6 / static_cast<double>(window.count()));
        const long long memory{ resident_kib(server.pid) };
        std::printf("%-10s server resident memory: %lld KiB, %.1f KiB per bot above idle\n", "", memory,
                    static_cast<double>(memory - idle_memory) / std::max(1, bots.joined()));
    }
    stop_server(server.pid);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
