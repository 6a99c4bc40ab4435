#pragma once

// The files of one update as they arrive from the server, checked, written and installed in the
// program folder.
//
// Everything it touches lives in the program folder (the running executable's folder, wherever the
// program was started from): the executable, "brakmor.old" and the asset folder "assets". Only a
// file named exactly "Brakmor" is the executable; every other name ("Brakmor.png",
// "sprites/Brakmor") is an asset file.
//
// Trust: the server may send anything; only the publisher's manifest is believed. The update's
// first file is its manifest "update.manifest" (no/update_manifest.hpp), kept in memory and never
// written: the version it brings and every file's name, size and content hash, signed by a trusted
// publisher key (or by a new key that a trusted key's rotation statement in the manifest vouches
// for). Nothing is written before the manifest has verified. A manifest for an older version than
// this client's is refused; one for a newer version must bring the new executable; one for this
// client's own version restores assets only (its executable is not expected and not taken).
//
// Every later file must be listed with the size it announces and must match its hash once it is
// complete, before it goes anywhere. Chunks are checked before they are placed (offsets, sizes and
// counts must fit what the file announced). Asset files are written into the staging folder beside
// the asset folder ("assets.staging") and moved into the asset folder only when the whole update has
// arrived and verified; the executable stays in memory until then. Names must be plain relative
// paths (no root, drive, backslash, control character or ".." element), and no folder on the way
// may be a link, so nothing lands outside the asset folder or the program's folder. A failure
// removes the staging folder, and a receiver clears one left by an update that was cut short.
// Any refusal logs a critical entry naming the cause and the update ends as a failed one: the
// screen says so, and nothing restarts.

#include "game/protocol.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

constexpr const char* executable_file_name{ "Brakmor" };
constexpr const char* old_executable_file_name{ "brakmor.old" };
constexpr const char* update_manifest_file_name{ "update.manifest" };
// A manifest names at most max_update_files files; it never comes near this.
constexpr int64_t max_update_manifest_size{ int64_t{ 4 } * 1024 * 1024 };
// No file of an update comes near this; a larger announced size is treated as damage.
constexpr int64_t max_update_file_size{ int64_t{ 512 } * 1024 * 1024 };
// A manifest listing more files, or files larger together, is refused before anything is written.
constexpr int32_t max_update_files{ 20000 };
constexpr int64_t max_update_bytes{ int64_t{ 1024 } * 1024 * 1024 };

// A plain relative path: not empty, no leading '/', no '\\' or ':' (drive letters, alternate
// streams), no control characters, no "." or ".." element, no empty element, not ending in '/'.
bool is_acceptable_update_name(const std::string& name);

// The files of one update as they arrive. Main thread only.
class update_receiver {
public:
    enum class outcome { waiting, complete, failed };

    // trusted_keys: the raw publisher keys a manifest may be signed by. program_folder receives the
    // executable (and keeps brakmor.old), asset_root the other files; both end with '/' or are
    // empty (the working folder). A staging folder left from an earlier update is removed here.
    update_receiver(std::vector<std::string> trusted_keys, std::string program_folder, std::string asset_root);

    // Places the chunk; checks the file it completes and stages it; installs the update once it is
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

    // With the installation held, the last file leaves the update waiting with every file staged,
    // until install() moves them into place (so a screen can say so first).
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
    outcome accept_manifest(const std::string& bytes);
    outcome finish_update();
    bool stage_asset(const std::string& name, const std::string& bytes);
    bool write_executable();
    bool move_assets_into_place();
    bool install_executable();
    void remove_leftovers();

    std::vector<std::string> trusted_keys;
    std::string program_folder;
    std::string asset_root;
    std::string staging_root; // beside the asset folder, ending with '/'
    std::map<std::string, download> downloads;
    std::set<std::string> completed;
    bool manifest_verified{ false };
    std::map<std::string, int64_t> expected_sizes; // the manifest's files this update brings
    std::map<std::string, std::string> expected_hashes;
    std::vector<std::string> staged; // asset files in the staging folder, in arrival order
    std::optional<std::string> executable;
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
