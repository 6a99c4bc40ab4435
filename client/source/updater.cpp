#include "client/updater.hpp"
#include "no/debug.hpp"
#include "client/client_options.hpp"
#include "client/lobby.hpp"
#include "no/network.hpp"
#include "no/signature.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// [Sections]
//   Settings         publisher key, timeout
//   Names and keys   name rule, signature check
//   update_receiver  placing chunks, writing files, installing the executable
//   updater_state    version check, timeout, restart

// ---- Settings ---------------------------------------------------------------------------------

namespace {

// The public half of the project's release key (brakmor-sign keygen). The secret half is kept by
// the publisher, never in this repository.
constexpr const char* release_public_key{ "0c071150bea9d35f141c78a4e262161de136a1435eb80da321b12c1943fe1a2d" };

}

std::string publisher_public_key() {
    const std::string hex{ no::setting_value(client_options::publisher_key, release_public_key) };
    const auto key = no::bytes_from_hex(hex, no::signature_public_key_size);
    if (!key) {
        CRITICAL("The publisher key setting is not " << no::signature_public_key_size * 2 << " hexadecimal digits; no new client can be installed");
        return {};
    }
    return *key;
}

int64_t update_timeout_milliseconds() {
    const std::string value{ no::setting_value(client_options::update_timeout, "") };
    const long long milliseconds{ value.empty() ? 0 : std::atoll(value.c_str()) };
    return milliseconds > 0 ? milliseconds : 11000;
}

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

// ---- updater_state ----------------------------------------------------------------------------

namespace {

const no::vector4<float> text_colour{ 0.94f, 0.91f, 0.84f, 1.0f };
const no::vector4<float> quiet_colour{ 0.78f, 0.74f, 0.68f, 1.0f };
const no::vector4<float> error_colour{ 1.0f, 0.62f, 0.52f, 1.0f };
const no::vector4<float> title_colour{ 0.98f, 0.84f, 0.52f, 1.0f };
const no::vector4<float> shade_colour{ 0.0f, 0.0f, 0.0f, 0.55f };

// "512 B", "14.2 KB", "3.4 MB".
std::string byte_text(int64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return text;
}

void style_button(no::button& button, start_screen_art& art) {
    const no::vector4<float> coords{ start_screen_art::sheet_coords(sheet_region::button_strip) };
    button.set_tex_coords(coords.x, coords.y, coords.z, coords.w);
    button.color_uniform = art.colour;
    button.label_color = { 0.96f, 0.92f, 0.82f };
    button.label_hover_color = { 1.0f, 1.0f, 1.0f };
}

}

updater_state::updater_state()
    : receiver{ publisher_public_key(), no::platform::program_folder(), no::asset_path("") }, timeout_limit{ update_timeout_milliseconds() } {
    receiver.hold_installation();
    messages.on<to_client::newest_version>([this](const to_client::newest_version& newest) { newest_version_known(newest); });
    messages.on<to_client::update_file_chunk>([this](const to_client::update_file_chunk& chunk) { chunk_received(chunk); });
    disconnect_listener = no::socket_events(server_socket()).disconnect.listen([this](const int&) {
        if (waiting) {
            fail("Connection lost", "The server closed the connection during the update.");
        }
    });
    key_listener = keyboard().press.listen([this](const no::key& key) {
        if (current != phase::failed) {
            return;
        }
        if (key == no::key::enter) {
            retry();
        } else if (key == no::key::escape) {
            quit();
        }
    });
    // A window closed (or destroyed from outside) is not drawn again before the state ends.
    close_listener = window().close.listen([this] { closing = true; });
    window().set_clear_color({ 0.1f, 0.1f, 0.1f });
    if (window().has_context()) {
        view = std::make_unique<screen>(*this);
        style_button(view->retry_button, view->art);
        style_button(view->quit_button, view->art);
        view->retry_button.click.listen([this] {
            if (current == phase::failed) {
                retry();
            }
        });
        view->quit_button.click.listen([this] {
            if (current == phase::failed) {
                quit();
            }
        });
    }
    if (no::is_socket_connected(server_socket())) {
        check_version();
    } else {
        fail(unreachable_server_text(), "Check that the server is running, then try again.");
    }
}

updater_state::~updater_state() {
    no::socket_events(server_socket()).disconnect.ignore(disconnect_listener);
    keyboard().press.ignore(key_listener);
    window().close.ignore(close_listener);
}

