#include "client/update_receiver.hpp"
#include "no/debug.hpp"
#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

// [Sections]
//   Names            name rule
//   Files            writing beneath a folder without following links, moving into place
//   update_receiver  placing chunks, the manifest, staging, installing

// ---- Names ------------------------------------------------------------------------------------

bool is_acceptable_update_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '\\' || c == ':') {
            return false;
        }
    }
    std::size_t start{ 0 };
    while (start <= name.size()) {
        const std::size_t end{ std::min(name.find('/', start), name.size()) };
        const std::string element{ name.substr(start, end - start) };
        if (element.empty() || element == "." || element == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- Files ------------------------------------------------------------------------------------

namespace {

// Writes every byte to the open file, sets its mode and puts it on the disk before it is renamed
// into place or reported written; the file is closed in every case.
bool write_and_sync(int file, const std::string& bytes, mode_t mode, std::string& error_text) {
    std::size_t written{ 0 };
    while (written < bytes.size()) {
        const ssize_t result{ ::write(file, bytes.data() + written, bytes.size() - written) };
        if (result <= 0) {
            error_text = std::strerror(errno);
            ::close(file);
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fchmod(file, mode) != 0 || ::fsync(file) != 0 || ::close(file) != 0) {
        error_text = std::strerror(errno);
        return false;
    }
    return true;
}

// Creates or replaces the file with exactly these bytes and the given permissions.
bool write_whole_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode, std::string& error_text) {
    std::error_code error;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            error_text = error.message();
            return false;
        }
    }
    const int file{ ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode) };
    if (file < 0) {
        error_text = std::strerror(errno);
        return false;
    }
    return write_and_sync(file, bytes, mode, error_text);
}

