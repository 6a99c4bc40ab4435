#include "client/update_receiver.hpp"
#include "no/debug.hpp"
#include "no/signature.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

// [Sections]
//   Names and keys   name rule, signature check
//   update_receiver  placing chunks, writing files, installing the executable

// ---- Names and keys ---------------------------------------------------------------------------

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

bool verify_update_signature(const std::string& file, const std::string& signature, const std::string& public_key) {
    return no::verify_detached(file, signature, public_key);
}

// ---- update_receiver --------------------------------------------------------------------------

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

// Writes root/name (name already checked: plain relative elements) without following a link on the
// way: every folder below root is opened with O_NOFOLLOW, and so is the file, so a link planted in
// the asset folder cannot carry a write outside it.
bool write_file_beneath(const std::string& root, const std::string& name, const std::string& bytes, mode_t mode, std::string& error_text) {
    int folder{ ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (folder < 0 && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(root, error);
        folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) {
        error_text = std::strerror(errno);
        return false;
    }
    std::size_t start{ 0 };
    for (std::size_t slash{ name.find('/') }; slash != std::string::npos; slash = name.find('/', start)) {
        const std::string element{ name.substr(start, slash - start) };
        ::mkdirat(folder, element.c_str(), 0755);
        const int next{ ::openat(folder, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
        ::close(folder);
        if (next < 0) {
            error_text = element + ": " + (errno == ELOOP || errno == ENOTDIR ? "a link or not a folder" : std::strerror(errno));
            return false;
        }
        folder = next;
        start = slash + 1;
    }
    const int file{ ::openat(folder, name.substr(start).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode) };
    ::close(folder);
    if (file < 0) {
        error_text = errno == ELOOP ? "the file is a link" : std::strerror(errno);
        return false;
    }
    return write_and_sync(file, bytes, mode, error_text);
}

// A rename is durable once the folder that holds the names is on the disk.
void sync_folder(const std::string& folder) {
    const int handle{ ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

}

update_receiver::update_receiver(std::string public_key, std::string program_folder, std::string asset_root)
    : public_key{ std::move(public_key) }, program_folder{ std::move(program_folder) }, asset_root{ std::move(asset_root) } {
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
    auto [found, added] = downloads.try_emplace(name);
    download& file{ found->second };
    if (added) {
        file.size = chunk.file_size;
        announced_bytes += file.size;
        if (announced_bytes > max_update_bytes) {
            return fail("The update's files come to more than " + std::to_string(max_update_bytes) + " bytes; it is not written");
        }
        // The whole update must fit on the disk, so that it cannot fill it and fail half written.
        struct statvfs disk {};
        const std::string folder{ asset_root.empty() ? "." : asset_root };
        if (::statvfs(folder.c_str(), &disk) == 0 && announced_bytes > static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize)) {
            return fail("The update needs " + std::to_string(announced_bytes) + " bytes, more than the disk has free", true);
        }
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
    if (name == executable_file_name) {
        executable = std::move(bytes);
    } else if (name == update_signature_file_name) {
        signature = std::move(bytes);
    } else if (!write_asset(name, bytes)) {
        return current;
    }
    done++;
    if (done < total_files || installation_held) {
        return current;
    }
    return finish_update();
}

bool update_receiver::write_asset(const std::string& name, const std::string& bytes) {
    std::string error;
    if (!write_file_beneath(asset_root, name, bytes, 0644, error)) {
        fail("Failed to write " + asset_root + name + ": " + error, true);
        return false;
    }
    MESSAGE("Received " << asset_root << name << " (" << bytes.size() << " bytes)");
    return true;
}

update_receiver::outcome update_receiver::finish_update() {
    if (executable && !install_executable()) {
        return current;
    }
    current = outcome::complete;
    return current;
}

bool update_receiver::install_executable() {
    if (!signature) {
        fail(std::string{ "The new client has no " } + update_signature_file_name + "; it is not installed");
        return false;
    }
    if (!verify_update_signature(*executable, *signature, public_key)) {
        fail("The signature of the new client does not match the publisher key; it is not installed");
        return false;
    }
    // Written beside the running program under another name first, so that a failed write leaves
    // the running executable where it is.
    const std::string target{ program_folder + executable_file_name };
    const std::string incoming{ target + ".download" };
    const std::string old{ program_folder + old_executable_file_name };
    std::string error;
    std::error_code file_error;
    if (!write_whole_file(incoming, *executable, 0755, error)) {
        std::filesystem::remove(incoming, file_error);
        fail("Failed to write " + incoming + ": " + error, true);
        return false;
    }
    // The running program stays as the old one through a second name, and the new one replaces it
    // in one rename: at no moment is there no executable under the program's name.
    if (std::filesystem::exists(target, file_error)) {
        std::filesystem::remove(old, file_error);
        std::filesystem::create_hard_link(target, old, file_error);
        if (file_error) {
            std::filesystem::copy_file(target, old, std::filesystem::copy_options::overwrite_existing, file_error);
        }
        if (file_error) {
            std::filesystem::remove(incoming, file_error);
            fail("Failed to keep " + target + " as " + old + ": " + file_error.message(), true);
            return false;
        }
    }
    std::filesystem::rename(incoming, target, file_error);
    if (file_error) {
        const std::string cause{ file_error.message() };
        std::filesystem::remove(incoming, file_error);
        fail("Failed to install " + target + ": " + cause, true);
        return false;
    }
    sync_folder(program_folder);
    MESSAGE("Installed the new client " << target << " (" << executable->size() << " bytes, signature verified)");
    executable_installed = true;
    return true;
}

update_receiver::outcome update_receiver::fail(const std::string& reason, bool installing) {
    CRITICAL(reason);
    failure_reason = reason;
    failure_while_installing = installing;
    current = outcome::failed;
    downloads.clear();
    executable.reset();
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
