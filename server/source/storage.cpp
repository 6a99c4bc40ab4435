#include "server/storage.hpp"
#include "server/server_log.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// A prepared statement that finalises itself.
class statement {
public:
    statement(sqlite3* database, const char* sql) : database{ database } {
        if (sqlite3_prepare_v2(database, sql, -1, &handle, nullptr) != SQLITE_OK) {
            SERVER_LOG("database: cannot prepare statement: " << sqlite3_errmsg(database));
            handle = nullptr;
        }
    }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;
    ~statement() {
        sqlite3_finalize(handle);
    }

    bool ok() const {
        return handle != nullptr;
    }
    void bind(int index, int64_t value) {
        sqlite3_bind_int64(handle, index, value);
    }
    void bind_text(int index, const std::string& text) {
        sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind_blob(int index, const std::string& bytes) {
        // A zero-length blob would bind as NULL with a null pointer; keep it a blob.
        sqlite3_bind_blob(handle, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code (logged).
    int step() {
        if (!handle) {
            return SQLITE_ERROR;
        }
        const int result{ sqlite3_step(handle) };
        if (result != SQLITE_ROW && result != SQLITE_DONE && result != SQLITE_CONSTRAINT) {
            SERVER_LOG("database: " << sqlite3_errmsg(database));
        }
        return result;
    }
    void reset() {
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
    }
    int64_t column_int(int index) {
        return sqlite3_column_int64(handle, index);
    }
    std::string column_text(int index) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, index));
        return text ? std::string{ text, static_cast<std::size_t>(sqlite3_column_bytes(handle, index)) } : std::string{};
    }
    std::string column_blob(int index) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle, index));
        return bytes ? std::string{ bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle, index)) } : std::string{};
    }

private:
    sqlite3* database{ nullptr };
    sqlite3_stmt* handle{ nullptr };
};

}

storage::~storage() {
    close();
}

bool storage::open(const std::string& file) {
    close();
    path = file;
    // The accounts' password hashes are in here: readable by the server's user alone. The file is
    // never opened and closed beside SQLite once it exists: closing any descriptor of a file drops
    // every POSIX lock the process holds on it, SQLite's included. A server whose connections had
    // lost their locks looked unused to other processes, and the first one to close its own
    // connection then folded the write-ahead log into the file and deleted it; the server went on
    // committing to the deleted log, and every later reader saw the file as it was at that moment.
    if (file != ":memory:" && !file.empty()) {
        // A file made here is new: no connection can hold a lock on it yet.
        const int descriptor{ ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) };
        if (descriptor >= 0) {
            ::close(descriptor);
        } else if (errno != EEXIST) {
            SERVER_LOG("database: cannot open " << file << ": " << std::strerror(errno));
            return false;
        } else {
            struct stat status {};
            if (::lstat(file.c_str(), &status) != 0) {
                SERVER_LOG("database: cannot open " << file << ": " << std::strerror(errno));
                return false;
            }
            if (!S_ISREG(status.st_mode)) {
                SERVER_LOG("database: cannot open " << file << ": not a plain file (a link, a folder or a device)");
                return false;
            }
            if ((status.st_mode & 077) != 0) {
                SERVER_LOG("database: " << file << " could be read by others; made private (0600)");
                ::chmod(file.c_str(), 0600);
            }
        }
    }
    // NOFOLLOW: a link put in the file's place since is refused too.
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        SERVER_LOG("database: cannot open " << file << ": " << (database ? sqlite3_errmsg(database) : "out of memory"));
        close();
        return false;
    }
    sqlite3_busy_timeout(database, 5000);
    // WAL keeps the database whole through crashes; NORMAL synchronisation may lose the newest
    // commits on a power cut but never corrupts anything.
    const bool ready{ execute("PRAGMA journal_mode=WAL") && execute("PRAGMA synchronous=NORMAL") && create_tables() };
    if (!ready) {
        close();
        return false;
    }
    return true;
}

bool storage::open_image(const std::string& image) {
    close();
    path = ":memory: (image)";
    if (sqlite3_open_v2(":memory:", &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        SERVER_LOG("database: cannot open an in-memory database: " << (database ? sqlite3_errmsg(database) : "out of memory"));
        close();
        return false;
    }
    // The connection owns its copy and may grow it; SQLite frees it, also when this fails.
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(std::max<sqlite3_uint64>(image.size(), 1)));
    if (bytes) {
        std::memcpy(bytes, image.data(), image.size());
        // An image of a file database in WAL mode says so in its header, and memory has no WAL:
        // the copy reads and writes with a rollback journal like any in-memory database.
        constexpr std::size_t write_version{ 18 };
        constexpr std::size_t read_version{ 19 };
        if (image.size() > read_version && bytes[write_version] == 2 && bytes[read_version] == 2) {
            bytes[write_version] = 1;
            bytes[read_version] = 1;
        }
    }
    const auto size = static_cast<sqlite3_int64>(image.size());
    if (!bytes || sqlite3_deserialize(database, "main", bytes, size, size, SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        SERVER_LOG("database: cannot load an image of " << image.size() << " bytes: " << sqlite3_errmsg(database));
        close();
        return false;
    }
    // The first statement reads the schema, so bytes that are no database fail here.
    if (!create_tables()) {
        close();
        return false;
    }
    return true;
}

std::string storage::image() {
    if (!database) {
        return {};
    }
    sqlite3_int64 size{ 0 };
    unsigned char* bytes{ sqlite3_serialize(database, "main", &size, 0) };
    if (!bytes) {
        SERVER_LOG("database: " << path << ": cannot make an image: " << sqlite3_errmsg(database));
        return {};
    }
    std::string copy{ reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size) };
    sqlite3_free(bytes);
    return copy;
}

