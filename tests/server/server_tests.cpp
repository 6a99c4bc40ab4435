// The dev server end to end: the real process on a free port, driven over TCP by the client's own
// socket layer and message catalogue.

#include "server_harness.hpp"


#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path{ path }.parent_path());
    std::ofstream{ path, std::ios::binary } << bytes;
}

std::string read_bytes(const std::string& path) {
    std::ifstream file{ path, std::ios::binary };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

struct decoded_character {
    game_object object;
    std::string name;
};

// own_character begins like character_added: the character, then its object.
decoded_character decode_character(const test::received_message& message) {
    no::io_stream fields{ message.fields() };
    to_client::character_added added;
    added.read(fields);
    return { added.object, added.character.name };
}

// Starts a new server on the folder and logs the account in: the tile its character was stored at,
// or (-1, -1) when the login or the join failed.
no::vector2<int> stored_tile(const test::temporary_folder& folder, const std::string& name, const std::string& password) {
    test::server_process server{ folder };
    test::server_client client{ server.port() };
    test::received_message own;
    if (!client.log_in(name, password) || !client.join(own)) {
        return { -1, -1 };
    }
    return decode_character(own).object.tile();
}

struct received_file {
    std::string bytes;
    int64_t received{ 0 };
};

}

// ------------------------------------------------------------------------------------- updates

// The signing tool's commands, the passphrase on standard input.
int sign_tool(const std::string& arguments, const std::string& passphrase = "correct horse battery") {
    return run("printf '%s\\n' '" + passphrase + "' | ./brakmor-sign " + arguments + " --passphrase-fd 0 > /dev/null 2>&1");
}

