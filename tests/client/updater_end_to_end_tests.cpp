// The updater of the real Brakmor executable, end to end: started from a working folder of its own
// (the executable and its asset folder of links live in a separate program folder) against a
// scripted update peer, and owned by a running_client. A client that installed an update starts
// its successor and ends; the successor is a child of the test (a subreaper), no running_client's.

#include "client_process.hpp"
#include "game_clients.hpp"
#include "update_keys.hpp"
#include "update_peer.hpp"
#include "server_harness.hpp"
#include "support/tcp_peer.hpp"
#include "x11_support.hpp"

#include "game/protocol.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

using namespace client_test;

namespace {


// The updater's screen at 1280 x 720 (interface scale 2, the design area filling the window): the
// status line, the progress bar and the Retry and Quit buttons of a failed update.
constexpr int status_x{ 248 }, status_y{ 268 }, status_width{ 784 }, status_height{ 40 };
constexpr int bar_x{ 252 }, bar_y{ 344 }, bar_width{ 776 }, bar_height{ 24 };
constexpr int retry_x{ 488 }, quit_x{ 792 }, buttons_y{ 474 };

// A port nobody listens on (bound once, then released).
int unused_port() {
    const int probe{ ::socket(AF_INET, SOCK_STREAM, 0) };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size{ sizeof(address) };
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Text on the status line: its pixels vary, where an empty panel is flat.
bool status_line_shows_text() {
    return test::wait_until([] { return x11_support::screen_region(status_x, status_y, status_width, status_height).deviation > 20.0; }, 10s);
}

// How much of the bar is filled: its mean red rises from the dark frame's to the fill's.
double bar_red() {
    return x11_support::screen_region(bar_x, bar_y, bar_width, bar_height).red;
}

// Asks the program an update restarted to close (found by its window's title) and reaps it.
void close_restarted_program() {
    ASSERT_TRUE(x11_support::request_close(x11_support::find_window("Brakmor", 5000)));
    EXPECT_TRUE(test::wait_until([] { return ::waitpid(-1, nullptr, WNOHANG) > 0; }, 20s));
}

}

TEST(update, a_signed_update_in_interleaved_out_of_order_chunks_is_installed_and_the_program_restarts) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the restarted program stays our child
    const key_pair keys;
    const std::string program{ contents("Brakmor") };
    const std::vector<update_file> files{
        { "Brakmor", program },
        { "extra/one.txt", "the first asset file, in several chunks" },
        { "two.dat", std::string("\x00\x01\x02\x03\x04\x05\x06", 7) },
    };
    // The manifest first, then small files in five-byte chunks and the executable in large ones,
    // all of those shuffled.
    auto chunks = cut_after_manifest(keys.manifest(files, client_version + 1), { files[1], files[2] }, 5);
    for (auto& chunk : cut({ files[0] }, 1 << 20)) {
        chunks.push_back(std::move(chunk));
    }
    for (auto& chunk : chunks) {
        chunk.total_files = 4;
    }
    std::shuffle(chunks.begin() + 1, chunks.end(), std::mt19937{ 7 });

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
    // Started from another folder, with the server named on the command line: the assets are
    // found beside the executable, the update lands there, and the restarted program keeps the
    // argument and connects again.
    const pid_t first{ client.start({ "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex }, false, { "--server", "127.0.0.1:" + std::to_string(peer.port()) }) };
    EXPECT_EQ(wait_for_exit(first), 0);
    ASSERT_TRUE(test::wait_until([&] { return peer.version_checks() == 2; }, 20s)) << client.log();
    EXPECT_FALSE(peer.assets_missing_reported());

    EXPECT_EQ(contents(client.program() / "assets/extra/one.txt"), files[1].bytes);
    EXPECT_EQ(contents(client.program() / "assets/two.dat"), files[2].bytes);
    EXPECT_FALSE(fs::exists(client.program() / "assets/update.manifest"));
    EXPECT_FALSE(fs::exists(client.program() / "assets.staging"));
    EXPECT_TRUE(contents(client.program() / "Brakmor") == program);
    EXPECT_FALSE(fs::equivalent(client.program() / "Brakmor", "Brakmor")) << "a new file, not the built one written over";
    EXPECT_TRUE(contents(client.program() / "brakmor.old") == program) << "the previous executable, moved aside";
    for (const char* name : { "assets", "Brakmor", "brakmor.old", "extra", "two.dat" }) {
        EXPECT_FALSE(fs::exists(client.work() / name)) << name << " in the working folder";
    }
    EXPECT_TRUE(fs::exists(client.work() / "_Debug_Log_0.html"));

    // The restarted program checks its version again and reaches the login screen.
    peer.go = true;
    rest_pointer();
    EXPECT_TRUE(wait_for_login_screen()) << client.log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(client.program() / "brakmor.old")));
    close_restarted_program();
}

// Refused updates, some after a file was already staged: the screen says so, and the program
// folder keeps its executable and assets with nothing of the update in it.
TEST(update, updates_without_a_trusted_manifest_or_with_files_it_does_not_list_are_refused_and_nothing_is_installed) {
    const key_pair keys;
    const key_pair stranger;
    const std::string program{ "#!/bin/sh\necho replaced\n" };
    const std::vector<update_file> update{ { "Brakmor", program }, { "one.txt", "one" } };
    struct refusal {
        const char* what;
        std::vector<to_client::update_file_chunk> chunks;
    };
    const std::vector<refusal> refusals{
        { "no manifest", cut(update, 8) },
        { "signed by another key", cut_after_manifest(stranger.manifest(update, client_version + 1), update, 8) },
        { "an older version", cut_after_manifest(keys.manifest(update, older_version), update, 8) },
        { "a file not listed", cut_after_manifest(keys.manifest(update, client_version + 1), { update[1], { "fonts/extra.ttf", "x" } }, 8) },
        { "a listed name with ..", cut_after_manifest(keys.manifest({ { "../escape.txt", "out" } }, client_version), { { "../escape.txt", "out" } }, 8) },
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.what);
        client_folder folder;
        const auto& chunks = refused.chunks;
        const auto assets_before = fs::read_symlink(folder.program() / "assets/fonts");
        update_peer peer{ [&](int connection, int) {
            send_message(connection, to_client::newest_version{ older_version });
            for (const auto& chunk : chunks) {
                send_message(connection, chunk);
            }
        } };
        running_client client{ folder, { "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(peer.port()), "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex }, {}, true };
        // The screen says why and waits; Quit ends the program with exit status 1 and the reason on
        // standard error.
        EXPECT_TRUE(client.wait_for_log("Failed to update. The update could not be verified")) << client.log();
        rest_pointer();
        EXPECT_TRUE(status_line_shows_text());
        if (std::string{ refused.what } == "no manifest") {
            x11_support::run("import -window root update_not_verified.png");
        }
        client.click({ quit_x, buttons_y });
        EXPECT_EQ(client.await_exit(), 1);
        EXPECT_NE(folder.errors().find("the update failed: The update could not be verified"), std::string::npos) << folder.errors();
        EXPECT_EQ(peer.version_checks(), 1) << "no restart";
        EXPECT_TRUE(fs::equivalent(folder.program() / "Brakmor", "Brakmor") || contents(folder.program() / "Brakmor") == contents("Brakmor"));
        for (const fs::path& place : { folder.program(), folder.work() }) {
            EXPECT_FALSE(fs::exists(place / "brakmor.old"));
            EXPECT_FALSE(fs::exists(place / "escape.txt"));
            EXPECT_FALSE(fs::exists(place / "Brakmor.download"));
            EXPECT_FALSE(fs::exists(place / "assets.staging"));
        }
        EXPECT_FALSE(fs::exists(folder.program() / "assets/one.txt"));
        EXPECT_EQ(fs::read_symlink(folder.program() / "assets/fonts"), assets_before) << "the old assets stay";
    }
}