bool storage::create_tables() {
    return execute("PRAGMA foreign_keys=ON") &&
           execute("CREATE TABLE IF NOT EXISTS accounts ("
                   " id INTEGER PRIMARY KEY,"
                   " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                   " password_hash TEXT NOT NULL,"
                   " created INTEGER NOT NULL)") &&
           execute("CREATE TABLE IF NOT EXISTS characters ("
                   " account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
                   " tile_x INTEGER NOT NULL,"
                   " tile_y INTEGER NOT NULL,"
                   " character BLOB NOT NULL,"
                   " variables BLOB NOT NULL,"
                   " quests BLOB NOT NULL,"
                   " saved INTEGER NOT NULL)");
}

void storage::close() {
    if (database) {
        sqlite3_close(database);
        database = nullptr;
    }
}

bool storage::is_open() const {
    return database != nullptr;
}

bool storage::execute(const char* sql) {
    char* error{ nullptr };
    if (sqlite3_exec(database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        SERVER_LOG("database: " << path << ": " << (error ? error : "error"));
        sqlite3_free(error);
        return false;
    }
    return true;
}

add_account_result storage::add_account(const std::string& name, const std::string& password_hash) {
    statement insert{ database, "INSERT INTO accounts (name, password_hash, created) VALUES (?1, ?2, ?3)" };
    insert.bind_text(1, name);
    insert.bind_text(2, password_hash);
    insert.bind(3, static_cast<int64_t>(std::time(nullptr)));
    switch (insert.step()) {
    case SQLITE_DONE: return add_account_result::added;
    case SQLITE_CONSTRAINT: return add_account_result::name_taken;
    default: return add_account_result::failed;
    }
}

std::optional<stored_account> storage::find_account(const std::string& name) {
    statement select{ database, "SELECT id, name, password_hash FROM accounts WHERE name = ?1" };
    select.bind_text(1, name);
    if (select.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return stored_account{ select.column_int(0), select.column_text(1), select.column_text(2) };
}

std::optional<stored_character> storage::load_character(int64_t account_id) {
    statement select{ database, "SELECT tile_x, tile_y, character, variables, quests FROM characters WHERE account_id = ?1" };
    select.bind(1, account_id);
    if (select.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    stored_character character;
    character.account_id = account_id;
    character.tile_x = static_cast<int32_t>(select.column_int(0));
    character.tile_y = static_cast<int32_t>(select.column_int(1));
    character.character = select.column_blob(2);
    character.variables = select.column_blob(3);
    character.quests = select.column_blob(4);
    return character;
}

bool storage::save_characters(const std::vector<stored_character>& characters) {
    if (characters.empty()) {
        return true;
    }
    if (!execute("BEGIN IMMEDIATE")) {
        return false;
    }
    {
        statement upsert{ database, "INSERT INTO characters (account_id, tile_x, tile_y, character, variables, quests, saved)"
                                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                                    " ON CONFLICT(account_id) DO UPDATE SET tile_x = excluded.tile_x, tile_y = excluded.tile_y,"
                                    " character = excluded.character, variables = excluded.variables,"
                                    " quests = excluded.quests, saved = excluded.saved" };
        const auto now = static_cast<int64_t>(std::time(nullptr));
        for (const auto& character : characters) {
            upsert.bind(1, character.account_id);
            upsert.bind(2, character.tile_x);
            upsert.bind(3, character.tile_y);
            upsert.bind_blob(4, character.character);
            upsert.bind_blob(5, character.variables);
            upsert.bind_blob(6, character.quests);
            upsert.bind(7, now);
            if (upsert.step() != SQLITE_DONE) {
                execute("ROLLBACK");
                return false;
            }
            upsert.reset();
        }
    } // the statement is finalised before the commit
    // A commit that fails leaves the transaction open; every later BEGIN would fail on it.
    if (!execute("COMMIT")) {
        execute("ROLLBACK");
        return false;
    }
    return true;
}

bool is_valid_account_name(const std::string& name) {
    if (name.empty() || name.size() > 32 || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII only: the database folds exactly these letters' case, so no two accounts
        // differ in case alone, and no look-alike, invisible or direction-changing character (nor a
        // broken UTF-8 sequence) gets into a name or the log.
        if (byte < 32 || byte >= 127) {
            return false;
        }
    }
    return true;
}