void updater_state::check_version() {
    std::error_code error;
    const bool assets_missing{ !std::filesystem::is_directory(no::asset_path(""), error) };
    to_server::version_check check;
    check.version = client_version;
    check.assets_missing = assets_missing;
    no::queue_send(server_socket(), make_packet(check));
    current = phase::checking;
    waiting = true;
    headline = "Checking for updates...";
    detail.clear();
    timeout.start();
}

void updater_state::fail(const std::string& new_headline, const std::string& new_detail) {
    waiting = false;
    current = phase::failed;
    headline = new_headline;
    detail = new_detail;
    CRITICAL("Failed to update. " << headline << (detail.empty() ? "" : ": " + detail));
    // Without a window nobody can choose Retry or Quit: the program ends as if Quit was chosen
    // (at the next update, never from the constructor).
    quit_at_once = !window().has_context();
}

void updater_state::retry() {
    MESSAGE("Retrying the update");
    receiver = update_receiver{ publisher_public_key(), no::platform::program_folder(), no::asset_path("") };
    receiver.hold_installation();
    if (!reconnect_to_server()) {
        fail(unreachable_server_text(), "Check that the server is running, then try again.");
        return;
    }
    check_version();
}

void updater_state::quit() {
    const std::string reason{ headline + (detail.empty() ? "" : ": " + detail) };
    CRITICAL("The update failed and the player quit: " << reason);
    std::fprintf(stderr, "Brakmor: the update failed: %s\n", reason.c_str());
    set_client_exit_status(1);
    stop();
}

void updater_state::update() {
    receive_messages();
    // A closed window is left alone: nothing is laid out or rendered for it any more.
    if (closing) {
        return;
    }
    if (quit_at_once) {
        quit_at_once = false;
        quit();
        return;
    }
    // Installing, restarting and stopping happen here, outside the socket's listeners, which run
    // with the socket's lock held. Each phase is drawn once before the step that carries it out.
    if (current == phase::restarting) {
        MESSAGE("The update is complete (" << receiver.files_done() << " files); restarting");
        no::platform::relaunch();
    }
    if (current == phase::installing) {
        receiver.install();
    }
    switch (receiver.state()) {
    case update_receiver::outcome::complete:
        if (current != phase::failed) {
            current = phase::restarting;
            headline = "Restarting...";
            detail.clear();
        }
        break;
    case update_receiver::outcome::failed:
        if (waiting) {
            fail(receiver.failed_installing() ? "The update could not be installed" : "The update could not be verified", receiver.failure());
        }
        break;
    case update_receiver::outcome::waiting:
        if (waiting && receiver.ready_to_install()) {
            current = phase::installing;
            headline = "Installing...";
            detail.clear();
        } else if (waiting && current != phase::installing && timeout.milliseconds() >= timeout_limit) {
            fail("The update was interrupted",
                 current == phase::checking ? "The server did not answer the version check." : "No part of the update arrived for a while.");
        }
        break;
    }
    if (current == phase::downloading) {
        const int total{ receiver.files_announced() };
        headline = "Downloading " + std::to_string(std::min(receiver.files_done() + 1, total)) + " of " + std::to_string(total) + " files";
        detail = byte_text(receiver.bytes_received()) + " of " + byte_text(receiver.bytes_announced()) + ", "
                 + std::to_string(static_cast<int>(receiver.progress() * 100.0)) + "%";
    }
    if (view) {
        layout();
    }
}

