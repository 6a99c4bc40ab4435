// The updater of the real Brakmor executable, end to end: started from a working folder of its own
// (the executable and its asset folder of links live in a separate program folder) against a
// scripted update peer.

#include "client_process.hpp"
#include "update_keys.hpp"
#include "update_peer.hpp"
#include "server_harness.hpp"
#include "support/tcp_peer.hpp"
#include "x11_support.hpp"

#include "game/protocol.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>
#include <thread>

using namespace client_test;

namespace {

constexpr const char* login_button_pixel_color{ "#FFFFFF" };


}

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
    // Started from another folder, with the server named on the command line: the assets are
    // found beside the executable, the update lands there, and the restarted program keeps the
    // argument and connects again.
    const pid_t first{ client.start({ "BRAKMOR_PUBLISHER_KEY=" + keys.public_hex }, false, { "--server", "127.0.0.1:" + std::to_string(peer.port()) }) };
    EXPECT_EQ(wait_for_exit(first), 0);
    ASSERT_TRUE(test::wait_until([&] { return peer.version_checks() == 2; }, 20s)) << client.log();
    EXPECT_FALSE(peer.assets_missing_reported());

    EXPECT_EQ(contents(client.program() / "assets/extra/one.txt"), files[2].bytes);
    EXPECT_EQ(contents(client.program() / "assets/two.dat"), files[3].bytes);
    EXPECT_FALSE(fs::exists(client.program() / "assets/signature.ed25519"));
    EXPECT_TRUE(contents(client.program() / "Brakmor") == program);
    EXPECT_FALSE(fs::equivalent(client.program() / "Brakmor", "Brakmor")) << "a new file, not the built one written over";
    EXPECT_TRUE(contents(client.program() / "brakmor.old") == program) << "the previous executable, moved aside";
    for (const char* name : { "assets", "Brakmor", "brakmor.old", "extra", "two.dat" }) {
        EXPECT_FALSE(fs::exists(client.work() / name)) << name << " in the working folder";
    }
    EXPECT_TRUE(fs::exists(client.work() / "_Debug_Log_0.html"));

    // The restarted program checks its version again and reaches the login screen.
    peer.go = true;
    park_pointer();
    EXPECT_TRUE(wait_for_pixel(262, 532, login_button_pixel_color)) << client.log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(client.program() / "brakmor.old")));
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
        EXPECT_TRUE(fs::equivalent(client.program() / "Brakmor", "Brakmor") || contents(client.program() / "Brakmor") == contents("Brakmor"));
        for (const fs::path& folder : { client.program(), client.work() }) {
            EXPECT_FALSE(fs::exists(folder / "brakmor.old"));
            EXPECT_FALSE(fs::exists(folder / "escape.txt"));
            EXPECT_FALSE(fs::exists(folder / "Brakmor.download"));
        }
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
        EXPECT_EQ(fs::exists(client.program() / "assets/slow.txt"), completes);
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