TEST(server, sends_the_update_that_the_version_check_asks_for) {
    test::temporary_folder folder;
    // A publisher key pair, its secret sealed with a passphrase, and the update's signed manifest,
    // made by the signing tool.
    ASSERT_EQ(sign_tool("keygen " + (folder / "publisher.secret") + " " + (folder / "publisher.public")), 0);
    struct stat secret_status {};
    ASSERT_EQ(::stat((folder / "publisher.secret").c_str(), &secret_status), 0);
    EXPECT_EQ(secret_status.st_mode & 0777, 0600u);
    std::string executable(150000, '\0');
    for (std::size_t i{ 0 }; i < executable.size(); i++) {
        executable[i] = static_cast<char>(i * 7);
    }
    write_bytes(folder / "updates/Brakmor", executable);
    write_bytes(folder / "updates/textures/tiles.png", "0123456789");
    write_bytes(folder / "updates/empty.txt", "");
    const std::string manifest_arguments{ "manifest " + (folder / "publisher.secret") + " " + (folder / "updates") + " "
                                          + std::to_string(client_version) };
    // The secret key opens only with its passphrase, and is not used when others can read it.
    EXPECT_NE(sign_tool(manifest_arguments, "wrong horse battery"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "updates/update.manifest"));
    // An Ed25519 secret key holds its public half: the sealed file must not show it.
    EXPECT_EQ(read_bytes(folder / "publisher.secret").find(read_bytes(folder / "publisher.public")), std::string::npos);
    std::filesystem::copy_file(folder / "publisher.secret", folder / "shared.secret");
    std::filesystem::permissions(folder / "shared.secret", std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    EXPECT_NE(sign_tool("manifest " + (folder / "shared.secret") + " " + (folder / "updates") + " " + std::to_string(client_version)), 0);
    std::filesystem::remove(folder / "shared.secret");
    ASSERT_EQ(sign_tool(manifest_arguments), 0);
    test::server_process server{ folder };
    ASSERT_NE(server.port(), 0);

    struct case_row {
        const char* name;
        int32_t version;
        bool assets_missing;
        std::vector<std::string> files; // in the order they are sent
    };
    const case_row rows[]{
        { "current", client_version, false, {} },
        { "older", client_version - 1, false, { "update.manifest", "Brakmor", "empty.txt", "textures/tiles.png" } },
        { "assets missing", client_version, true, { "update.manifest", "empty.txt", "textures/tiles.png" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::server_client client{ server.port() };
        client.send(to_server::version_check{ row.version, row.assets_missing });
        to_client::newest_version newest;
        ASSERT_TRUE(client.wait_for(newest));
        EXPECT_EQ(newest.version, client_version);
        std::map<std::string, received_file> files;
        std::vector<std::string> order;
        auto chunks = client.collect(to_client::update_file_chunk::type, row.files.empty() ? 300ms : 1500ms);
        for (const auto& received : chunks) {
            to_client::update_file_chunk chunk;
            no::io_stream fields{ received.fields() };
            chunk.read(fields);
            EXPECT_EQ(chunk.total_files, static_cast<int32_t>(row.files.size()));
            EXPECT_LE(chunk.data.size(), 65536u);
            auto& file = files[chunk.file_name];
            if (file.received == 0 && (order.empty() || order.back() != chunk.file_name)) {
                order.push_back(chunk.file_name);
            }
            EXPECT_EQ(chunk.offset, file.received) << chunk.file_name;
            file.bytes.resize(static_cast<std::size_t>(chunk.file_size));
            std::copy(chunk.data.begin(), chunk.data.end(), file.bytes.begin() + chunk.offset);
            file.received += static_cast<int64_t>(chunk.data.size());
        }
        EXPECT_EQ(order, row.files);
        if (row.files.size() == 4) {
            EXPECT_EQ(chunks.size(), 6u); // 3 chunks of the executable, one per other file
            EXPECT_EQ(files["Brakmor"].bytes, executable);
            EXPECT_EQ(files["textures/tiles.png"].bytes, "0123456789");
            // The manifest is the publisher's and lists every file as it was sent.
            std::string error;
            const auto manifest = no::read_update_manifest(files["update.manifest"].bytes, error);
            ASSERT_TRUE(manifest) << error;
            EXPECT_TRUE(no::manifest_is_trusted(*manifest, { read_bytes(folder / "publisher.public") }, error)) << error;
            EXPECT_EQ(manifest->version, client_version);
            ASSERT_EQ(manifest->files.size(), 3u);
            for (const auto& listed : manifest->files) {
                EXPECT_EQ(listed.hash, no::content_hash(files[listed.name].bytes)) << listed.name;
                EXPECT_EQ(listed.size, static_cast<int64_t>(files[listed.name].bytes.size())) << listed.name;
            }
        }
    }
    const std::string log{ server.log() };
    EXPECT_EQ(log.find("publisher.secret"), std::string::npos);
}

// A key rotation made by the tool: the old key vouches for the new one, and a manifest signed by
// the new key with that statement is trusted by a client that knows only the old key. A statement
// for another key is refused by the tool, and an update folder holding a key file is not signed.
TEST(server, the_signing_tool_rotates_to_a_new_key_that_old_clients_accept) {
    test::temporary_folder folder;
    ASSERT_EQ(sign_tool("keygen " + (folder / "old.secret") + " " + (folder / "old.public")), 0);
    ASSERT_EQ(sign_tool("keygen " + (folder / "new.secret") + " " + (folder / "new.public"), "another long passphrase"), 0);
    ASSERT_EQ(sign_tool("rotate " + (folder / "old.secret") + " " + (folder / "new.public") + " " + (folder / "rotation.txt")), 0);
    write_bytes(folder / "updates/textures/tiles.png", "0123456789");
    const std::string version{ std::to_string(client_version + 1) };
    EXPECT_NE(sign_tool("manifest " + (folder / "old.secret") + " " + (folder / "updates") + " " + version + " --rotation " + (folder / "rotation.txt")), 0)
        << "the statement vouches for the new key, not the old";
    ASSERT_EQ(sign_tool("manifest " + (folder / "new.secret") + " " + (folder / "updates") + " " + version + " --rotation " + (folder / "rotation.txt"),
                        "another long passphrase"),
              0);
    std::string error;
    const auto manifest = no::read_update_manifest(read_bytes(folder / "updates/update.manifest"), error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_TRUE(manifest->rotation);
    EXPECT_TRUE(no::manifest_is_trusted(*manifest, { read_bytes(folder / "old.public") }, error)) << error;
    EXPECT_FALSE(no::manifest_is_trusted(*manifest, { std::string(32, '\x07') }, error));

    write_bytes(folder / "updates/publisher.secret", "oops");
    EXPECT_NE(sign_tool("manifest " + (folder / "new.secret") + " " + (folder / "updates") + " " + version, "another long passphrase"), 0);
}

// -------------------------------------------------------------------------------------- logins

TEST(server, answers_logins_and_closes_after_five_failures) {
    test::temporary_folder folder;
    test::add_test_account(folder / "brakmor.db", "alice", "correct horse");
    test::server_process server{ folder };
    ASSERT_NE(server.port(), 0);

    test::server_client first{ server.port() };
    struct login_row {
        const char* name;
        const char* password;
        int32_t status;
    };
    const login_row rows[]{
        { "alice", "wrong", to_client::login_invalid },
        { "nobody", "correct horse", to_client::login_invalid },
        { "", "", to_client::login_invalid },
        { "alice", "correct horse", to_client::login_accepted },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        first.send(to_server::login{ row.name, row.password });
        to_client::login_result result;
        ASSERT_TRUE(first.wait_for(result));
        EXPECT_EQ(result.status, row.status);
    }
    test::server_client second{ server.port() };
    second.send(to_server::login{ "ALICE", "correct horse" }); // names ignore case
    to_client::login_result result;
    ASSERT_TRUE(second.wait_for(result));
    EXPECT_EQ(result.status, to_client::login_already_logged_in);

    test::server_client guesser{ server.port() };
    for (int attempt{ 1 }; attempt <= 5; attempt++) {
        SCOPED_TRACE(attempt);
        guesser.send(to_server::login{ "alice", "guess " + std::to_string(attempt) });
        ASSERT_TRUE(guesser.wait_for(result));
        EXPECT_EQ(result.status, to_client::login_invalid);
    }
    EXPECT_TRUE(guesser.wait_closed());
    EXPECT_FALSE(first.is_closed());

    const std::string log{ server.log() };
    EXPECT_NE(log.find("login accepted: alice"), std::string::npos);
    EXPECT_NE(log.find("is slowed"), std::string::npos);
    for (const char* secret : { "correct horse", "guess 1", "$argon2id$" }) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

// One address opens connections that each send a login and close at once, as fast as it can. The
// logins of closed connections are not checked, the queue stays short, a real login is answered,
// and the server stops at once when asked.
TEST(server, a_flood_of_abandoned_logins_neither_queues_hashing_nor_holds_the_shutdown) {
    test::temporary_folder folder;
    test::add_test_account(folder / "brakmor.db", "alice", "correct horse");
    test::server_process server{ folder };
    ASSERT_NE(server.port(), 0);
    no::io_stream frame{ make_packet(to_server::login{ "alice", std::string(1000, 'x') }) };
    const auto flood_end = std::chrono::steady_clock::now() + 2s;
    int sent{ 0 };
    while (std::chrono::steady_clock::now() < flood_end) {
        const int peer{ ::socket(AF_INET, SOCK_STREAM, 0) };
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::write(peer, frame.data(), frame.size()) > 0) {
            sent++;
        }
        ::close(peer);
    }
    EXPECT_GT(sent, 100);
    // The address is slowed now: its login waits its turn, seconds rather than minutes.
    test::server_client real{ server.port() };
    real.send(to_server::login{ "alice", "correct horse" });
    to_client::login_result result;
    ASSERT_TRUE(real.wait_for(result, 40s));
    EXPECT_EQ(result.status, to_client::login_accepted) << server.log().substr(server.log().size() > 3000 ? server.log().size() - 3000 : 0);
    const auto stop_begin = std::chrono::steady_clock::now();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop_begin, 5s);
    const std::string log{ server.log() };
    EXPECT_NE(log.find("is slowed"), std::string::npos);
    EXPECT_NE(log.find("login accepted: alice"), std::string::npos);
}

TEST(server, dev_registration_creates_unknown_accounts_at_their_first_login) {
    test::temporary_folder folder;
    test::server_process server{ folder, { "--dev-register" } };
    test::server_client client{ server.port() };
    EXPECT_TRUE(client.log_in("newcomer", "first password"));
    const std::string log{ server.log() };
    EXPECT_NE(log.find("dev registration: new account newcomer"), std::string::npos);
    EXPECT_EQ(log.find("first password"), std::string::npos);
}

// ---------------------------------------------------------------------------------------- play

TEST(server, players_see_each_other_walk_chat_and_leave_and_positions_persist) {
    test::temporary_folder folder;
    test::add_test_account(folder / "brakmor.db", "alice", "a-password");
    test::add_test_account(folder / "brakmor.db", "bob", "b-password");
    int32_t alice_id{ -1 };
    {
        test::server_process server{ folder };
        test::server_client alice{ server.port() };
        test::server_client bob{ server.port() };
        // Play messages before the login are ignored, not answered and not fatal.
        alice.send(to_server::walk_to_tile{ { 101, 100 } });
        ASSERT_TRUE(alice.log_in("alice", "a-password"));
        test::received_message own;
        ASSERT_TRUE(alice.join(own));
        const auto alice_self = decode_character(own);
        alice_id = alice_self.object.instance_id;
        EXPECT_EQ(alice_self.name, "alice");
        EXPECT_EQ(alice_self.object.definition_id, 1);
        EXPECT_EQ(alice_self.object.tile().x, 100);
        EXPECT_EQ(alice_self.object.tile().y, 100);

        ASSERT_TRUE(bob.log_in("bob", "b-password"));
        ASSERT_TRUE(bob.join(own));
        const int32_t bob_id{ decode_character(own).object.instance_id };
        EXPECT_NE(bob_id, alice_id);
        // Each sees the other among the world's own characters.
        const auto sees = [](test::server_client& client, const std::string& name) {
            test::received_message added;
            for (int seen{ 0 }; seen < 100 && client.wait_for(1, added); seen++) {
                if (decode_character(added).name == name) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(sees(bob, "alice"));
        EXPECT_TRUE(sees(alice, "bob"));

        alice.send(to_server::walk_to_tile{ { 104, 102 } });
        for (auto* client : { &alice, &bob }) {
            to_client::move_object_to move;
            ASSERT_TRUE(client->wait_for(move));
            EXPECT_EQ(move.target.x, 104);
            EXPECT_EQ(move.target.y, 102);
            EXPECT_EQ(move.instance_id, alice_id);
        }
        // Outside the world or out of range: refused, nobody hears of it.
        alice.send(to_server::walk_to_tile{ { -5, 100 } });
        alice.send(to_server::walk_to_tile{ { 100000, 7 } });
        EXPECT_TRUE(bob.collect(to_client::move_object_to::type, 300ms).empty());

        bob.send(to_server::chat{ "hello\x01 there\n" + std::string(500, 'x') });
        for (auto* client : { &alice, &bob }) {
            to_client::chat_line line;
            ASSERT_TRUE(client->wait_for(line));
            EXPECT_EQ(line.sender, "bob");
            EXPECT_EQ(line.text.substr(0, 11), "hello there");
            EXPECT_EQ(line.text.size(), 200u);
        }

        std::this_thread::sleep_for(1500ms); // alice arrives: 4 tiles at running speed
    }
    // The server stopped (SIGTERM) and saved; a new one finds alice where she stopped.
    EXPECT_EQ(stored_tile(folder, "alice", "a-password"), (no::vector2<int>{ 104, 102 }));
}

// A killed server saves nothing on the way out: what the periodic saves stored must be there, and
// the database must open and serve as before.
TEST(server, a_killed_server_keeps_the_walk_saved_seconds_before) {
    test::temporary_folder folder;
    test::add_test_account(folder / "brakmor.db", "alice", "a-password");
    {
        test::server_process server{ folder };
        test::server_client alice{ server.port() };
        ASSERT_TRUE(alice.log_in("alice", "a-password"));
        test::received_message own;
        ASSERT_TRUE(alice.join(own));
        alice.send(to_server::walk_to_tile{ { 103, 101 } });
        to_client::move_object_to move;
        ASSERT_TRUE(alice.wait_for(move));
        // Three tiles at running speed take one second; the dirty character is saved within two.
        std::this_thread::sleep_for(3500ms);
        server.kill();
    }
    EXPECT_EQ(stored_tile(folder, "alice", "a-password"), (no::vector2<int>{ 103, 101 }));
}

TEST(server, a_closed_connection_removes_its_player_for_the_others) {
    test::temporary_folder folder;
    test::add_test_account(folder / "brakmor.db", "alice", "a-password");
    test::add_test_account(folder / "brakmor.db", "bob", "b-password");
    test::server_process server{ folder };
    test::server_client alice{ server.port() };
    test::received_message own;
    ASSERT_TRUE(alice.log_in("alice", "a-password"));
    ASSERT_TRUE(alice.join(own));
    int32_t bob_id{ -1 };
    {
        test::server_client bob{ server.port() };
        ASSERT_TRUE(bob.log_in("bob", "b-password"));
        ASSERT_TRUE(bob.join(own));
        bob_id = decode_character(own).object.instance_id;
    }
    to_client::object_removed removed;
    ASSERT_TRUE(alice.wait_for(removed));
    EXPECT_EQ(removed.instance_id, bob_id);
    // bob may log in again at once: his account is free.
    test::server_client bob{ server.port() };
    EXPECT_TRUE(bob.log_in("bob", "b-password"));
}

// ------------------------------------------------------------------------------------ bad input

TEST(server, bad_frames_close_only_the_offending_connection) {
    test::temporary_folder folder;
    test::add_test_account(folder / "brakmor.db", "alice", "a-password");
    test::server_process server{ folder };
    test::server_client alice{ server.port() };
    test::received_message own;
    ASSERT_TRUE(alice.log_in("alice", "a-password"));
    ASSERT_TRUE(alice.join(own));

    const std::string oversized_header{ "\x4B\x57\x46\x4E\x00\x00\x10\x00", 8 }; // 1 MiB announced
    std::string flood;
    for (int i{ 0 }; i < 400; i++) {
        const no::io_stream frame{ make_packet(to_server::join_game{}) };
        flood.append(frame.data(), frame.size());
    }
    struct bad_row {
        const char* name;
        std::string bytes;
    };
    const bad_row rows[]{
        { "oversized frame", oversized_header },
        { "garbage", std::string(64, '\x5A') },
        { "flood of frames", flood },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::server_client offender{ server.port() };
        offender.send_raw(row.bytes);
        EXPECT_TRUE(offender.wait_closed());
    }
    alice.send(to_server::chat{ "still here" });
    to_client::chat_line line;
    ASSERT_TRUE(alice.wait_for(line));
    EXPECT_EQ(line.text, "still here");
    EXPECT_NE(server.log().find("rejected: frame of 1048576 bytes"), std::string::npos);
}