void updater_state::layout() {
    const int width{ window().width() };
    const int height{ window().height() };
    view->camera.width = static_cast<float>(width);
    view->camera.height = static_cast<float>(height);
    view->frame = frame_for_window(width, height);
    fonts_changed = view->fonts.rescale(view->frame.scale) || fonts_changed;
    const bool failed{ current == phase::failed };
    show_text(view->title_label, view->fonts.title, "Brakmor", fonts_changed);
    show_text(view->status_label, view->fonts.text, headline, fonts_changed);
    // A long reason is cut to the panel's width rather than running past it.
    const int detail_width{ static_cast<int>(view->frame.size(392.0f)) };
    show_text(view->detail_label, view->fonts.small, view->fonts.small.fit(detail, detail_width, static_cast<int>(view->frame.size(40.0f))), fonts_changed);
    show_text(view->version_label, view->fonts.small, client_version_text(), fonts_changed);
    show_text(view->retry_button.label, view->fonts.text, "Retry", fonts_changed);
    show_text(view->quit_button.label, view->fonts.text, "Quit", fonts_changed);
    fonts_changed = false;

    view->panel = view->frame.box(104.0f, 118.0f, 432.0f, failed ? 150.0f : 124.0f);
    const no::vector2<float> title_corner{ view->frame.point(320.0f, 40.0f) };
    view->title_label.placement.position = { std::round(title_corner.x - view->title_label.placement.scale.x / 2.0f), title_corner.y };
    view->status_label.placement.position = view->frame.point(124.0f, 134.0f);
    view->bar = view->frame.box(124.0f, 170.0f, 392.0f, 16.0f);
    view->detail_label.placement.position = view->frame.point(124.0f, failed ? 166.0f : 196.0f);
    view->retry_button.placement = view->frame.box(184.0f, 222.0f, 120.0f, 30.0f);
    view->quit_button.placement = view->frame.box(336.0f, 222.0f, 120.0f, 30.0f);
    view->version_label.placement.position = { std::round(static_cast<float>(width) - view->version_label.placement.scale.x - 12.0f),
                                         std::round(static_cast<float>(height) - view->version_label.placement.scale.y - 8.0f) };
    if (failed) {
        view->retry_button.update();
        view->quit_button.update();
    }
}

void updater_state::draw() {
    if (closing || !view) {
        return;
    }
    const auto width = static_cast<float>(window().width());
    const auto height = static_cast<float>(window().height());
    view->art.begin(view->camera);
    view->art.draw_backdrop(width, height);
    view->art.fill({ view->panel.position.x + 4.0f, view->panel.position.y + 6.0f, view->panel.scale.x, view->panel.scale.y }, shade_colour);
    view->art.set_colour({ 1.0f, 1.0f, 1.0f, 1.0f });
    view->art.draw_sheet(view->panel, sheet_region::panel);
    view->art.draw_text(view->title_label, title_colour);
    view->art.draw_text(view->status_label, current == phase::failed ? error_colour : text_colour);
    view->art.draw_text(view->detail_label, quiet_colour);
    view->art.draw_text(view->version_label, quiet_colour);
    if (current == phase::failed) {
        view->art.bind_sheet();
        view->retry_button.draw();
        view->quit_button.draw();
        view->retry_button.draw_label();
        view->quit_button.draw_label();
        return;
    }
    // The bar: its frame, then the received share (full while installing and restarting).
    view->art.set_colour({ 1.0f, 1.0f, 1.0f, 1.0f });
    view->art.draw_sheet(view->bar, sheet_region::bar_background);
    double share{ 0.0 };
    if (current == phase::downloading) {
        share = receiver.progress();
    } else if (current == phase::installing || current == phase::restarting) {
        share = 1.0;
    }
    const float inset{ std::max(1.0f, std::round(view->frame.scale)) };
    const float fill_width{ std::round((view->bar.scale.x - 2.0f * inset) * static_cast<float>(share)) };
    if (fill_width > 0.0f) {
        view->art.draw_sheet({ view->bar.position.x + inset, view->bar.position.y + inset, fill_width, view->bar.scale.y - 2.0f * inset }, sheet_region::bar_fill);
    }
}

void updater_state::newest_version_known(const to_client::newest_version& newest) {
    if (!waiting) {
        return;
    }
    INFO("Current version: " << client_version << ". Newest version: " << newest.version);
    if (newest.version != client_version) {
        current = phase::downloading;
        timeout.start();
        return;
    }
    std::error_code error;
    const std::string old{ no::platform::program_folder() + old_executable_file_name };
    if (std::filesystem::is_regular_file(old, error)) {
        MESSAGE("Removing old client " << old);
        std::filesystem::remove(old, error);
        if (error) {
            WARNING("Failed to remove " << old << ": " << error.message());
        }
    }
    if (std::filesystem::is_directory(no::asset_path(""), error)) {
        waiting = false;
        change_state<lobby_state>();
        return;
    }
    current = phase::downloading;
    timeout.start();
}

void updater_state::chunk_received(const to_client::update_file_chunk& chunk) {
    if (!waiting) {
        return;
    }
    timeout.start();
    if (current == phase::checking) {
        current = phase::downloading;
    }
    receiver.add_chunk(chunk);
}
