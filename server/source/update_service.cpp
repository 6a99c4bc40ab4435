/*
 * Loads the client update from a folder into memory, decides which part of it a client needs, and
 * cuts the chosen list into chunks. Loading filters the files and builds two lists, the full one
 * and the one without executables, which share the same file contents. A transfer then walks one
 * list file by file, and its caller asks finished() before each next().
 */
#include "server/update_service.hpp"
#include "server/server_log.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}

bool is_executable_name(const std::string& name) {
    return name == "Brakmor";
}

// A missing folder gives an empty update and not an error. Both lists start with the manifest, and
// sorting by name makes their order independent of the order in which the file system lists the
// entries.
update_folder load_update_folder(const std::string& folder) {
    update_folder update;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        SERVER_LOG("update: folder " << folder << " does not exist; the update is empty");
        return update;
    }
    std::vector<update_file> manifest, executables, assets;
    auto iterator = std::filesystem::recursive_directory_iterator{ folder, error };
    // The calls in the body reuse error, but increment() sets it afresh, so the loop ends only on
    // a failure to list or at the end.
    for (; !error && iterator != std::filesystem::recursive_directory_iterator{}; iterator.increment(error)) {
        const auto& entry = *iterator;
        const std::string name{ std::filesystem::relative(entry.path(), folder, error).generic_string() };
        // Only what the client installs is offered: plain files that anyone may read, under plain
        // names. A link could lead out of the folder; a private file (a publisher's key put here by
        // mistake, 0600) or a hidden one is never meant for the players.
        if (entry.is_symlink(error)) {
            SERVER_LOG("update: skipping " << name << ": links are never followed");
            if (entry.is_directory(error)) {
                iterator.disable_recursion_pending();
            }
            continue;
        }
        if (!entry.is_regular_file(error)) {
            continue;
        }
        // The name is relative to the folder with forward slashes, so ".git/config" is caught by
        // its first character and "maps/.cache/a" by the "/." inside it.
        const bool hidden{ name.front() == '.' || name.find("/.") != std::string::npos };
        if (hidden || ends_with(name, ".secret") || ends_with(name, ".key")) {
            SERVER_LOG("update: skipping " << name << ": hidden and key files are never sent");
            continue;
        }
        if ((entry.status(error).permissions() & std::filesystem::perms::others_read) == std::filesystem::perms::none) {
            SERVER_LOG("update: skipping " << name << ": others may not read it, so it is not for the players");
            continue;
        }
        std::ifstream file{ entry.path(), std::ios::binary };
        if (!file) {
            SERVER_LOG("update: cannot read " << entry.path().string() << "; skipped");
            continue;
        }
        // The whole file is kept in memory behind a shared pointer; the copies made for the two
        // lists below add no second copy of the bytes.
        auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{});
        update_file loaded{ name, std::move(bytes) };
        if (name == update_manifest_name) {
            manifest.push_back(std::move(loaded));
        } else if (is_executable_name(name)) {
            executables.push_back(std::move(loaded));
        } else {
            assets.push_back(std::move(loaded));
        }
    }
    // A listing that broke off is only logged: the files gathered until then still make up the
    // update.
    if (error) {
        SERVER_LOG("update: cannot list " << folder << ": " << error.message());
    }
    const auto by_name = [](const update_file& a, const update_file& b) { return a.name < b.name; };
    std::sort(executables.begin(), executables.end(), by_name);
    std::sort(assets.begin(), assets.end(), by_name);
    if (manifest.empty() && !(executables.empty() && assets.empty())) {
        SERVER_LOG("update: the folder has no " << update_manifest_name << " (brakmor-sign manifest); clients will refuse its update");
    }
    update.full = manifest;
    update.full.insert(update.full.end(), executables.begin(), executables.end());
    update.full.insert(update.full.end(), assets.begin(), assets.end());
    update.assets_only = manifest;
    update.assets_only.insert(update.assets_only.end(), assets.begin(), assets.end());
    std::size_t total{ 0 };
    for (const auto& file : update.full) {
        total += file.bytes->size();
    }
    SERVER_LOG("update: " << update.full.size() << " files (" << total << " bytes) from " << folder << ", "
                          << assets.size() << " of them assets");
    return update;
}

// Any difference in version leads to the full update, also when the client's number is the higher
// one. Missing assets matter only when the versions are equal.
update_kind choose_update(int32_t newest_version, int32_t client_version, bool assets_missing) {
    if (client_version != newest_version) {
        return update_kind::full;
    }
    return assets_missing ? update_kind::assets_only : update_kind::none;
}

update_transfer::update_transfer(std::shared_ptr<const std::vector<update_file>> files) : files{ std::move(files) } {
}

// A null list counts as finished, which keeps callers that ask first from reaching the unchecked
// dereference in next().
bool update_transfer::finished() const {
    return !files || file_index >= files->size();
}

// Call only while finished() is false. The chunk's data points into the loaded file and is not
// copied, so it must not outlive the file list.
update_chunk update_transfer::next() {
    const update_file& file{ (*files)[file_index] };
    const std::size_t size{ file.bytes->size() };
    const std::size_t count{ std::min(update_chunk_size, size - offset) };
    update_chunk chunk;
    chunk.name = file.name;
    chunk.file_index = static_cast<int32_t>(file_index);
    chunk.file_count = static_cast<int32_t>(files->size());
    chunk.offset = static_cast<int64_t>(offset);
    chunk.file_size = static_cast<int64_t>(size);
    chunk.data = file.bytes->data() + offset;
    chunk.data_size = static_cast<int32_t>(count);
    offset += count;
    // An empty file still yields one chunk, with data_size 0, before the index moves on, so the
    // receiver hears of it. A file of exactly two chunk sizes yields two chunks and no empty
    // third.
    if (offset >= size) {
        file_index++;
        offset = 0;
    }
    return chunk;
}
