#include "game_clients.hpp"

#include "game/character.hpp"
#include "game/gamevar.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "no/camera.hpp"
#include "no/io_stream.hpp"
#include "no/png.hpp"
#include "server/storage.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

namespace client_test {

namespace {

struct display_closer {
    void operator()(Display* display) const {
        XCloseDisplay(display);
    }
};
using display_connection = std::unique_ptr<Display, display_closer>;

// A window that goes away while it is asked about (a client that ended) is no reason to end the
// test program, which Xlib's default handler would do.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

display_connection open_display() {
    XSetErrorHandler(ignore_errors);
    return display_connection{ XOpenDisplay(nullptr) };
}

bool is_viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

long window_pid(Display* display, Window window) {
    const Atom pid_atom{ XInternAtom(display, "_NET_WM_PID", True) };
    if (pid_atom == None) {
        return -1;
    }
    Atom type{ None };
    int format{ 0 };
    unsigned long count{ 0 };
    unsigned long left{ 0 };
    unsigned char* data{ nullptr };
    long pid{ -1 };
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1) {
            pid = *reinterpret_cast<long*>(data);
        }
        XFree(data);
    }
    return pid;
}

// The root's children from bottom to top of the stacking order.
std::vector<Window> stacked_windows(Display* display) {
    Window root_return{ 0 };
    Window parent{ 0 };
    Window* children{ nullptr };
    unsigned int count{ 0 };
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

no::vector2<int> window_origin(unsigned long window) {
    const display_connection display{ open_display() };
    if (!display) {
        return {};
    }
    int x{ 0 };
    int y{ 0 };
    Window child{ 0 };
    XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child);
    return { x, y };
}

// Moves the pointer to the window position (screen coordinates through the window's origin).
void move_pointer_into(unsigned long window, no::vector2<int> at) {
    const no::vector2<int> on_screen{ window_origin(window) + at };
    move_pointer_to(on_screen.x, on_screen.y);
}

int occurrences(const std::string& text, const std::string& needle) {
    int count{ 0 };
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        count++;
    }
    return count;
}

// The entries of the last menu the log names, in order.
std::vector<std::string> last_menu(const std::string& log) {
    const std::string prefix{ "Menu: " };
    const auto at = log.rfind(prefix);
    if (at == std::string::npos) {
        return {};
    }
    const auto end = log.find("</td>", at);
    const std::string texts{ log.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size()) };
    std::vector<std::string> entries;
    std::size_t from{ 0 };
    while (true) {
        const auto bar = texts.find(" | ", from);
        entries.push_back(texts.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) {
            break;
        }
        from = bar + 3;
    }
    return entries;
}

// The generated world "main" around a tile, for the ground heights the camera follows.
float ground_height(no::vector2<int> tile) {
    static const std::unique_ptr<game_world> world{ [] {
        auto loaded = std::make_unique<game_world>();
        loaded->name = "main";
        loaded->grid.load_window(0, 0);
        return loaded;
    }() };
    world->grid.shift_to(tile.x, tile.y);
    return world->grid.ground_height(tile.x, tile.y);
}

// The window background painted where a client window comes into view (24-bit true colour).
constexpr uint32_t magenta{ 0xFF00FF };

// The root window's pixels in the rectangle (x, y, width, height), as an RGBA surface.
no::surface grab(Display* display, no::vector4<int> area) {
    no::surface image{ area.z, area.w, no::pixel_format::rgba };
    XImage* pixels{ XGetImage(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.z), static_cast<unsigned>(area.w),
                              AllPlanes, ZPixmap) };
    if (!pixels) {
        return image;
    }
    uint32_t* out{ image.data() };
    const bool words{ pixels->bits_per_pixel == 32 && pixels->byte_order == LSBFirst };
    for (int y{ 0 }; y < area.w; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels->data + static_cast<std::ptrdiff_t>(y) * pixels->bytes_per_line);
        for (int x{ 0 }; x < area.z; x++) {
            const unsigned long value{ words ? row[x] : XGetPixel(pixels, x, y) };
            // Red, green and blue of the server's 0xRRGGBB become the surface's bytes R, G, B, A.
            out[y * area.z + x] = static_cast<uint32_t>(((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16)) | 0xFF000000u;
        }
    }
    XDestroyImage(pixels);
    return image;
}

// Checks the condition every `period` until it holds or the timeout passes: for conditions that
// read the display, which a tighter loop would keep too busy to show the clients' frames.
template<typename Condition>
bool poll_until(Condition condition, std::chrono::milliseconds timeout, std::chrono::milliseconds period = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(period);
    }
    return true;
}

