#pragma once

// The server's database (SQLite): accounts and their characters. One `storage` is one connection;
// each thread that needs the database opens its own. The database runs in WAL mode, so a crash or a
// kill loses at most the transactions not yet committed, never the database; every statement is
// prepared with bound parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

struct stored_account {
    int64_t id{ 0 };
    std::string name;          // as registered
    std::string password_hash; // Argon2id string; never logged
};

// A character as the database keeps it: the character's own bytes in the shared encoding, and
// beside them what the encoding does not hold.
struct stored_character {
    int64_t account_id{ 0 };
    int32_t tile_x{ 0 };
    int32_t tile_y{ 0 };
    std::string character; // encoded character state
    std::string variables; // encoded game variables
    std::string quests;    // encoded quest progress
};

enum class add_account_result { added, name_taken, failed };

class storage {
public:
    storage() = default;
    storage(const storage&) = delete;
    storage& operator=(const storage&) = delete;
    ~storage();

    // Opens or creates the database file and its tables. Logs and returns false on failure.
    bool open(const std::string& path);
    // Opens a private in-memory database that starts as a copy of an image() (tests and fuzz
    // targets: a prepared database given to many servers). Its changes stay in the copy. Logs and
    // returns false when the bytes are no database.
    bool open_image(const std::string& image);
    // The whole database as bytes; empty when closed or on a database error (logged).
    std::string image();
    void close();
    bool is_open() const;

    add_account_result add_account(const std::string& name, const std::string& password_hash);
    // Names compare without regard to ASCII case: "Bob" and "bob" are one account.
    std::optional<stored_account> find_account(const std::string& name);

    // nullopt when the account has no character yet (or on a database error, which is logged).
    std::optional<stored_character> load_character(int64_t account_id);
    // All or nothing, in one transaction.
    bool save_characters(const std::vector<stored_character>& characters);

private:
    bool execute(const char* sql);
    bool create_tables();

    sqlite3* database{ nullptr };
    std::string path;
};

// Names that may become accounts: 1 to 32 printable ASCII characters (32 to 126), not starting or
// ending with a space. Letters compare without regard to case.
bool is_valid_account_name(const std::string& name);