// Opens the folder that holds root/name (name already checked: plain relative elements) without
// following a link on the way: every folder below root is opened with O_NOFOLLOW, so a link planted
// in the asset folder cannot carry a write outside it. With create, missing folders (root too) are
// made. Returns the folder's descriptor, or -1 with error_text set.
int open_parent_beneath(const std::string& root, const std::string& name, bool create, std::string& error_text) {
    int folder{ ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (folder < 0 && errno == ENOENT && create) {
        std::error_code error;
        std::filesystem::create_directories(root, error);
        folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) {
        error_text = std::strerror(errno);
        return -1;
    }
    std::size_t start{ 0 };
    for (std::size_t slash{ name.find('/') }; slash != std::string::npos; slash = name.find('/', start)) {
        const std::string element{ name.substr(start, slash - start) };
        if (create) {
            ::mkdirat(folder, element.c_str(), 0755);
        }
        const int next{ ::openat(folder, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
        ::close(folder);
        if (next < 0) {
            error_text = element + ": " + (errno == ELOOP || errno == ENOTDIR ? "a link or not a folder" : std::strerror(errno));
            return -1;
        }
        folder = next;
        start = slash + 1;
    }
    return folder;
}

std::string leaf_of(const std::string& name) {
    const std::size_t slash{ name.rfind('/') };
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Writes root/name as a new file, folders made on the way, links never followed.
bool write_file_beneath(const std::string& root, const std::string& name, const std::string& bytes, mode_t mode, std::string& error_text) {
    const int folder{ open_parent_beneath(root, name, true, error_text) };
    if (folder < 0) {
        return false;
    }
    const int file{ ::openat(folder, leaf_of(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode) };
    ::close(folder);
    if (file < 0) {
        error_text = errno == ELOOP ? "the file is a link" : std::strerror(errno);
        return false;
    }
    return write_and_sync(file, bytes, mode, error_text);
}

// Moves from/name over to/name in one rename (a link at the target is replaced, never followed);
// folders on the target's way are made and must not be links.
bool move_beneath(const std::string& from, const std::string& to, const std::string& name, std::string& error_text) {
    const int source{ open_parent_beneath(from, name, false, error_text) };
    if (source < 0) {
        return false;
    }
    const int target{ open_parent_beneath(to, name, true, error_text) };
    if (target < 0) {
        ::close(source);
        return false;
    }
    const std::string leaf{ leaf_of(name) };
    const bool moved{ ::renameat(source, leaf.c_str(), target, leaf.c_str()) == 0 };
    if (!moved) {
        error_text = std::strerror(errno);
    } else {
        ::fsync(target);
    }
    ::close(source);
    ::close(target);
    return moved;
}

// A rename is durable once the folder that holds the names is on the disk.
void sync_folder(const std::string& folder) {
    const int handle{ ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

// "assets/" -> "assets.staging/": beside the asset folder, so that moving a file into place is a
// rename on the same disk.
std::string staging_folder_for(const std::string& asset_root) {
    if (asset_root.empty() || asset_root == "/") {
        return "update.staging/";
    }
    return asset_root.substr(0, asset_root.size() - (asset_root.back() == '/' ? 1 : 0)) + ".staging/";
}

}

// ---- update_receiver --------------------------------------------------------------------------

update_receiver::update_receiver(std::vector<std::string> trusted_keys, std::string program_folder, std::string asset_root)
    : trusted_keys{ std::move(trusted_keys) }, program_folder{ std::move(program_folder) }, asset_root{ std::move(asset_root) },
      staging_root{ staging_folder_for(this->asset_root) } {
    // An update cut short (the program ended or was killed during it) left its staging folder, or
    // the new executable it was about to install.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(staging_root.substr(0, staging_root.size() - 1), error))
        || std::filesystem::exists(std::filesystem::symlink_status(this->program_folder + executable_file_name + ".download", error))) {
        MESSAGE("Removing what an unfinished update left in " << (this->program_folder.empty() ? "the working folder" : this->program_folder));
        remove_leftovers();
    }
}

update_receiver::outcome update_receiver::add_chunk(const to_client::update_file_chunk& chunk) {
    if (current != outcome::waiting) {
        return current;
    }
    const std::string& name{ chunk.file_name };
    if (!is_acceptable_update_name(name)) {
        return fail("The update file name \"" + name + "\" is not a plain relative path; nothing of it is written");
    }
    if (chunk.total_files < 1 || chunk.total_files > max_update_files || (total_files != 0 && chunk.total_files != total_files)) {
        return fail("The update announced " + std::to_string(chunk.total_files) + " files" + (total_files != 0 ? " after " + std::to_string(total_files) : std::string{}));
    }
    total_files = chunk.total_files;
    const auto size = static_cast<int64_t>(chunk.data.size());
    if (chunk.file_size < 0 || chunk.file_size > max_update_file_size || chunk.offset < 0 || chunk.offset > chunk.file_size
        || size > chunk.file_size - chunk.offset) {
        return fail("A chunk of \"" + name + "\" does not fit its file: offset " + std::to_string(chunk.offset) + ", " + std::to_string(size)
                    + " bytes, file size " + std::to_string(chunk.file_size));
    }
    if (completed.count(name) != 0) {
        WARNING("Ignored a chunk of \"" << name << "\", which is already complete");
        return current;
    }
    // Until the manifest has verified, its chunks are the only ones taken; after it, a file must be
    // one it lists, with the size it lists.
    if (!manifest_verified) {
        if (name != update_manifest_file_name) {
            return fail("The update sent \"" + name + "\" without a manifest before it; nothing is written");
        }
        if (chunk.file_size > max_update_manifest_size) {
            return fail("The update's manifest announces " + std::to_string(chunk.file_size) + " bytes, more than a manifest can be");
        }
    } else {
        const auto listed = expected_sizes.find(name);
        if (listed == expected_sizes.end()) {
            return fail("The update sent \"" + name + "\", which its manifest does not list; nothing of it is written");
        }
        if (listed->second != chunk.file_size) {
            return fail("The update sent \"" + name + "\" as " + std::to_string(chunk.file_size) + " bytes; its manifest says "
                        + std::to_string(listed->second));
        }
    }
    auto [found, added] = downloads.try_emplace(name);
    download& file{ found->second };
    if (added) {
        file.size = chunk.file_size;
        announced_bytes += file.size;
    } else if (file.size != chunk.file_size) {
        return fail("The chunks of \"" + name + "\" announce different sizes: " + std::to_string(file.size) + " and "
                    + std::to_string(chunk.file_size));
    }

    // Merge the chunk with every piece it overlaps or touches. A byte counts once however often it
    // arrives, so a repeated chunk can't complete a file early.
    if (size > 0) {
        int64_t start{ chunk.offset };
        int64_t end{ chunk.offset + size };
        auto piece = file.pieces.upper_bound(start);
        if (piece != file.pieces.begin()) {
            const auto previous = std::prev(piece);
            if (previous->first + static_cast<int64_t>(previous->second.size()) >= start) {
                piece = previous;
            }
        }
        auto first = piece;
        while (piece != file.pieces.end() && piece->first <= end) {
            start = std::min(start, piece->first);
            end = std::max(end, piece->first + static_cast<int64_t>(piece->second.size()));
            piece++;
        }
        // The piece the merge starts with grows in place, so chunks that arrive in order append at
        // amortised constant cost instead of copying the file so far each time.
        std::string merged;
        auto old = first;
        if (old != piece && old->first == start) {
            file.received -= static_cast<int64_t>(old->second.size());
            merged = std::move(old->second);
            old++;
        }
        merged.resize(static_cast<std::size_t>(end - start));
        for (; old != piece; old++) {
            std::copy(old->second.begin(), old->second.end(), merged.begin() + (old->first - start));
            file.received -= static_cast<int64_t>(old->second.size());
        }
        std::copy(chunk.data.begin(), chunk.data.end(), merged.begin() + (chunk.offset - start));
        file.pieces.erase(first, piece);
        file.pieces.emplace(start, std::move(merged));
        file.received += end - start;
    }
    if (file.received < file.size) {
        return current;
    }
    // Complete: one piece from 0 to the size, or nothing at all for an empty file.
    std::string bytes{ file.pieces.empty() ? std::string{} : std::move(file.pieces.begin()->second) };
    downloads.erase(found);
    return complete_file(name, std::move(bytes));
}

update_receiver::outcome update_receiver::complete_file(const std::string& name, std::string&& bytes) {
    completed.insert(name);
    completed_bytes += static_cast<int64_t>(bytes.size());
    if (!manifest_verified) {
        return accept_manifest(bytes);
    }
    if (no::content_hash(bytes) != expected_hashes[name]) {
        return fail("The bytes of \"" + name + "\" do not match its manifest's hash; nothing of it is written");
    }
    if (name == executable_file_name) {
        executable = std::move(bytes);
    } else if (!stage_asset(name, bytes)) {
        return current;
    }
    done++;
    if (done < total_files || installation_held) {
        return current;
    }
    return finish_update();
}

update_receiver::outcome update_receiver::accept_manifest(const std::string& bytes) {
    std::string error;
    const auto manifest = no::read_update_manifest(bytes, error);
    if (!manifest) {
        return fail("The update's manifest is damaged: " + error);
    }
    if (!no::manifest_is_trusted(*manifest, trusted_keys, error)) {
        return fail("The update's manifest is not the publisher's: " + error);
    }
    const bool has_executable{ std::any_of(manifest->files.begin(), manifest->files.end(),
                                           [](const no::manifest_file& file) { return file.name == executable_file_name; }) };
    const std::string versions{ " (version " + std::to_string(manifest->version) + "; this client is " + std::to_string(client_version) + ")" };
    if (manifest->version < client_version) {
        return fail("The update is for an older client than this one" + versions);
    }
    if (manifest->version > client_version && !has_executable) {
        return fail("The update for a newer client does not bring the new client" + versions);
    }
    // An update of this client's own version restores its assets; its executable is this one.
    const bool own_version{ manifest->version == client_version };
    int64_t total_bytes{ 0 };
    for (const auto& file : manifest->files) {
        if (!is_acceptable_update_name(file.name) || file.name == update_manifest_file_name) {
            return fail("The update's manifest lists \"" + file.name + "\", which is not a name a file of the update may have");
        }
        if (file.size > max_update_file_size) {
            return fail("The update's manifest lists \"" + file.name + "\" as " + std::to_string(file.size) + " bytes, more than a file of it can be");
        }
        if (own_version && file.name == executable_file_name) {
            continue;
        }
        if (!expected_sizes.emplace(file.name, file.size).second) {
            return fail("The update's manifest lists \"" + file.name + "\" twice");
        }
        expected_hashes[file.name] = file.hash;
        total_bytes += file.size;
        if (expected_sizes.size() > static_cast<std::size_t>(max_update_files) - 1 || total_bytes > max_update_bytes) {
            return fail("The update's manifest lists more than " + std::to_string(max_update_files - 1) + " files or "
                        + std::to_string(max_update_bytes) + " bytes; it is not written");
        }
    }
    if (static_cast<std::size_t>(total_files) != expected_sizes.size() + 1) {
        return fail("The update announces " + std::to_string(total_files) + " files, its manifest " + std::to_string(expected_sizes.size() + 1));
    }
    // The whole update must fit on the disk, so that it cannot fill it and fail half written.
    struct statvfs disk {};
    const std::string beside{ program_folder.empty() ? "." : program_folder };
    if (::statvfs(beside.c_str(), &disk) == 0 && total_bytes > static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize)) {
        return fail("The update needs " + std::to_string(total_bytes) + " bytes, more than the disk has free", true);
    }
    remove_leftovers();
    manifest_verified = true;
    MESSAGE("The update's manifest is the publisher's: version " << manifest->version << ", " << expected_sizes.size() << " files, "
                                                               << total_bytes << " bytes" << (manifest->rotation ? ", signed by a rotated key" : ""));
    done++;
    if (done < total_files || installation_held) {
        return current;
    }
    return finish_update();
}

bool update_receiver::stage_asset(const std::string& name, const std::string& bytes) {
    std::string error;
    if (!write_file_beneath(staging_root, name, bytes, 0644, error)) {
        fail("Failed to write " + staging_root + name + ": " + error, true);
        return false;
    }
    staged.push_back(name);
    return true;
}

// The whole update is there and verified: the executable is written beside the running one, the
// staged assets are moved into the asset folder, and the new executable takes the program's name
// last, so that an update cut short here runs the old client, which asks for the update again.
update_receiver::outcome update_receiver::finish_update() {
    if (executable && !write_executable()) {
        return current;
    }
    if (!move_assets_into_place()) {
        return current;
    }
    if (executable && !install_executable()) {
        return current;
    }
    remove_leftovers();
    current = outcome::complete;
    return current;
}

bool update_receiver::move_assets_into_place() {
    for (const auto& name : staged) {
        std::string error;
        if (!move_beneath(staging_root, asset_root, name, error)) {
            fail("Failed to move " + name + " into " + (asset_root.empty() ? std::string{ "the working folder" } : asset_root) + ": " + error, true);
            return false;
        }
        MESSAGE("Installed " << asset_root << name);
    }
    sync_folder(asset_root);
    return true;
}

bool update_receiver::write_executable() {
    const std::string incoming{ program_folder + executable_file_name + ".download" };
    std::string error;
    if (!write_whole_file(incoming, *executable, 0755, error)) {
        fail("Failed to write " + incoming + ": " + error, true);
        return false;
    }
    return true;
}

bool update_receiver::install_executable() {
    // The running program stays as the old one through a second name, and the new one (written
    // beside it) replaces it in one rename: at no moment is there no executable under the
    // program's name.
    const std::string target{ program_folder + executable_file_name };
    const std::string incoming{ target + ".download" };
    const std::string old{ program_folder + old_executable_file_name };
    std::error_code file_error;
    if (std::filesystem::exists(target, file_error)) {
        std::filesystem::remove(old, file_error);
        std::filesystem::create_hard_link(target, old, file_error);
        if (file_error) {
            std::filesystem::copy_file(target, old, std::filesystem::copy_options::overwrite_existing, file_error);
        }
        if (file_error) {
            fail("Failed to keep " + target + " as " + old + ": " + file_error.message(), true);
            return false;
        }
    }
    std::filesystem::rename(incoming, target, file_error);
    if (file_error) {
        fail("Failed to install " + target + ": " + file_error.message(), true);
        return false;
    }
    sync_folder(program_folder);
    MESSAGE("Installed the new client " << target << " (" << executable->size() << " bytes, as its manifest lists it)");
    executable_installed = true;
    return true;
}

// The staging folder and a half-written executable: what an update leaves when it ends early.
void update_receiver::remove_leftovers() {
    std::error_code error;
    std::filesystem::remove_all(staging_root.substr(0, staging_root.size() - 1), error);
    if (error) {
        WARNING("Failed to remove " << staging_root << ": " << error.message());
    }
    std::filesystem::remove(program_folder + executable_file_name + ".download", error);
    staged.clear();
}

update_receiver::outcome update_receiver::fail(const std::string& reason, bool installing) {
    CRITICAL(reason);
    failure_reason = reason;
    failure_while_installing = installing;
    current = outcome::failed;
    downloads.clear();
    executable.reset();
    remove_leftovers();
    return current;
}

update_receiver::outcome update_receiver::state() const {
    return current;
}

const std::string& update_receiver::failure() const {
    return failure_reason;
}

int update_receiver::files_done() const {
    return done;
}

bool update_receiver::failed_installing() const {
    return failure_while_installing;
}

int update_receiver::files_announced() const {
    return total_files;
}

int64_t update_receiver::bytes_received() const {
    int64_t bytes{ completed_bytes };
    for (const auto& [name, file] : downloads) {
        bytes += file.received;
    }
    return bytes;
}

int64_t update_receiver::bytes_announced() const {
    return announced_bytes;
}

double update_receiver::progress() const {
    if (total_files <= 0) {
        return 0.0;
    }
    double files{ static_cast<double>(done) };
    for (const auto& [name, file] : downloads) {
        if (file.size > 0) {
            files += static_cast<double>(file.received) / static_cast<double>(file.size);
        }
    }
    return std::min(1.0, files / static_cast<double>(total_files));
}

void update_receiver::hold_installation() {
    installation_held = true;
}

bool update_receiver::ready_to_install() const {
    return current == outcome::waiting && total_files > 0 && done >= total_files;
}

update_receiver::outcome update_receiver::install() {
    return ready_to_install() ? finish_update() : current;
}

bool update_receiver::installed_executable() const {
    return executable_installed;
}