// Paints the window's magenta background over a corner, which only a frame shown after this call
// covers, and waits for one. The paint comes with an exposure, as when another window leaves: a
// screen that draws only when something changed draws again for it.
bool await_shown_frame(Display* display, Window window, no::vector2<int> origin) {
    XSetWindowBackground(display, window, magenta);
    XClearArea(display, window, 0, 0, 8, 8, True);
    XSync(display, False);
    return poll_until(
        [&] {
            const no::surface corner{ grab(display, { origin.x, origin.y, 8, 8 }) };
            const uint32_t* pixels{ corner.data() };
            return std::none_of(pixels, pixels + 64, [](uint32_t value) { return (value & 0xFFFFFF) == magenta; });
        },
        10s, 10ms);
}

}

bool shows_play(const no::surface& image) {
    // Inside the inventory's grid, below its last row of slots: the panel's dark brown.
    return image.width() >= 1280 && image.height() >= 720 &&
           share(image, 1140, 640, 60, 40, [](rgb c) { return std::abs(c.r - 62) < 10 && std::abs(c.g - 53) < 10 && std::abs(c.b - 41) < 10; }) > 0.9;
}

rgb pixel(const no::surface& image, int x, int y) {
    const uint32_t value{ image.data()[y * image.width() + x] };
    return { static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff), static_cast<int>((value >> 16) & 0xff) };
}

double share(const no::surface& image, int x, int y, int width, int height, const std::function<bool(rgb)>& rule) {
    x = std::clamp(x, 0, image.width());
    y = std::clamp(y, 0, image.height());
    width = std::clamp(width, 0, image.width() - x);
    height = std::clamp(height, 0, image.height() - y);
    if (width == 0 || height == 0) {
        return 0.0;
    }
    int matching{ 0 };
    for (int row{ y }; row < y + height; row++) {
        for (int column{ x }; column < x + width; column++) {
            matching += rule(pixel(image, column, row)) ? 1 : 0;
        }
    }
    return static_cast<double>(matching) / (width * height);
}

double changed_share(const no::surface& before, const no::surface& after, no::vector4<int> region, int tolerance) {
    if (before.width() != after.width() || before.height() != after.height()) {
        return std::numeric_limits<double>::quiet_NaN(); // no comparison holds
    }
    const int left{ std::clamp(region.x, 0, after.width()) };
    const int top{ std::clamp(region.y, 0, after.height()) };
    const int right{ std::clamp(region.x + region.z, left, after.width()) };
    const int bottom{ std::clamp(region.y + region.w, top, after.height()) };
    if (right == left || bottom == top) {
        return 0.0;
    }
    int changed{ 0 };
    for (int y{ top }; y < bottom; y++) {
        for (int x{ left }; x < right; x++) {
            const rgb was{ pixel(before, x, y) };
            const rgb seen{ pixel(after, x, y) };
            changed += std::abs(seen.r - was.r) > tolerance || std::abs(seen.g - was.g) > tolerance || std::abs(seen.b - was.b) > tolerance ? 1 : 0;
        }
    }
    return static_cast<double>(changed) / ((right - left) * (bottom - top));
}

no::vector2<int> tile_on_screen(no::vector2<int> standing, no::vector2<int> tile, float above_ground, no::vector2<int> window) {
    no::perspective_camera camera;
    camera.width = static_cast<float>(window.x);
    camera.height = static_cast<float>(window.y);
    camera.transform.rotation.x = 30.0f;
    // The game's follow: half a unit above the player's ground, and the follow offset of one more.
    no::vector3<float> focus{ tile_center(standing) };
    focus.y = ground_height(standing) + 1.5f;
    camera.transform.position = focus;
    camera.update();
    no::vector3<float> point{ tile_center(tile) };
    point.y = ground_height(tile) + above_ground;
    const no::vector2<float> screen{ camera.world_to_screen(point) };
    return { static_cast<int>(std::lround(screen.x)), static_cast<int>(std::lround(screen.y)) };
}

no::vector4<int> character_box(no::vector2<int> standing, no::vector2<int> tile, no::vector2<int> window) {
    const no::vector2<int> feet{ tile_on_screen(standing, tile, 0.0f, window) };
    const no::vector2<int> head{ tile_on_screen(standing, tile, 1.8f, window) };
    const int height{ std::max(feet.y - head.y, 16) };
    const int width{ std::max(height / 2, 16) };
    return { feet.x - width / 2, head.y, width, height };
}