// The timeout is shortened for the test through its setting; the rule is the same: a gap below it
// is fine, a gap at or beyond it fails the update.
TEST(update, a_gap_below_the_timeout_is_fine_and_one_beyond_it_fails) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const auto gap : { 1000ms, 3500ms }) {
        SCOPED_TRACE(gap.count());
        const bool completes{ gap < 2000ms };
        client_folder folder;
        const key_pair keys;
        const std::vector<update_file> files{ { "slow.txt", "0123456789" } };
        const auto chunks = cut_after_manifest(keys.manifest(files, client_version), files, 5);
        update_peer peer{ [&](int connection, int index) {
            if (index > 0) {
                send_message(connection, to_client::newest_version{ client_version });
                return;
            }
            send_message(connection, to_client::newest_version{ older_version });
            send_message(connection, chunks[0]);
            send_message(connection, chunks[1]);
            std::this_thread::sleep_for(gap);
            send_message(connection, chunks[2]);
        } };
        running_client client{ folder,
                               { "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(peer.port()), "BRAKMOR_UPDATE_TIMEOUT_MS=2000",
                                 "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex },
                               {} };
        if (!completes) {
            EXPECT_TRUE(client.wait_for_log("Failed to update. The update was interrupted")) << client.log();
            client.click({ quit_x, buttons_y });
        }
        EXPECT_EQ(client.await_exit(), completes ? 0 : 1);
        EXPECT_EQ(client.log().find("Failed to update.") == std::string::npos, completes) << client.log();
        EXPECT_EQ(fs::exists(folder.program() / "assets/slow.txt"), completes);
        if (completes) {
            ASSERT_TRUE(test::wait_until([&] { return peer.version_checks() == 2; }, 10s));
            rest_pointer();
            EXPECT_TRUE(wait_for_login_screen());
            close_restarted_program();
        } else {
            EXPECT_EQ(peer.version_checks(), 1);
        }
    }
}

