#pragma once

// The files of one update as they arrive from the server, checked, written and installed in the
// program folder.
//
// Everything it touches lives in the program folder (the running executable's folder, wherever the
// program was started from): the executable, "brakmor.old" and the asset folder "assets". Only a
// file named exactly "Brakmor" is the executable; every other name ("Brakmor.png",
// "sprites/Brakmor") is an asset file.
//
// Trust: the server may send anything. Chunks are checked before they are placed (offsets, sizes and
// counts must fit what the file announced); a file is written only when it is complete, and only
// under a name that is a plain relative path (no root, drive, backslash, control character or ".."
// element), so nothing lands outside the asset folder or the program's folder. A new executable
// ("Brakmor") is installed only when the whole update has arrived and the detached Ed25519
// signature "signature.ed25519" of that update verifies it against the publisher's public key; the
// signature itself is kept in memory, never written. Any refusal logs a critical entry naming the
// cause and the update ends as a failed one: the screen says so, and nothing restarts.

#include "game/protocol.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

constexpr const char* executable_file_name{ "Brakmor" };
constexpr const char* old_executable_file_name{ "brakmor.old" };
constexpr const char* update_signature_file_name{ "signature.ed25519" };
// No file of an update comes near this; a larger announced size is treated as damage.
constexpr int64_t max_update_file_size{ int64_t{ 512 } * 1024 * 1024 };
// An update announcing more files, or files larger together, fails before it is written.
constexpr int32_t max_update_files{ 20000 };
constexpr int64_t max_update_bytes{ int64_t{ 1024 } * 1024 * 1024 };

// A plain relative path: not empty, no leading '/', no '\\' or ':' (drive letters, alternate
// streams), no control characters, no "." or ".." element, no empty element, not ending in '/'.
bool is_acceptable_update_name(const std::string& name);

bool verify_update_signature(const std::string& file, const std::string& signature, const std::string& public_key);

// The files of one update as they arrive. Main thread only.
class update_receiver {
public:
    enum class outcome { waiting, complete, failed };

    // program_folder receives the executable (and keeps brakmor.old), asset_root the other files;
    // both end with '/' or are empty (the working folder).
    update_receiver(std::string public_key, std::string program_folder, std::string asset_root);

    // Places the chunk; writes the file it completes; installs the executable once the update is
    // complete. After complete or failed every further chunk is ignored.
    outcome add_chunk(const to_client::update_file_chunk& chunk);

    outcome state() const;
    // Why the update failed; empty otherwise.
    const std::string& failure() const;
    // The failure came from writing or installing the files, not from what the server sent.
    bool failed_installing() const;
    int files_done() const;
    // The number of files the update announced; 0 before its first chunk.
    int files_announced() const;
    // Bytes placed so far (each byte once) and the sizes of every file begun.
    int64_t bytes_received() const;
    int64_t bytes_announced() const;
    // 0 to 1: the files done and the received share of those in progress, over the announced count.
    double progress() const;
    bool installed_executable() const;

    // With the installation held, the last file leaves the update waiting with every file there,
    // until install() checks and installs the executable (so a screen can say so first).
    void hold_installation();
    bool ready_to_install() const;
    outcome install();

private:
    // A file's bytes are kept as the merged ranges that arrived, so memory follows what the server
    // actually sent, never what it announced; the file is assembled once every byte is there.
    struct download {
        int64_t size{ 0 };
        int64_t received{ 0 };
        std::map<int64_t, std::string> pieces; // offset -> bytes; ranges never touch or overlap
    };

    outcome fail(const std::string& reason, bool installing = false);
    outcome complete_file(const std::string& name, std::string&& bytes);
    outcome finish_update();
    bool write_asset(const std::string& name, const std::string& bytes);
    bool install_executable();

    std::string public_key;
    std::string program_folder;
    std::string asset_root;
    std::map<std::string, download> downloads;
    std::set<std::string> completed;
    std::optional<std::string> executable;
    std::optional<std::string> signature;
    int32_t total_files{ 0 };
    int64_t announced_bytes{ 0 }; // the sizes of every file begun
    int64_t completed_bytes{ 0 }; // the sizes of the files done
    int done{ 0 };
    bool executable_installed{ false };
    bool installation_held{ false };
    bool failure_while_installing{ false };
    outcome current{ outcome::waiting };
    std::string failure_reason;
};