namespace game_screen {

// The interface is 640 x 360 units at zoom 2: the side panel's contents start at (471, 140), its
// slots 34 units apart; the trading window is centred at (141, 56), the partner's grid 32 units in,
// the own grid 155 units further.
no::vector2<int> inventory_slot(int x, int y) {
    return { 2 * (471 + 4 + 34 * x + 16), 2 * (140 + 6 + 34 * y + 16) };
}

no::vector2<int> trade_cell(int side, int index) {
    const int grid_x{ side == 0 ? 141 + 32 : 141 + 32 + 155 };
    return { 2 * (grid_x + 1 + 34 * (index % 4) + 16), 2 * (56 + 10 + 1 + 34 * (index / 4) + 16) };
}

no::vector2<int> menu_row(no::vector2<int> at, int row) {
    // A menu that would reach into the 40-pixel right margin moves left; 1232 lies in its rows then.
    return { std::min(at.x + 16, 1232), at.y + 7 + 16 * row + 8 };
}

}

running_client::running_client(const client_folder& folder, const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
                               bool capture_output)
    : folder{ folder }, child{ folder.start(environment, capture_output, arguments) } {}

running_client::~running_client() {
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

bool running_client::is_running() {
    return child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0;
}

int running_client::await_exit(std::chrono::milliseconds timeout) {
    if (child <= 0) {
        return -1;
    }
    const int status{ wait_for_exit(child, timeout) };
    child = -1;
    return status;
}

bool running_client::wait_for_log_count(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    return poll_until([&] { return occurrences(log(), text) >= count; }, timeout, 20ms);
}

unsigned long running_client::window() {
    if (id != 0) {
        return id;
    }
    const display_connection display{ open_display() };
    if (!display) {
        return 0;
    }
    test::wait_until(
        [&] {
            for (const Window candidate : stacked_windows(display.get())) {
                if (window_pid(display.get(), candidate) == child && is_viewable(display.get(), candidate)) {
                    id = candidate;
                    return true;
                }
            }
            return false;
        },
        15s);
    return id;
}

testing::AssertionResult running_client::bring_forward() {
    const unsigned long own{ window() };
    if (own == 0) {
        return testing::AssertionFailure() << "no window of process " << child;
    }
    const display_connection display{ open_display() };
    if (!display) {
        return testing::AssertionFailure() << "no display";
    }
    Window had_focus{ 0 };
    int had_revert{ 0 };
    XGetInputFocus(display.get(), &had_focus, &had_revert);
    const int focus_lines{ occurrences(log(), "The window has the keyboard focus") };
    XSetWindowBackground(display.get(), own, magenta);
    XMapRaised(display.get(), own);
    XSync(display.get(), False);
    const bool forward{ test::wait_until(
        [&] {
            if (!is_viewable(display.get(), own)) {
                return false;
            }
            const std::vector<Window> windows{ stacked_windows(display.get()) };
            auto top = std::find_if(windows.rbegin(), windows.rend(), [&](Window window) { return is_viewable(display.get(), window); });
            Window focused{ 0 };
            int revert{ 0 };
            XGetInputFocus(display.get(), &focused, &revert);
            if (focused != own) {
                XSetInputFocus(display.get(), own, RevertToParent, CurrentTime);
                XSync(display.get(), False);
                XGetInputFocus(display.get(), &focused, &revert);
            }
            return top != windows.rend() && *top == own && focused == own;
        },
        5s) };
    if (!forward) {
        return testing::AssertionFailure() << "window " << own << " is not on top with the focus";
    }
    // SDL takes a focus given by the display in only after a moment; keys typed before are lost.
    if (had_focus != own && !wait_for_log_count("The window has the keyboard focus", focus_lines + 1, 10s)) {
        return testing::AssertionFailure() << "the client did not take the keyboard focus\n" << log();
    }
    return testing::AssertionSuccess();
}

void running_client::move_pointer(no::vector2<int> at) {
    ASSERT_TRUE(bring_forward());
    move_pointer_into(window(), at);
}

void running_client::click(no::vector2<int> at, int button) {
    ASSERT_TRUE(bring_forward());
    move_pointer_into(window(), at);
    // The client picks what is under the pointer as it draws: the press waits for a frame begun
    // after the pointer arrived.
    if (!await_frame()) {
        ADD_FAILURE() << "the client drew no frame\n" << log();
    }
    xdotool("click " + std::to_string(button));
}

void running_client::key(const std::string& keys) {
    ASSERT_TRUE(bring_forward());
    xdotool("key " + keys);
}

void running_client::type(const std::string& text) {
    ASSERT_TRUE(bring_forward());
    xdotool("type --delay 20 '" + text + "'");
}

testing::AssertionResult running_client::log_in(const std::string& name, const std::string& password) {
    if (auto forward = bring_forward(); !forward) {
        return forward;
    }
    // The Login button's face is white once the screen takes clicks.
    const no::vector2<int> origin{ window_origin(window()) };
    const display_connection display{ open_display() };
    const bool ready{ display && poll_until(
                                     [&] {
                                         const no::surface face{ grab(display.get(), { origin.x + login_screen::face_x, origin.y + login_screen::face_y, 1, 1 }) };
                                         return (face.data()[0] & 0xFFFFFF) == 0xFFFFFF;
                                     },
                                     20s) };
    if (!ready) {
        return testing::AssertionFailure() << "no login screen\n" << log();
    }
    const int arrivals{ occurrences(log(), "The player arrived as instance") };
    enter_credentials(name, password);
    if (!wait_for_log_count("The player arrived as instance", arrivals + 1, 20s)) {
        return testing::AssertionFailure() << name << " did not arrive in the world\n" << log();
    }
    return testing::AssertionSuccess();
}

void running_client::enter_credentials(const std::string& name, const std::string& password) {
    click({ login_screen::name_x, login_screen::name_y });
    type(name);
    key("Tab");
    type(password);
    key("Return");
}

int running_client::instance_of(const std::string& name) const {
    const std::string text{ log() };
    const std::string entered{ name + " entered as instance " };
    const auto at = text.rfind(entered);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + entered.size());
}

