/*
 * Asks the server for the newest version and then either enters the lobby or downloads, installs
 * and restarts into an update. The phase in current runs checking, downloading, installing,
 * restarting; a failure moves it to failed, and retry() leads back to checking. Message handlers
 * feed the receiver and move the phase, while update() reads the receiver's outcome and carries
 * out the slow or final steps. The waiting flag holds from the version check until a failure or
 * the lobby, and late answers, chunks and disconnects are ignored without it. layout() and draw()
 * show the phase, headline and detail, and need the view, which exists only when the window has a
 * context.
 */
#include "client/updater.hpp"
#include "no/debug.hpp"
#include "client/client_options.hpp"
#include "client/lobby.hpp"
#include "no/network.hpp"
#include "no/signature.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <vector>

// [Sections]
//   Settings         publisher key, timeout
//   updater_state    version check, timeout, restart

// ---- Settings ---------------------------------------------------------------------------------

namespace {

// The publisher keys this client trusts: the public halves of keys made by the key ceremony
// (README, "Updates and the publisher's keys"). Their secret halves are kept offline, encrypted,
// never in this repository. A new key is added here when it is made; until clients carrying it are
// out, updates signed by it travel with a rotation statement signed by a key listed here.
constexpr const char* release_public_keys[]{
    "0c071150bea9d35f141c78a4e262161de136a1435eb80da321b12c1943fe1a2d",
};

}

// A non-empty setting replaces the built-in keys, it does not add to them. The result holds the
// keys as raw bytes, or is empty as soon as one entry cannot be read.
std::vector<std::string> publisher_public_keys() {
    const std::string setting{ no::setting_value(client_options::publisher_key, "") };
    std::vector<std::string> hex_keys;
    if (setting.empty()) {
        hex_keys.assign(std::begin(release_public_keys), std::end(release_public_keys));
    } else {
        // Splits at commas. The <= lets a trailing comma yield a last, empty entry: "a," gives "a"
        // and "", because start is 2 and equals the size. An empty entry is passed on to the
        // hexadecimal check like the others, not skipped.
        for (std::size_t start{ 0 }; start <= setting.size();) {
            const std::size_t comma{ std::min(setting.find(',', start), setting.size()) };
            hex_keys.push_back(setting.substr(start, comma - start));
            start = comma + 1;
        }
    }
    std::vector<std::string> keys;
    for (const auto& hex : hex_keys) {
        const auto key = no::bytes_from_hex(hex, no::signature_public_key_size);
        if (!key) {
            CRITICAL("The publisher key setting is not a list of " << no::signature_public_key_size * 2
                                                                   << "-digit hexadecimal keys; no update can be verified");
            // One bad entry discards the whole list, including keys already decoded, so a typing
            // error cannot leave a shorter list in use unnoticed.
            return {};
        }
        keys.push_back(*key);
    }
    return keys;
}

int64_t update_timeout_milliseconds() {
    const std::string value{ no::setting_value(client_options::update_timeout, "") };
    // atoll reads leading digits and gives 0 for text without any, so "abc", "0" and "-5" all end
    // at the default of 11000, while "250" gives 250.
    const long long milliseconds{ value.empty() ? 0 : std::atoll(value.c_str()) };
    return milliseconds > 0 ? milliseconds : 11000;
}

// ---- updater_state ----------------------------------------------------------------------------

