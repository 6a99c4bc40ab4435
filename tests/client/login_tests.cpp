// The real Brakmor executable, end to end: started in a temporary working folder (a link to the
// executable, an asset folder of links), against a real brakmor-server or a scripted update peer,
// and driven by real input through xdotool. The window is maximized over the whole Xvfb screen;
// the login screen's zoom of 2 puts the user name field at (256, 320), the password field at
// (256, 416), the Login button at (256, 528) and the toggle at (960, 320), each 640 or 64 wide.

#include "server_harness.hpp"
#include "support/tcp_peer.hpp"
#include "x11_support.hpp"

#include "game/protocol.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* login_button_pixel_color{ "#FFFFFF" };
constexpr const char* background_color{ "#4D4D4D" };
constexpr const char* sky_color{ "#A0E6FF" };

std::string contents(const fs::path& path) {
    std::ifstream file{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

void xdotool(const std::string& arguments) {
    ASSERT_EQ(x11_support::run("xdotool " + arguments), 0) << arguments;
}

void click(int x, int y) {
    xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Moves the pointer where it hovers nothing, so every widget shows its normal frame.
void park_pointer() {
    xdotool("mousemove --sync 1250 700");
}

// Colours as "#RRGGBB"; channels may differ by 1 from rounding in the blend of the GL driver.
bool same_color(const std::string& seen, const std::string& expected) {
    if (seen.size() != 7 || expected.size() != 7) {
        return false;
    }
    for (int channel{ 0 }; channel < 3; channel++) {
        const long a{ std::strtol(seen.substr(1 + 2 * channel, 2).c_str(), nullptr, 16) };
        const long b{ std::strtol(expected.substr(1 + 2 * channel, 2).c_str(), nullptr, 16) };
        if (std::abs(a - b) > 1) {
            return false;
        }
    }
    return true;
}

testing::AssertionResult wait_for_pixel(int x, int y, const std::string& color, std::chrono::milliseconds timeout = 15s) {
    std::string seen;
    if (test::wait_until([&] { return same_color(seen = x11_support::screen_pixel(x, y), color); }, timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << seen << ", not " << color;
}

// A working folder for one client: "Brakmor" links to the built executable and "assets" is a real
// folder of links to the built assets, so an update writes new files here and nowhere else.
class client_folder {
public:
    client_folder() {
        fs::create_directories(folder.path() / "work" / "assets");
        fs::create_symlink(fs::absolute("Brakmor"), work() / "Brakmor");
        for (const auto& entry : fs::directory_iterator{ "assets" }) {
            fs::create_symlink(fs::absolute(entry.path()), work() / "assets" / entry.path().filename());
        }
    }

    fs::path work() const { return folder.path() / "work"; }
    const test::temporary_folder& temporary() const { return folder; }

    std::string log() const { return contents(work() / "_Debug_Log_0.html"); }
    // What the last start that captured it wrote to standard error.
    std::string errors() const { return contents(folder.path() / "stderr.txt"); }
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 15s) const {
        return test::wait_until([&] { return log().find(text) != std::string::npos; }, timeout);
    }

    // Starts ./Brakmor in the working folder with the extra environment variables.
    pid_t start(const std::vector<std::string>& environment, bool capture_errors = false) const {
        std::vector<std::string> variables{ environment };
        for (char** variable{ environ }; *variable; variable++) {
            variables.emplace_back(*variable);
        }
        std::vector<char*> envp;
        for (auto& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program{ "./Brakmor" };
        char* argv[]{ program.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
        const std::string error_file{ (folder.path() / "stderr.txt").string() };
        if (capture_errors) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        pid_t pid{ 0 };
        EXPECT_EQ(posix_spawn(&pid, "./Brakmor", &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

private:
    test::temporary_folder folder;
};

// The exit code, or -1 when the program did not end in time (it is then killed).
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout = 20s) {
    int status{ 0 };
    const bool ended{ test::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout) };
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the client's window to close, as a window manager would, and waits for the exit code.
int close_client(pid_t pid) {
    const unsigned long window{ x11_support::find_window("Brakmor", 5000) };
    EXPECT_NE(window, 0u);
    EXPECT_TRUE(x11_support::request_close(window));
    return wait_for_exit(pid);
}

// ---- A scripted update server ------------------------------------------------------------------

bool send_all(int connection, const no::io_stream& frame) {
    std::size_t sent{ 0 };
    while (sent < frame.write_position()) {
        const ssize_t result{ ::send(connection, frame.data() + sent, frame.write_position() - sent, MSG_NOSIGNAL) };
        if (result <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

template<typename Message>
bool send_message(int connection, const Message& message) {
    return send_all(connection, make_packet(message));
}

// Reads one frame; returns its payload (type first), or empty when the connection ended.
std::string read_frame(int connection) {
    const auto read_exactly = [connection](std::size_t count) {
        std::string bytes(count, '\0');
        std::size_t got{ 0 };
        while (got < count) {
            const ssize_t result{ ::recv(connection, bytes.data() + got, count - got, 0) };
            if (result <= 0) {
                return std::string{};
            }
            got += static_cast<std::size_t>(result);
        }
        return bytes;
    };
    const std::string header{ read_exactly(8) };
    if (header.size() != 8) {
        return {};
    }
    uint32_t length{ 0 };
    std::memcpy(&length, header.data() + 4, 4);
    return read_exactly(length);
}

// Accepts any number of connections; each runs the script with its connection index (0 for the
// first start, 1 for the program after its restart) once the client's version_check arrived.
class update_peer {
public:
    using script = std::function<void(int connection, int index)>;

    explicit update_peer(script serve) : serve{ std::move(serve) } {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 4);
        socklen_t size{ sizeof(address) };
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        listening_port = ntohs(address.sin_port);
        acceptor = std::thread{ [this] { accept_connections(); } };
    }

    ~update_peer() {
        stopping = true;
        acceptor.join();
        {
            std::lock_guard lock{ mutex };
            for (const int connection : connections) {
                ::shutdown(connection, SHUT_RDWR);
            }
        }
        for (auto& server : servers) {
            server.join();
        }
        for (const int connection : connections) {
            ::close(connection);
        }
        ::close(listener);
    }

    int port() const { return listening_port; }
    int version_checks() const { return checks; }
    bool assets_missing_reported() const { return assets_missing; }
    std::atomic<bool> go{ false };
    std::atomic<bool> stopping{ false };

private:
    void accept_connections() {
        while (!stopping) {
            pollfd waiting{ listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const int connection{ ::accept(listener, nullptr, nullptr) };
            if (connection < 0) {
                continue;
            }
            std::lock_guard lock{ mutex };
            const int index{ static_cast<int>(connections.size()) };
            connections.push_back(connection);
            servers.emplace_back([this, connection, index] {
                std::string frame{ read_frame(connection) };
                no::io_stream fields{ frame.data(), frame.size(), no::io_stream::construct_by::shallow_copy };
                if (fields.read<uint16_t>() != to_server::version_check::type) {
                    return;
                }
                to_server::version_check check;
                check.read(fields);
                assets_missing = assets_missing || check.assets_missing;
                checks++;
                serve(connection, index);
                while (!read_frame(connection).empty()) {
                }
            });
        }
    }

    script serve;
    int listener{ -1 };
    int listening_port{ 0 };
    std::thread acceptor;
    std::mutex mutex;
    std::vector<int> connections;
    std::vector<std::thread> servers;
    std::atomic<int> checks{ 0 };
    std::atomic<bool> assets_missing{ false };
};

struct key_pair {
    std::string public_hex;
    std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');
    key_pair() {
        EXPECT_GE(sodium_init(), 0);
        unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
        crypto_sign_keypair(public_key, reinterpret_cast<unsigned char*>(secret_key.data()));
        char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        sodium_bin2hex(hex, sizeof(hex), public_key, sizeof(public_key));
        public_hex = hex;
    }
    std::string sign(const std::string& file) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, reinterpret_cast<const unsigned char*>(file.data()),
                             file.size(), reinterpret_cast<const unsigned char*>(secret_key.data()));
        return signature;
    }
};

struct update_file {
    std::string name;
    std::string bytes;
};

// The files cut into chunks of at most chunk_size bytes, each chunk announcing the file count.
std::vector<to_client::update_file_chunk> cut(const std::vector<update_file>& files, std::size_t chunk_size) {
    std::vector<to_client::update_file_chunk> chunks;
    for (const auto& file : files) {
        std::size_t offset{ 0 };
        do {
            const std::size_t count{ std::min(chunk_size, file.bytes.size() - offset) };
            to_client::update_file_chunk chunk;
            chunk.file_name = file.name;
            chunk.total_files = static_cast<int32_t>(files.size());
            chunk.offset = static_cast<int64_t>(offset);
            chunk.file_size = static_cast<int64_t>(file.bytes.size());
            chunk.data.assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset), file.bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
            chunks.push_back(std::move(chunk));
            offset += count;
        } while (offset < file.bytes.size());
    }
    return chunks;
}

constexpr int32_t older_version{ client_version - 1 };

}

// ---- The login screen against the dev server ------------------------------------------------

TEST(login, refused_then_accepted_login_remembered_name_and_already_logged_in) {
    client_folder client;
    test::add_test_account(client.temporary() / "brakmor.db", "anna", "secret");
    test::server_process server{ client.temporary() };
    ASSERT_GT(server.port(), 0);
    const std::string address{ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(server.port()) };
    std::ofstream{ client.work() / "brakmor.old" } << "left by an earlier update";

    // First start: no config.data, so the toggle is off and both fields are empty.
    pid_t pid{ client.start({ address }) };
    park_pointer();
    ASSERT_TRUE(wait_for_pixel(262, 532, login_button_pixel_color)) << client.log();
    EXPECT_TRUE(wait_for_pixel(20, 20, background_color, 0ms));
    EXPECT_TRUE(wait_for_pixel(964, 324, "#FFFFFF", 0ms));
    EXPECT_FALSE(fs::exists(client.work() / "brakmor.old"));
    x11_support::run("import -window root login_screen.png");

    // A wrong password, entered with Tab between the fields and Enter to submit, the toggle on.
    click(300, 350);
    xdotool("type --delay 20 anna");
    xdotool("key Tab");
    xdotool("type --delay 20 wrong");
    click(990, 352);
    click(300, 446);
    xdotool("key Return");
    ASSERT_TRUE(client.wait_for_log("Invalid username or password.")) << client.log();
    park_pointer();
    x11_support::run("import -window root login_refused.png");
    EXPECT_EQ(contents(client.work() / "config.data"), std::string("\x01\x04\x00\x00\x00" "anna", 9));

    // The texts stayed: correcting the password alone is enough. The screen shows asterisks, so the
    // accepted login proves the server got the real characters.
    click(300, 446);
    xdotool("key --delay 20 BackSpace BackSpace BackSpace BackSpace BackSpace");
    xdotool("type --delay 20 secret");
    park_pointer();
    x11_support::run("import -window root login_password.png");
    click(400, 560);
    ASSERT_TRUE(test::wait_until([&] { return server.log().find("anna joined as instance") != std::string::npos; }, 15s)) << server.log();
    EXPECT_TRUE(wait_for_pixel(20, 20, sky_color));
    EXPECT_TRUE(client.wait_for_log("Waiting for the player"));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the client stays in the game";
    EXPECT_EQ(server.log().find("anna left"), std::string::npos);
    EXPECT_EQ(close_client(pid), 0);
    ASSERT_TRUE(test::wait_until([&] { return server.log().find("anna left") != std::string::npos; }, 10s)) << server.log();

    // Another session holds the account now. The next start shows the remembered name and the
    // toggle on; turning it off and logging in writes the single byte 00.
    test::server_client other{ server.port() };
    other.send(to_server::version_check{});
    ASSERT_TRUE(other.log_in("anna", "secret"));
    pid = client.start({ address });
    park_pointer();
    ASSERT_TRUE(wait_for_pixel(964, 324, "#FFFF44")) << client.log();
    click(300, 446);
    xdotool("type --delay 20 secret");
    click(990, 352);
    click(400, 560);
    ASSERT_TRUE(client.wait_for_log("This player is already logged in.")) << client.log();
    EXPECT_EQ(contents(client.work() / "config.data"), std::string("\x00", 1));
    EXPECT_EQ(client.log().find("secret"), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(close_client(pid), 0);
}

// Without a display SDL settles for a driver that shows nothing (and has no desktop OpenGL, which
// ended the client in an assertion). The client says so in its log and ends as without a server.
TEST(login, a_client_without_a_display_logs_it_and_ends_cleanly) {
    client_folder client;
    const pid_t pid{ client.start({ "DISPLAY=:9999", "WAYLAND_DISPLAY=", "BRAKMOR_SERVER=127.0.0.1:1", "BRAKMOR_UPDATE_TIMEOUT_MS=1000" }) };
    EXPECT_EQ(wait_for_exit(pid), 0);
    EXPECT_NE(client.log().find("No display to show a window on"), std::string::npos) << client.log();
}

// xdotool windowclose destroys the window (XDestroyWindow), as a window manager killing it does.
// The client then ends as on a close request: exit code 0, its log ending with the network's stop,
// nothing on standard error (where Xlib's default handler reported the error before it exited with
// 1 in the middle of a frame) and, logged in, a clean leave on the server.
TEST(login, a_window_destroyed_from_outside_ends_the_client_cleanly_wherever_it_is) {
    client_folder client;
    test::add_test_account(client.temporary() / "brakmor.db", "anna", "secret");
    test::server_process server{ client.temporary() };
    ASSERT_GT(server.port(), 0);
    const std::string address{ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(server.port()) };
    enum class stage { waiting_for_an_update, login_screen, in_game };
    const struct {
        const char* name;
        std::string server;
        stage reached;
    } cases[]{
        { "no server at all", "BRAKMOR_SERVER=127.0.0.1:1", stage::waiting_for_an_update },
        { "at the login screen", address, stage::login_screen },
        { "logged in", address, stage::in_game },
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.name);
        const pid_t pid{ client.start({ run.server }, true) };
        park_pointer();
        // The updater draws nothing but the clear colour.
        bool reached{ run.reached == stage::waiting_for_an_update ? wait_for_pixel(20, 20, "#1A1A1A")
                                                                  : wait_for_pixel(262, 532, login_button_pixel_color) };
        if (reached && run.reached == stage::in_game) {
            click(300, 350);
            xdotool("type --delay 20 anna");
            xdotool("key Tab");
            xdotool("type --delay 20 secret");
            xdotool("key Return");
            reached = wait_for_pixel(20, 20, sky_color);
        }
        if (!reached) {
            ADD_FAILURE() << client.log();
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            continue;
        }

        EXPECT_TRUE(x11_support::destroy_window(x11_support::find_window("Brakmor", 5000)));
        EXPECT_EQ(wait_for_exit(pid), 0);
        const std::string log{ client.log() };
        const auto closing = log.find("one of our windows; closing it");
        EXPECT_NE(closing, std::string::npos) << log;
        EXPECT_NE(log.find("Asio networking has been stopped.", closing), std::string::npos) << log;
        EXPECT_EQ(client.errors(), "");
        if (run.reached == stage::in_game) {
            EXPECT_TRUE(test::wait_until([&] { return server.log().find("anna left") != std::string::npos; }, 10s)) << server.log();
        }
    }
}

// ---- Updates ------------------------------------------------------------------------------------

TEST(update, a_signed_update_in_interleaved_out_of_order_chunks_is_installed_and_the_program_restarts) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the restarted program stays our child
    const key_pair keys;
    const std::string program{ contents("Brakmor") };
    const std::vector<update_file> files{
        { "signature.ed25519", keys.sign(program) },
        { "Brakmor", program },
        { "extra/one.txt", "the first asset file, in several chunks" },
        { "two.dat", std::string("\x00\x01\x02\x03\x04\x05\x06", 7) },
    };
    auto chunks = cut(files, 5);
    // Small files in five-byte chunks, the executable in large ones; all of them shuffled.
    chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.file_name == "Brakmor"; }), chunks.end());
    for (auto& chunk : cut({ files[1] }, 1 << 20)) {
        chunk.total_files = 4;
        chunks.push_back(std::move(chunk));
    }
    std::shuffle(chunks.begin(), chunks.end(), std::mt19937{ 7 });

    client_folder client;
    update_peer peer{ [&](int connection, int index) {
        if (index == 0) {
            send_message(connection, to_client::newest_version{ client_version + 1 });
            for (const auto& chunk : chunks) {
                send_message(connection, chunk);
            }
            return;
        }
        test::wait_until([&] { return peer.go.load() || peer.stopping.load(); }, 30s);
        send_message(connection, to_client::newest_version{ client_version });
    } };
    const pid_t first{ client.start({ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(peer.port()), "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex }) };
    EXPECT_EQ(wait_for_exit(first), 0);
    ASSERT_TRUE(test::wait_until([&] { return peer.version_checks() == 2; }, 20s)) << client.log();
    EXPECT_FALSE(peer.assets_missing_reported());

    EXPECT_EQ(contents(client.work() / "assets/extra/one.txt"), files[2].bytes);
    EXPECT_EQ(contents(client.work() / "assets/two.dat"), files[3].bytes);
    EXPECT_FALSE(fs::exists(client.work() / "assets/signature.ed25519"));
    EXPECT_FALSE(fs::is_symlink(client.work() / "Brakmor"));
    EXPECT_TRUE(contents(client.work() / "Brakmor") == program);
    EXPECT_TRUE(fs::is_symlink(client.work() / "brakmor.old")) << "the previous executable, moved aside";

    // The restarted program checks its version again and reaches the login screen.
    peer.go = true;
    park_pointer();
    EXPECT_TRUE(wait_for_pixel(262, 532, login_button_pixel_color)) << client.log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(client.work() / "brakmor.old")));
    int status{ 0 };
    const unsigned long window{ x11_support::find_window("Brakmor", 5000) };
    ASSERT_TRUE(x11_support::request_close(window));
    EXPECT_TRUE(test::wait_until([&] { return ::waitpid(-1, &status, WNOHANG) > 0; }, 20s));
}

TEST(update, unsigned_or_wrongly_signed_executables_and_climbing_names_are_refused_and_the_update_fails) {
    const key_pair keys;
    const key_pair stranger;
    const std::string program{ "#!/bin/sh\necho replaced\n" };
    struct refusal {
        const char* what;
        std::vector<update_file> files;
    };
    const std::vector<refusal> refusals{
        { "unsigned executable", { { "Brakmor", program }, { "one.txt", "one" } } },
        { "signed by another key", { { "signature.ed25519", stranger.sign(program) }, { "Brakmor", program } } },
        { "name with ..", { { "../escape.txt", "out" } } },
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.what);
        client_folder client;
        const auto chunks = cut(refused.files, 8);
        update_peer peer{ [&](int connection, int) {
            send_message(connection, to_client::newest_version{ older_version });
            for (const auto& chunk : chunks) {
                send_message(connection, chunk);
            }
        } };
        const pid_t pid{ client.start({ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(peer.port()), "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex }) };
        EXPECT_EQ(wait_for_exit(pid), 0);
        EXPECT_NE(client.log().find("Failed to update."), std::string::npos) << client.log();
        EXPECT_EQ(peer.version_checks(), 1) << "no restart";
        EXPECT_TRUE(fs::is_symlink(client.work() / "Brakmor"));
        EXPECT_FALSE(fs::exists(client.work() / "brakmor.old"));
        EXPECT_FALSE(fs::exists(client.work() / "escape.txt"));
        EXPECT_FALSE(fs::exists(client.work() / "Brakmor.download"));
    }
}

// The timeout is shortened for the test through its setting; the rule is the same: a gap below it
// is fine, a gap at or beyond it fails the update.
TEST(update, a_gap_below_the_timeout_is_fine_and_one_beyond_it_fails) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const auto gap : { 1000ms, 3500ms }) {
        SCOPED_TRACE(gap.count());
        const bool completes{ gap < 2000ms };
        client_folder client;
        const auto chunks = cut({ { "slow.txt", "0123456789" } }, 5);
        update_peer peer{ [&](int connection, int index) {
            if (index > 0) {
                send_message(connection, to_client::newest_version{ client_version });
                return;
            }
            send_message(connection, to_client::newest_version{ older_version });
            send_message(connection, chunks[0]);
            std::this_thread::sleep_for(gap);
            send_message(connection, chunks[1]);
        } };
        const pid_t pid{ client.start({ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(peer.port()), "BRAKMOR_UPDATE_TIMEOUT_MS=2000" }) };
        EXPECT_EQ(wait_for_exit(pid), 0);
        EXPECT_EQ(client.log().find("Failed to update.") == std::string::npos, completes) << client.log();
        EXPECT_EQ(fs::exists(client.work() / "assets/slow.txt"), completes);
        if (completes) {
            ASSERT_TRUE(test::wait_until([&] { return peer.version_checks() == 2; }, 10s));
            park_pointer();
            EXPECT_TRUE(wait_for_pixel(262, 532, login_button_pixel_color));
            int status{ 0 };
            ASSERT_TRUE(x11_support::request_close(x11_support::find_window("Brakmor", 5000)));
            EXPECT_TRUE(test::wait_until([&] { return ::waitpid(-1, &status, WNOHANG) > 0; }, 20s));
        } else {
            EXPECT_EQ(peer.version_checks(), 1);
        }
    }
}