testing::AssertionResult running_client::open_menu(no::vector2<int> at, const std::string& entry, int& row) {
    // The hovered tile is picked as the client draws: a menu opened before the pointer's tile was
    // picked names another tile's objects, and the next right click replaces it.
    std::vector<std::string> entries;
    for (int attempt{ 0 }; attempt < 3; attempt++) {
        const int menus{ occurrences(log(), "Menu: ") };
        click(at, 3);
        if (!wait_for_log_count("Menu: ", menus + 1, 5s)) {
            continue;
        }
        entries = last_menu(log());
        for (int i{ 0 }; i < static_cast<int>(entries.size()); i++) {
            if (entries[i].rfind(entry, 0) == 0) {
                row = i;
                return testing::AssertionSuccess();
            }
        }
    }
    std::string seen;
    for (const std::string& text : entries) {
        seen += "[" + text + "] ";
    }
    return testing::AssertionFailure() << "no menu entry \"" << entry << "\" at (" << at.x << ", " << at.y << "); the last menu: " << seen;
}

testing::AssertionResult running_client::choose(no::vector2<int> at, const std::string& entry) {
    int row{ -1 };
    if (auto opened = open_menu(at, entry, row); !opened) {
        return opened;
    }
    click(game_screen::menu_row(at, row));
    return testing::AssertionSuccess();
}

std::vector<std::string> running_client::menu_entries() const {
    return last_menu(log());
}

bool running_client::await_frame() {
    const display_connection display{ open_display() };
    if (!display) {
        return false;
    }
    // The first frame shown after the paint may have begun before this call; the second began after.
    const no::vector2<int> origin{ window_origin(window()) };
    return await_shown_frame(display.get(), window(), origin) && await_shown_frame(display.get(), window(), origin);
}

no::surface running_client::capture() {
    // The pointer rests on the side panel's lower edge, where it hovers nothing, before the window
    // comes forward: the window takes the pointer's place as it appears and draws no hovered tile.
    move_pointer_into(window(), { 1250, 700 });
    if (!bring_forward()) {
        ADD_FAILURE() << "the window of process " << child << " cannot be brought forward";
        return no::surface{ 2, 2, no::pixel_format::rgba };
    }
    const display_connection display{ open_display() };
    const no::vector2<int> origin{ window_origin(window()) };
    XWindowAttributes attributes{};
    if (!display || !XGetWindowAttributes(display.get(), window(), &attributes)) {
        ADD_FAILURE() << "no window to capture";
        return no::surface{ 2, 2, no::pixel_format::rgba };
    }
    // The whole window in magenta: what covers it was drawn after this call, with everything the
    // client had taken in before (a frame on the screen may be older than the log's last line).
    XClearArea(display.get(), window(), 0, 0, 0, 0, True);
    XSync(display.get(), False);
    const bool drawn{ poll_until(
        [&] {
            last_capture = grab(display.get(), { origin.x, origin.y, attributes.width, attributes.height });
            const uint32_t* pixels{ last_capture.data() };
            return std::none_of(pixels, pixels + last_capture.width() * last_capture.height(), [](uint32_t value) { return (value & 0xFFFFFF) == magenta; }) &&
                   shows_play(last_capture);
        },
        10s) };
    if (!drawn) {
        ADD_FAILURE() << "the client did not draw its window anew\n" << log();
    }
    return no::surface{ last_capture.data(), last_capture.width(), last_capture.height(), no::pixel_format::rgba, no::surface::construct_by::copy };
}

