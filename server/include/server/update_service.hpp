#pragma once

// The update service: the files of the update folder, read once at start-up, and the chunks in
// which they travel to a client whose version differs from the newest or whose asset folder is
// missing.
//
// File names are relative to the update folder with "/" separators; the client installs the file
// named exactly "Brakmor" beside itself as its new executable and every other name under its asset
// folder. The folder's signed manifest "update.manifest" (made by brakmor-sign manifest) lists the
// version and every file with its size and hash; it is sent first in both kinds of update, and a
// client takes no file before it has verified it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr std::size_t update_chunk_size{ 65536 };
constexpr const char* update_manifest_name{ "update.manifest" };

struct update_file {
    std::string name;
    std::shared_ptr<const std::string> bytes;
};

struct update_folder {
    std::vector<update_file> full;        // every file: the manifest, the executable, the assets
    std::vector<update_file> assets_only; // the manifest and the assets
};

// Missing folder: an empty update (logged). Unreadable files are skipped (logged).
update_folder load_update_folder(const std::string& folder);

enum class update_kind { none, full, assets_only };

// A client of another version gets the full update (it waits for files whatever its version);
// a current one without its asset folder gets the assets.
update_kind choose_update(int32_t newest_version, int32_t client_version, bool assets_missing);

// One update_file_chunk message's fields.
struct update_chunk {
    std::string name;
    int32_t file_index{ 0 };
    int32_t file_count{ 0 }; // the same in every chunk of one update
    int64_t offset{ 0 };
    int64_t file_size{ 0 };
    const char* data{ nullptr };
    int32_t data_size{ 0 }; // at most update_chunk_size
};

// Walks one update's files chunk by chunk, in order. A file of zero bytes is one empty chunk.
class update_transfer {
public:
    update_transfer() = default;
    explicit update_transfer(std::shared_ptr<const std::vector<update_file>> files);

    bool finished() const;
    // The next chunk; call only while !finished().
    update_chunk next();

private:
    std::shared_ptr<const std::vector<update_file>> files;
    std::size_t file_index{ 0 };
    std::size_t offset{ 0 };
};

// Exactly "Brakmor", as the client tells its executable from its assets.
bool is_executable_name(const std::string& name);
