#pragma once

// Real clients in the game, several on one display: each running Brakmor is owned by an object that
// ends and reaps it on every way out of a test (a failed ASSERT included), is found by its process
// id, and is brought forward (raised and given the keyboard focus) before any input goes to it.
// Clicks are placed in that client's window coordinates.
//
// A window shows what was on the screen before until its client draws again (after it was beneath
// another, or simply from an older frame). So each client window gets a background of pure magenta,
// which the game never draws: a capture paints the window with it and counts once no magenta is left,
// and a click waits for frames drawn after the pointer arrived in the same way. Checks on captures
// are colour statistics of regions, never exact pixels.
// The characters and the database are prepared through the server's storage.

#include "client_process.hpp"

#include "game/item.hpp"
#include "no/surface.hpp"
#include "no/vector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace client_test {

struct rgb {
    int r{ 0 };
    int g{ 0 };
    int b{ 0 };
};

rgb pixel(const no::surface& image, int x, int y);
// The share of the region's pixels for which the rule holds.
double share(const no::surface& image, int x, int y, int width, int height, const std::function<bool(rgb)>& rule);
// The share of the region's pixels that differ from the same pixels of `before` by more than the
// tolerance in some channel.
double changed_share(const no::surface& before, const no::surface& after, no::vector4<int> region, int tolerance = 40);

// Whether the picture (1280 x 720) is of play: the side panel is drawn where it belongs.
bool shows_play(const no::surface& image);

// The game's camera as it is after the login (looking down at 30 degrees, not turned, not zoomed),
// following the player who stands on `standing`: where the ground of `tile` appears in the window,
// and the box (x, y, width, height) around a character standing on it.
no::vector2<int> tile_on_screen(no::vector2<int> standing, no::vector2<int> tile, float above_ground = 0.0f, no::vector2<int> window = { 1280, 720 });
no::vector4<int> character_box(no::vector2<int> standing, no::vector2<int> tile, no::vector2<int> window = { 1280, 720 });

// The screen layout of play at 1280 x 720 (interface zoom 2): the inventory's slots and the
// trading window's cells and buttons, in window pixels.
namespace game_screen {
no::vector2<int> inventory_slot(int x, int y);
no::vector2<int> trade_cell(int side, int index); // side 0 the partner's offer, 1 the own
constexpr no::vector2<int> accept_button{ 480, 566 };
constexpr no::vector2<int> cancel_button{ 808, 566 };
// Window pixels of a context menu's entry `row` for a menu opened by a right click at `at`.
no::vector2<int> menu_row(no::vector2<int> at, int row);
}

class running_client {
public:
    // Starts the folder's Brakmor; with a frame cap, so that two clients leave the machine some air.
    // With `capture_output` its standard output and error go to the folder's files.
    running_client(const client_folder& folder, const std::vector<std::string>& environment, const std::vector<std::string>& arguments = { "--frame-cap", "30" },
                   bool capture_output = false);
    // Kills and reaps the client if it still runs.
    ~running_client();
    running_client(const running_client&) = delete;
    running_client& operator=(const running_client&) = delete;

    pid_t pid() const { return child; }
    bool is_running();
    // Waits for the client to end by itself; the exit code, or -1 when it did not in time (it is
    // then killed).
    int await_exit(std::chrono::milliseconds timeout = 20s);
    std::string log() const { return folder.log(); }
    bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 15s) const { return wait_for_log_count(text, 1, timeout); }
    // Waits until the text appears `count` times in the log.
    bool wait_for_log_count(const std::string& text, int count, std::chrono::milliseconds timeout = 15s) const;

    // The client's mapped top-level window, waiting for it; 0 if none appeared.
    unsigned long window();
    // Raises the window above every other and gives it the keyboard focus; succeeds once the
    // display says both.
    testing::AssertionResult bring_forward();

    // Waits until the client drew a frame that began after this call (the window brought forward).
    bool await_frame();
    // Input, after bringing the window forward. Points are in window pixels.
    void move_pointer(no::vector2<int> at);
    void click(no::vector2<int> at, int button = 1);
    void key(const std::string& keys);
    void type(const std::string& text);

    // A login as a player types it: a click into the name field, the name, Tab, the password and
    // Return. The login screen moves the focus as Tab goes down, in the order of the key events, so
    // the password needs no wait.
    void enter_credentials(const std::string& name, const std::string& password);
    // From the login screen into the world by enter_credentials; succeeds when the log says the
    // player arrived.
    testing::AssertionResult log_in(const std::string& name, const std::string& password);
    // The instance id under which another player entered this client's world, or -1.
    int instance_of(const std::string& name) const;
    // Right click at the point; succeeds when a menu with an entry starting with `entry` opened,
    // and gives that entry's row.
    testing::AssertionResult open_menu(no::vector2<int> at, const std::string& entry, int& row);
    // Right click at the point and a left click on the entry that starts with `entry`.
    testing::AssertionResult choose(no::vector2<int> at, const std::string& entry);
    // The entries of the last menu the log names ("Menu: ..."), in order; empty before any.
    std::vector<std::string> menu_entries() const;

    // The window as the player sees it in play (shows_play), brought forward and drawn anew; a
    // failure when the client did not draw it in time.
    no::surface capture();
    // Writes the last capture as a PNG file (for a look at it later).
    void keep_capture(const std::string& path) const;

    // Asks the window to close as a window manager would; the exit code, or -1 (then killed).
    int close();

private:
    const client_folder& folder;
    pid_t child{ -1 };
    unsigned long id{ 0 };
    no::surface last_capture{ 2, 2, no::pixel_format::rgba };
};

// Adds the account and stores its character on the tile with these items in the inventory slots
// (in order; an empty item leaves its slot empty) and full life at level 10, as the server keeps a
// character that has played.
void add_player(const std::string& database, const std::string& name, const std::string& password, no::vector2<int> tile,
                const std::vector<item_instance>& inventory);
// The 16 inventory slots of the account's stored character; empty without one.
std::vector<item_instance> stored_inventory(const std::string& database, const std::string& name);
// The inventory slots of the account's character as a new login on the server at the port receives
// them (own_character); empty when the login or the join fails.
std::vector<item_instance> joined_inventory(int port, const std::string& name, const std::string& password);
// The tile the account's character is stored on; (-1, -1) without one.
no::vector2<int> stored_tile(const std::string& database, const std::string& name);
// How many of the item the slots hold, summed over the stacks.
int64_t count_of(const std::vector<item_instance>& slots, int32_t definition_id);

}