void running_client::keep_capture(const std::string& path) const {
    no::save_png(last_capture, path);
}

int running_client::close() {
    const unsigned long own{ window() };
    if (own == 0 || !x11_support::request_close(own)) {
        ADD_FAILURE() << "no window to close";
    }
    return await_exit();
}

void add_player(const std::string& database, const std::string& name, const std::string& password, no::vector2<int> tile,
                const std::vector<item_instance>& inventory) {
    test::add_test_account(database, name, password);
    storage accounts;
    ASSERT_TRUE(accounts.open(database));
    const std::optional<stored_account> account{ accounts.find_account(name) };
    ASSERT_TRUE(account);
    character_object character{ -1 };
    character.name = name;
    for (int stat{ 0 }; stat < character_stat_count; stat++) {
        const int64_t experience{ stat == stat_index::life ? experience_for_level(10) : 0 };
        character.stats[stat] = { level_for_experience(experience), level_for_experience(experience), experience };
    }
    for (std::size_t slot{ 0 }; slot < inventory.size() && slot < std::size(character.inventory.items); slot++) {
        character.inventory.items[slot] = inventory[slot];
    }
    stored_character stored;
    stored.account_id = account->id;
    stored.tile_x = tile.x;
    stored.tile_y = tile.y;
    no::io_stream character_bytes;
    character.write(character_bytes);
    stored.character.assign(character_bytes.data(), character_bytes.size());
    no::io_stream variable_bytes;
    game_variable_map{}.write(variable_bytes);
    stored.variables.assign(variable_bytes.data(), variable_bytes.size());
    no::io_stream quest_bytes;
    write_quest_progress(quest_bytes, {});
    stored.quests.assign(quest_bytes.data(), quest_bytes.size());
    ASSERT_TRUE(accounts.save_characters({ stored }));
}

std::vector<item_instance> stored_inventory(const std::string& database, const std::string& name) {
    storage accounts;
    if (!accounts.open(database)) {
        return {};
    }
    const std::optional<stored_account> account{ accounts.find_account(name) };
    const std::optional<stored_character> stored{ account ? accounts.load_character(account->id) : std::nullopt };
    if (!stored) {
        return {};
    }
    character_object character{ -1 };
    no::io_stream bytes{ const_cast<char*>(stored->character.data()), stored->character.size(), no::io_stream::construct_by::shallow_copy };
    character.read(bytes);
    return { std::begin(character.inventory.items), std::end(character.inventory.items) };
}

std::vector<item_instance> joined_inventory(int port, const std::string& name, const std::string& password) {
    test::server_client client{ port };
    test::received_message own;
    if (!client.log_in(name, password) || !client.join(own)) {
        return {};
    }
    to_client::own_character message;
    no::io_stream fields{ own.fields() };
    message.read(fields);
    return { std::begin(message.character.inventory.items), std::end(message.character.inventory.items) };
}

no::vector2<int> stored_tile(const std::string& database, const std::string& name) {
    storage accounts;
    if (!accounts.open(database)) {
        return { -1, -1 };
    }
    const std::optional<stored_account> account{ accounts.find_account(name) };
    const std::optional<stored_character> stored{ account ? accounts.load_character(account->id) : std::nullopt };
    return stored ? no::vector2<int>{ stored->tile_x, stored->tile_y } : no::vector2<int>{ -1, -1 };
}

int64_t count_of(const std::vector<item_instance>& slots, int32_t definition_id) {
    int64_t count{ 0 };
    for (const item_instance& item : slots) {
        count += item.is_empty() || item.definition_id != definition_id ? 0 : item.stack;
    }
    return count;
}

}