// Without a server the updater says so at once and offers Retry; with the server started on that
// port, Retry connects again and reaches the login screen.
TEST(update, no_server_shows_the_address_and_retry_reaches_the_login_screen_once_it_runs) {
    client_folder folder;
    const int port{ unused_port() };
    const std::string address{ "127.0.0.1:" + std::to_string(port) };
    running_client client{ folder, { "BRAKMOR_SERVER=" + address }, {} };
    ASSERT_TRUE(client.wait_for_log("Failed to update. Cannot reach the server at " + address, 10s)) << client.log();
    rest_pointer();
    EXPECT_TRUE(status_line_shows_text());
    x11_support::run("import -window root update_no_server.png");

    // Retry while the server is still away: the same message, the program still there.
    client.click({ retry_x, buttons_y });
    EXPECT_TRUE(client.wait_for_log("Retrying the update", 10s));
    EXPECT_TRUE(client.is_running());

    test::server_process server{ folder.temporary(), { "--port", std::to_string(port) } };
    ASSERT_EQ(server.port(), port);
    client.click({ retry_x, buttons_y });
    rest_pointer();
    EXPECT_TRUE(wait_for_login_screen()) << client.log();
    EXPECT_EQ(client.close(), 0);
}

// A slow update in many chunks: the status line counts the files and the bar fills as they arrive.
TEST(update, the_progress_bar_advances_during_a_slow_chunked_update) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    client_folder folder;
    const key_pair keys;
    const std::vector<update_file> files{ { "slow/first.dat", std::string(4000, 'a') }, { "slow/second.dat", std::string(4000, 'b') } };
    const auto chunks = cut_after_manifest(keys.manifest(files, client_version), files, 400);
    update_peer peer{ [&](int connection, int index) {
        if (index > 0) {
            send_message(connection, to_client::newest_version{ client_version });
            return;
        }
        send_message(connection, to_client::newest_version{ older_version });
        for (std::size_t index{ 0 }; index < chunks.size(); index++) {
            if (peer.stopping) {
                return;
            }
            // The last chunk waits until the test has read the bar, so every reading shows it
            // filling, however long the readings take.
            if (index + 1 == chunks.size()) {
                test::wait_until([&] { return peer.go.load() || peer.stopping.load(); }, 30s);
            }
            send_message(connection, chunks[index]);
            std::this_thread::sleep_for(250ms);
        }
    } };
    running_client client{ folder, { "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(peer.port()), "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex }, {} };
    ASSERT_TRUE(client.wait_for_log("Newest version", 10s)) << client.log();
    rest_pointer();
    // A reading every 400 ms for four seconds, and four readings at least on a slow machine.
    std::vector<double> samples;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 4s || samples.size() < 4) {
        samples.push_back(bar_red());
        if (samples.size() == 4) {
            x11_support::run("import -window root update_progress.png");
        }
        std::this_thread::sleep_for(400ms);
    }
    peer.go = true;
    ASSERT_GE(samples.size(), 4u);
    EXPECT_GT(samples.back(), samples.front() + 20.0) << "the bar filled from " << samples.front() << " to " << samples.back();
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end(), [](double a, double b) { return a < b - 2.0; })) << "it never shrinks";
    EXPECT_EQ(client.await_exit(), 0) << "restarted after the last file";
    EXPECT_EQ(contents(folder.program() / "assets/slow/second.dat"), std::string(4000, 'b'));
    ASSERT_TRUE(test::wait_until([&] { return peer.version_checks() == 2; }, 10s));
    rest_pointer();
    EXPECT_TRUE(wait_for_login_screen());
    close_restarted_program();
}