namespace {

const no::vector4<float> text_colour{ 0.94f, 0.91f, 0.84f, 1.0f };
const no::vector4<float> quiet_colour{ 0.78f, 0.74f, 0.68f, 1.0f };
const no::vector4<float> error_colour{ 1.0f, 0.62f, 0.52f, 1.0f };
const no::vector4<float> title_colour{ 0.98f, 0.84f, 0.52f, 1.0f };
const no::vector4<float> shade_colour{ 0.0f, 0.0f, 0.0f, 0.55f };

// The text broken between words into lines no wider than max_width (a word wider than that keeps
// a line of its own, which fit() then cuts).
std::string wrapped(const no::font& font, const std::string& text, int max_width) {
    std::string lines;
    std::string line;
    std::size_t at{ 0 };
    while (at < text.size()) {
        const std::size_t end{ std::min(text.find(' ', at), text.size()) };
        const std::string word{ text.substr(at, end - at) };
        at = end + 1;
        // Two spaces in a row give an empty word. Skipping it collapses the run to the single
        // space added below.
        if (word.empty()) {
            continue;
        }
        const std::string longer{ line.empty() ? word : line + " " + word };
        // A word is measured together with the line it would join. The first word of a line is
        // taken whatever its width, which is what keeps an overlong word from producing an empty
        // line.
        if (!line.empty() && font.size(longer).width > max_width) {
            lines += line + "\n";
            line = word;
        } else {
            line = longer;
        }
    }
    return lines + line;
}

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
    : receiver{ publisher_public_keys(), no::platform::program_folder(), no::asset_path("") }, timeout_limit{ update_timeout_milliseconds() } {
    // update() decides when to install, by calling install() once "Installing..." has been drawn.
    // Each new receiver needs this call again, see retry().
    receiver.hold_installation();
    messages.on<to_client::newest_version>([this](const to_client::newest_version& newest) { newest_version_known(newest); });
    messages.on<to_client::update_file_chunk>([this](const to_client::update_file_chunk& chunk) { chunk_received(chunk); });
    disconnect_listener = no::socket_events(server_socket()).disconnect.listen([this](const int&) {
        // After a failure or the move to the lobby a lost connection is no longer this state's
        // concern, and the first failure's text stays on screen.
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
    // Without a context there is no view: update() then skips layout() and draw() returns at once,
    // but the update itself still runs.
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

// These listeners capture this, so they must be removed before the state's members go.
updater_state::~updater_state() {
    no::socket_events(server_socket()).disconnect.ignore(disconnect_listener);
    keyboard().press.ignore(key_listener);
    window().close.ignore(close_listener);
}

void updater_state::check_version() {
    std::error_code error;
    // The error_code overload does not throw. A folder that cannot be examined counts as missing,
    // which the server is told along with the version.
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

// Only records the failure and never stops the program itself, so it can be called from the
// constructor and from the disconnect listener. Clearing waiting makes later chunks, answers and
// timeouts do nothing until retry().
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
    // A fresh receiver drops everything gathered by the failed attempt, its failure outcome
    // included; otherwise update() would meet the old failure again as soon as waiting is set. The
    // key setting is read again too.
    receiver = update_receiver{ publisher_public_keys(), no::platform::program_folder(), no::asset_path("") };
    receiver.hold_installation();
    if (!reconnect_to_server()) {
        // The phase stays failed, so the player can press Retry as often as needed.
        fail(unreachable_server_text(), "Check that the server is running, then try again.");
        return;
    }
    check_version();
}

// Uses the headline and detail left by fail(), so it must run before anything overwrites them. The
// exit status of 1 lets whatever started the client see the failure.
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
        // A failure already shown, such as a lost connection, is not replaced by a restart.
        if (current != phase::failed) {
            current = phase::restarting;
            headline = "Restarting...";
            detail.clear();
        }
        break;
    case update_receiver::outcome::failed:
        // fail() clears waiting, so a receiver that goes on reporting its failure is handled once
        // and not at every update.
        if (waiting) {
            fail(receiver.failed_installing() ? "The update could not be installed" : "The update could not be verified", receiver.failure());
        }
        break;
    case update_receiver::outcome::waiting:
        if (waiting && receiver.ready_to_install()) {
            current = phase::installing;
            headline = "Installing...";
            // The limit applies to silence, not to the whole download, because each chunk restarts
            // the timer. Installing is exempt since no chunks are expected then.
            detail.clear();
        } else if (waiting && current != phase::installing && timeout.milliseconds() >= timeout_limit) {
            fail("The update was interrupted",
                 current == phase::checking ? "The server did not answer the version check." : "No part of the update arrived for a while.");
        }
        break;
    }
    // Comes after the switch, so a phase that has just moved on to installing keeps its own
    // headline.
    if (current == phase::downloading) {
        const int total{ receiver.files_announced() };
        // Counts the file in progress: with 3 of 10 done it says 4 of 10. The min keeps it at 10
        // of 10 once all are done.
        headline = "Downloading " + std::to_string(std::min(receiver.files_done() + 1, total)) + " of " + std::to_string(total) + " files";
        // The percentage is cut, not rounded, so a progress of 0.996 shows 99% and 100% is not
        // shown early.
        detail = byte_text(receiver.bytes_received()) + " of " + byte_text(receiver.bytes_announced()) + ", "
                 + std::to_string(static_cast<int>(receiver.progress() * 100.0)) + "%";
    }
    if (view) {
        layout();
    }
}

// Works in a fixed layout centred on x = 320, which the frame maps to the window. Labels get their
// text first, because the title and version are then placed by their measured size.
void updater_state::layout() {
    const int width{ window().width() };
    const int height{ window().height() };
    view->camera.width = static_cast<float>(width);
    view->camera.height = static_cast<float>(height);
    view->frame = frame_for_window(width, height);
    // rescale() stands on the left of || so that it runs at every call; the other way round, a
    // pending change would skip it. The flag is cleared only after all labels have seen it.
    fonts_changed = view->fonts.rescale(view->frame.scale) || fonts_changed;
    const bool failed{ current == phase::failed };
    show_text(view->title_label, view->fonts.title, "Brakmor", fonts_changed);
    show_text(view->status_label, view->fonts.text, headline, fonts_changed);
    // A long reason takes a second line between words, and is cut to the panel past that.
    const int detail_width{ static_cast<int>(view->frame.size(392.0f)) };
    show_text(view->detail_label, view->fonts.small,
              view->fonts.small.fit(wrapped(view->fonts.small, detail, detail_width), detail_width, static_cast<int>(view->frame.size(40.0f))),
              fonts_changed);
    show_text(view->version_label, view->fonts.small, client_version_text(), fonts_changed);
    show_text(view->retry_button.label, view->fonts.text, "Retry", fonts_changed);
    show_text(view->quit_button.label, view->fonts.text, "Quit", fonts_changed);
    fonts_changed = false;

    // A failure needs a taller panel: the buttons end at 222 + 30 = 252, and the panel then
    // reaches 118 + 150 = 268 instead of 242.
    view->panel = view->frame.box(104.0f, 118.0f, 432.0f, failed ? 150.0f : 124.0f);
    const no::vector2<float> title_corner{ view->frame.point(320.0f, 40.0f) };
    view->title_label.placement.position = { std::round(title_corner.x - view->title_label.placement.scale.x / 2.0f), title_corner.y };
    view->status_label.placement.position = view->frame.point(124.0f, 134.0f);
    view->bar = view->frame.box(124.0f, 170.0f, 392.0f, 16.0f);
    // On failure the bar is not drawn and the reason moves up into its place. With at most 40
    // units of height it ends by 206, above the buttons at 222.
    view->detail_label.placement.position = view->frame.point(124.0f, failed ? 166.0f : 196.0f);
    view->retry_button.placement = view->frame.box(184.0f, 222.0f, 120.0f, 30.0f);
    view->quit_button.placement = view->frame.box(336.0f, 222.0f, 120.0f, 30.0f);
    // The margins of 12 and 8 are window pixels and do not grow with the frame. Rounding puts the
    // text on whole pixels.
    view->version_label.placement.position = { std::round(static_cast<float>(width) - view->version_label.placement.scale.x - 12.0f),
                                         std::round(static_cast<float>(height) - view->version_label.placement.scale.y - 8.0f) };
    // Buttons that are not shown are not updated, so they do not react to the mouse during a
    // download.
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
    // The shadow is the panel's box moved by 4 and 6 pixels, drawn first so that the panel covers
    // all but its edge.
    view->art.fill({ view->panel.position.x + 4.0f, view->panel.position.y + 6.0f, view->panel.scale.x, view->panel.scale.y }, shade_colour);
    view->art.set_colour({ 1.0f, 1.0f, 1.0f, 1.0f });
    view->art.draw_sheet(view->panel, sheet_region::panel);
    view->art.draw_text(view->title_label, title_colour);
    view->art.draw_text(view->status_label, current == phase::failed ? error_colour : text_colour);
    view->art.draw_text(view->detail_label, quiet_colour);
    view->art.draw_text(view->version_label, quiet_colour);
    if (current == phase::failed) {
        // Both buttons are drawn from the sheet before either label, so it is bound once, after
        // the text above.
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
    // The border is at least one pixel even at small scales. A bar 784 pixels wide with an inset
    // of 2 has 780 to fill, so half the download gives 390.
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
    // Any difference counts, so a server with an older version also starts a download. The timer
    // now measures the wait for the first chunk.
    if (newest.version != client_version) {
        current = phase::downloading;
        timeout.start();
        return;
    }
    std::error_code error;
    const std::string old{ no::platform::program_folder() + old_executable_file_name };
    // Reached only when the versions match, so the old executable is no longer needed. Failing to
    // delete it is logged and does not hold up the player.
    if (std::filesystem::is_regular_file(old, error)) {
        MESSAGE("Removing old client " << old);
        std::filesystem::remove(old, error);
        if (error) {
            WARNING("Failed to remove " << old << ": " << error.message());
        }
    }
    if (std::filesystem::is_directory(no::asset_path(""), error)) {
        // Cleared before leaving, so that a disconnect or late chunk during the change is not
        // taken for a failed update.
        waiting = false;
        change_state<lobby_state>();
        return;
    }
    // The version is current but the assets folder is missing, so the files are awaited as for a
    // new version.
    current = phase::downloading;
    timeout.start();
}

// A chunk may arrive while the version check is still open and starts the download by itself. The
// receiver's verdict is not looked at here; update() reads it after the messages are handled.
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
