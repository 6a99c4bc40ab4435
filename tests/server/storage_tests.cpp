// The server's database: images that in-process servers start from, and the file as other programs
// see it while the server runs.

#include "server_harness.hpp"
#include "server/server_log.hpp"
#include "server/storage.hpp"

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct stored_row {
    int64_t tile_x{ -1 };
    std::string character;
};

// What another program reads from the file: its own connection, opened and closed for the read.
stored_row read_with_own_connection(const std::string& path, int64_t account_id) {
    stored_row row;
    sqlite3* database{ nullptr };
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select{ nullptr };
        if (sqlite3_prepare_v2(database, "SELECT tile_x, character FROM characters WHERE account_id = ?1", -1, &select, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(select, 1, account_id);
            if (sqlite3_step(select) == SQLITE_ROW) {
                row.tile_x = sqlite3_column_int64(select, 0);
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 1));
                row.character.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
            }
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(database);
    return row;
}

}

// ------------------------------------------------------------------------------- the live file

// The server holds two connections to its file (the login worker's and the storage worker's) in a
// process of its own. Every save it commits is in the file for any other program at once, also
// after such a program has opened and closed the file itself while the server kept running.
TEST(storage, another_program_reads_every_committed_save_while_the_server_runs) {
    test::temporary_folder folder;
    const std::string path{ folder / "server.db" };
    int64_t alice{ 0 };
    {
        storage setup;
        ASSERT_TRUE(setup.open(path));
        ASSERT_EQ(setup.add_account("alice", "hash"), add_account_result::added);
        alice = setup.find_account("alice")->id;
    }
    int asks[2];
    int answers[2];
    ASSERT_EQ(::pipe(asks), 0);
    ASSERT_EQ(::pipe(answers), 0);
    const pid_t server{ ::fork() };
    ASSERT_NE(server, -1);
    if (server == 0) {
        // The server's side: no test assertions here, only answers through the pipe.
        ::close(asks[1]);
        ::close(answers[0]);
        storage logins;
        storage characters;
        bool saved{ logins.open(path) && characters.open(path) && logins.find_account("alice") };
        char round{ 0 };
        while (saved && ::read(asks[0], &round, 1) == 1) {
            saved = characters.save_characters({ stored_character{ alice, round, 0, std::string(3, static_cast<char>('a' + round)), "", "" } });
            const char answer{ saved ? '+' : '-' };
            saved = ::write(answers[1], &answer, 1) == 1 && saved;
        }
        ::_exit(saved ? 0 : 1);
    }
    ::close(asks[0]);
    ::close(answers[1]);
    for (char round{ 1 }; round <= 3; round++) {
        SCOPED_TRACE(static_cast<int>(round));
        char answer{ 0 };
        ASSERT_EQ(::write(asks[1], &round, 1), 1);
        ASSERT_EQ(::read(answers[0], &answer, 1), 1);
        ASSERT_EQ(answer, '+') << "the save failed";
        const stored_row row{ read_with_own_connection(path, alice) };
        EXPECT_EQ(row.tile_x, round);
        EXPECT_EQ(row.character, std::string(3, static_cast<char>('a' + round)));
    }
    ::close(asks[1]);
    int status{ 0 };
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(answers[0]);
}

// The password hashes are in the file: it is the server's user's alone, and a link is not followed.
TEST(storage, the_file_is_private_and_never_a_link) {
    test::temporary_folder folder;
    namespace fs = std::filesystem;
    const auto mode_of = [](const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all); };
    storage database;
    ASSERT_TRUE(database.open(folder / "new.db"));
    database.close();
    EXPECT_EQ(mode_of(folder / "new.db"), 0600u);

    fs::permissions(folder / "new.db", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    ASSERT_TRUE(database.open(folder / "new.db"));
    EXPECT_EQ(mode_of(folder / "new.db"), 0600u);
    database.close();

    fs::create_symlink(folder / "new.db", folder / "linked.db");
    EXPECT_FALSE(database.open(folder / "linked.db"));
    EXPECT_FALSE(database.is_open());
}

// ---------------------------------------------------------------------------- database images

TEST(storage_image, each_copy_starts_from_the_image_and_keeps_its_own_changes) {
    test::temporary_folder folder;
    // A file database runs in WAL mode, which its image carries in the header.
    for (const std::string& source_path : { std::string{ ":memory:" }, folder / "server.db" }) {
        SCOPED_TRACE(source_path);
        storage source;
        ASSERT_TRUE(source.open(source_path));
        ASSERT_EQ(source.add_account("alice", "hash-a"), add_account_result::added);
        const int64_t alice{ source.find_account("alice")->id };
        stored_character character{ alice, 7, -8, std::string{ "c\0c", 3 }, "v", "" };
        ASSERT_TRUE(source.save_characters({ character }));
        const std::string image{ source.image() };
        ASSERT_FALSE(image.empty());

        storage first;
        storage second;
        ASSERT_TRUE(first.open_image(image));
        ASSERT_TRUE(second.open_image(image));
        EXPECT_EQ(first.add_account("bob", "hash-b"), add_account_result::added);
        EXPECT_EQ(first.add_account("ALICE", "hash-c"), add_account_result::name_taken);
        EXPECT_TRUE(first.find_account("Bob"));
        EXPECT_FALSE(second.find_account("bob"));
        EXPECT_FALSE(source.find_account("bob"));
        const auto loaded = second.load_character(alice);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->tile_x, 7);
        EXPECT_EQ(loaded->tile_y, -8);
        EXPECT_EQ(loaded->character, character.character);
        // The copy keeps the tables' rules: no character without its account.
        EXPECT_FALSE(second.save_characters({ stored_character{ alice + 100, 0, 0, "c", "v", "q" } }));
    }
}

TEST(storage_image, an_image_that_is_no_database_is_refused) {
    std::vector<std::string> log;
    server_log::set_line_observer([&](const std::string& line) { log.push_back(line); });
    storage copy;
    EXPECT_FALSE(copy.open_image(std::string(4096, 'x')));
    EXPECT_FALSE(copy.is_open());
    EXPECT_FALSE(log.empty());
    // No bytes at all is an empty database, which gets its tables like a new file.
    EXPECT_TRUE(copy.open_image(""));
    EXPECT_EQ(copy.add_account("alice", "hash"), add_account_result::added);
    EXPECT_TRUE(copy.find_account("alice"));
    server_log::set_line_observer(nullptr);
}
