// The game screen of the real Brakmor executable against the real brakmor-server, end to end: the
// clients run in temporary working folders, are driven by xdotool and are checked by what their
// logs say and by colour statistics of screen regions (never by exact pixels).
//
// The window is maximized over the 1280 x 720 Xvfb screen; the interface's zoom of 2 puts the
// minimap at (1088, 64), 128 x 128 pixels. Every client is a running_client, ended on any way out
// of a test; two clients share the display, and each is brought forward before it gets input.

#include "client/lobby.hpp"
#include "client_process.hpp"
#include "game_clients.hpp"
#include "play_messages.hpp"
#include "server_harness.hpp"
#include "x11_support.hpp"

#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/surface.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using namespace client_test;

namespace {

// The whole screen as it is now.
no::surface screen() {
    const std::string path{ (fs::temp_directory_path() / ("brakmor_screen_" + std::to_string(getpid()) + ".png")).string() };
    x11_support::run("import -window root '" + path + "'");
    no::surface image{ no::load_png(path) };
    fs::remove(path);
    return image;
}

bool greenish(rgb c) {
    return c.g > c.r + 40 && c.g > c.b + 40;
}

// The sky's light blue (by day); terrain, trees and houses have no such colour.
bool sky_blue(rgb c) {
    return c.b > c.r + 25 && c.b > c.g + 5 && c.b > 150;
}

int occurrences(const std::string& text, const std::string& needle) {
    int count{ 0 };
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        count++;
    }
    return count;
}

// The (x, y) of the last "<prefix>(x, y)" in the text, or (-1, -1).
std::pair<int, int> last_tile(const std::string& text, const std::string& prefix) {
    // Read by hand: std::regex trips GCC's uninitialised-use warning under the sanitizers.
    std::pair<int, int> found{ -1, -1 };
    for (auto at = text.find(prefix + "("); at != std::string::npos; at = text.find(prefix + "(", at + 1)) {
        int x{ 0 };
        int y{ 0 };
        if (std::sscanf(text.c_str() + at + prefix.size(), "(%d, %d)", &x, &y) == 2) {
            found = { x, y };
        }
    }
    return found;
}

// The share of the box's pixels whose colour is unlike the ground around it: further than 40 in
// some channel from the median colour of the boxes of its size left and right of it and of the
// half box below it. `around` is the same share over those boxes: small when they show ground.
// Bare ground leaves a few specks in the box; a character standing in it covers a good part.
double unlike_the_ground(const no::surface& image, no::vector4<int> box, double& around) {
    const no::vector4<int> beside[]{ { box.x - box.z * 3 / 2, box.y, box.z, box.w },
                                     { box.x + box.z * 3 / 2, box.y, box.z, box.w },
                                     { box.x, box.y + box.w + box.w / 8, box.z, box.w / 2 } };
    std::vector<int> channels[3];
    for (const auto& area : beside) {
        for (int y{ std::max(area.y, 0) }; y < std::min(area.y + area.w, image.height()); y++) {
            for (int x{ std::max(area.x, 0) }; x < std::min(area.x + area.z, image.width()); x++) {
                const rgb c{ pixel(image, x, y) };
                channels[0].push_back(c.r);
                channels[1].push_back(c.g);
                channels[2].push_back(c.b);
            }
        }
    }
    if (channels[0].empty()) {
        around = 1.0;
        return 0.0;
    }
    rgb ground;
    int* median[]{ &ground.r, &ground.g, &ground.b };
    for (int i{ 0 }; i < 3; i++) {
        auto middle = channels[i].begin() + static_cast<std::ptrdiff_t>(channels[i].size() / 2);
        std::nth_element(channels[i].begin(), middle, channels[i].end());
        *median[i] = *middle;
    }
    const auto unlike = [&](rgb c) { return std::abs(c.r - ground.r) > 40 || std::abs(c.g - ground.g) > 40 || std::abs(c.b - ground.b) > 40; };
    double summed{ 0.0 };
    int pixels{ 0 };
    for (const auto& area : beside) {
        const double part{ share(image, area.x, area.y, area.z, area.w, unlike) };
        summed += part * area.z * area.w;
        pixels += area.z * area.w;
    }
    around = summed / pixels;
    return share(image, box.x, box.y, box.z, box.w, unlike);
}

std::string arrival_at(std::pair<int, int> tile) {
    return "The player stands on tile (" + std::to_string(tile.first) + ", " + std::to_string(tile.second) + ")";
}

class game_end_to_end : public testing::Test {
protected:
    void SetUp() override {
        test::add_test_account(folder / "brakmor.db", "anna", "secret1");
        test::add_test_account(folder / "brakmor.db", "bert", "secret2");
    }

    std::string address(int port) const {
        return "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(port);
    }

    test::temporary_folder folder;
};

}

TEST_F(game_end_to_end, the_player_enters_the_world_walks_and_is_stored_where_the_walk_ended) {
    auto server = std::make_unique<test::server_process>(folder);
    ASSERT_GT(server->port(), 0);
    const int port{ server->port() };
    client_folder work;
    std::pair<int, int> target;
    {
        running_client client{ work, { address(port) } };
        ASSERT_TRUE(client.log_in("anna", "secret1"));
        rest_pointer();
        // The player's own character stands in the middle of the screen, where the camera follows
        // it: the box a character on the spawn tile fills is unlike the ground beside it.
        const no::surface entered{ client.capture() };
        double around{ 1.0 };
        const double standing{ unlike_the_ground(entered, character_box(test::spawn, test::spawn), around) };
        EXPECT_GT(standing, 0.3) << "no character at the centre";
        EXPECT_LT(around, 0.3) << "the ground beside the spawn is no plain ground";
        // Sky above the forest's edge, terrain below (left of the side panel).
        EXPECT_GT(share(entered, 0, 0, 880, 24, sky_blue), 0.5) << "no sky at the top of the screen";
        EXPECT_LT(share(entered, 0, 640, 880, 60, sky_blue), 0.05) << "no ground at the bottom of the screen";
        // The minimap shows the village's meadows (with roads, houses and dots on them).
        EXPECT_TRUE(test::wait_until([] { return share(screen(), 1108, 84, 88, 88, greenish) > 0.5; }, 10s));
        x11_support::run("import -window root game_entered.png");

        // A left click below and right of the player walks there; the character arrives and the
        // server keeps the tile.
        client.click({ 760, 560 });
        ASSERT_TRUE(client.wait_for_log("Walking to tile (")) << client.log();
        target = last_tile(client.log(), "Walking to tile ");
        ASSERT_NE(target.first, -1);
        EXPECT_GE(std::abs(target.first - 100) + std::abs(target.second - 100), 3) << "the click is some tiles away";
        EXPECT_TRUE(client.wait_for_log(arrival_at(target), 20s)) << client.log();
        rest_pointer();
        // The camera came along: the character stands in the middle of the screen again, on the tile
        // the walk ended on.
        const no::surface walked{ client.capture() };
        client.keep_capture("game_walked.png");
        EXPECT_GT(unlike_the_ground(walked, character_box({ target.first, target.second }, { target.first, target.second }), around), 0.3)
            << "no character at the centre after the walk";
        // The server stores the player when it leaves, and its stop finishes every save it queued:
        // the restarted server below says where the walk ended.
        EXPECT_EQ(client.close(), 0);
    }
    ASSERT_TRUE(test::wait_until([&] { return server->log().find("anna left") != std::string::npos; }, 10s)) << server->log();
    EXPECT_EQ(server->stop(), 0);

    server = std::make_unique<test::server_process>(folder, std::vector<std::string>{ "--port", std::to_string(port) });
    ASSERT_EQ(server->port(), port);
    running_client client{ work, { address(port) } };
    ASSERT_TRUE(client.log_in("anna", "secret1"));
    // Both servers write to the same log file: the second join is the restarted server's.
    ASSERT_TRUE(test::wait_until([&] { return occurrences(server->log(), "anna joined as instance") == 2; }, 15s)) << server->log();
    const auto stored = last_tile(server->log(), "at tile ");
    EXPECT_EQ(stored, target) << server->log();
    EXPECT_EQ(client.close(), 0);
}

namespace {

// The disk driver's output: 32-bit float samples at the device's rate, every player mixed in.
std::vector<float> samples_between(const fs::path& file, std::size_t from, std::size_t to) {
    const std::string bytes{ contents(file) };
    from = std::min(from, bytes.size()) / sizeof(float) * sizeof(float);
    to = std::min(to, bytes.size()) / sizeof(float) * sizeof(float);
    std::vector<float> samples(to > from ? (to - from) / sizeof(float) : 0);
    std::memcpy(samples.data(), bytes.data() + from, samples.size() * sizeof(float));
    return samples;
}

double audible_share(const std::vector<float>& samples) {
    const auto audible = std::count_if(samples.begin(), samples.end(), [](float value) { return std::abs(value) > 1e-4f; });
    return samples.empty() ? 0.0 : static_cast<double>(audible) / static_cast<double>(samples.size());
}

// Separate sounds: audible stretches after a pause of at least `pause` silent samples.
int bursts(const std::vector<float>& samples, std::size_t pause = 2400) {
    int count{ 0 };
    std::size_t silent{ pause };
    for (const float value : samples) {
        if (std::abs(value) > 1e-4f) {
            count += silent >= pause ? 1 : 0;
            silent = 0;
        } else {
            silent++;
        }
    }
    return count;
}

std::size_t written_size(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

}

TEST_F(game_end_to_end, a_walk_is_heard_step_by_step_and_m_mutes_the_game) {
    // On the road east of the village: near the spawn the villagers' own steps fill the pauses
    // between the player's.
    const std::vector<item_instance> kit{ { 0, 25 }, { 5, 1 }, { 1, 1 }, { 11, 1 }, { 11, 1 } };
    add_player(folder / "brakmor.db", "anna", "secret1", { 124, 100 }, kit);
    test::server_process server{ folder };
    ASSERT_GT(server.port(), 0);
    client_folder work;
    // The ambience is turned down in the stored settings, so what is heard is the world's effects.
    remembered_name stored;
    stored.audio.ambience = 0.0f;
    no::write_file((work.work() / remembered_name_file).string(), write_remembered_name(stored));
    const fs::path output{ work.work() / "sound.raw" };
    running_client client{ work, { address(server.port()), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output.string() } };
    ASSERT_TRUE(client.log_in("anna", "secret1"));

    // A walk a few tiles along: footsteps while the player walks (far enough that a first step
    // played before the walk's start was read still leaves several).
    client.click({ 860, 660 });
    ASSERT_TRUE(client.wait_for_log("Walking to tile (")) << client.log();
    const std::size_t walk_start{ written_size(output) };
    const auto target = last_tile(client.log(), "Walking to tile ");
    const std::string arrived{ "The player stands on tile (" + std::to_string(target.first) + ", " + std::to_string(target.second) + ")" };
    ASSERT_TRUE(client.wait_for_log(arrived, 20s)) << client.log();
    // The step onto the last tile is played as the player arrives: the output is taken once the
    // device has written what was queued then (half a second of stereo at 48 kHz or more).
    const std::size_t arrival{ written_size(output) };
    ASSERT_TRUE(test::wait_until([&] { return written_size(output) >= arrival + 48000 * 2 * sizeof(float) / 2; }));
    const std::vector<float> walking{ samples_between(output, walk_start, written_size(output)) };
    ASSERT_GT(walking.size(), 10000u) << "the disk driver writes while the client runs";
    EXPECT_GT(audible_share(walking), 0.01) << "footsteps are heard while walking";
    EXPECT_GE(bursts(walking), 2) << "step after step";

    // M mutes: once the queued sound has played out (a second of the device's output), the output
    // is silence, walking or not. The spans are measured in the device's own output.
    constexpr std::size_t second_of_output{ 48000 * 2 * sizeof(float) };
    client.key("m");
    ASSERT_TRUE(client.wait_for_log("Sound muted")) << client.log();
    const std::size_t at_mute{ written_size(output) };
    ASSERT_TRUE(test::wait_until([&] { return written_size(output) >= at_mute + second_of_output; }));
    x11_support::run("import -window root game_muted.png");
    client.click({ 520, 300 });
    const std::size_t muted_start{ written_size(output) };
    ASSERT_TRUE(test::wait_until([&] { return written_size(output) >= muted_start + 3 * second_of_output; }, 15s));
    const std::vector<float> muted{ samples_between(output, muted_start, written_size(output)) };
    ASSERT_GT(muted.size(), 10000u);
    EXPECT_EQ(audible_share(muted), 0.0);
    // The choice is stored with the remembered name's settings.
    EXPECT_TRUE(read_remembered_name(contents(work.work() / remembered_name_file)).audio.muted);
    EXPECT_EQ(client.close(), 0);
}

// Two players on one display: each client's picture is compared with one taken when the other
// player was not there, in the box where a character on the other's tile is drawn.
TEST_F(game_end_to_end, two_players_see_each_other_come_walk_and_go) {
    // On the road east of the village, out of the villagers' reach (they look like players).
    const no::vector2<int> east{ 124, 100 };
    const no::vector2<int> west{ 122, 100 };
    const std::vector<item_instance> kit{ { 0, 25 }, { 5, 1 }, { 1, 1 }, { 11, 1 }, { 11, 1 } };
    add_player(folder / "brakmor.db", "anna", "secret1", east, kit);
    add_player(folder / "brakmor.db", "bert", "secret2", west, kit);
    test::server_process server{ folder };
    ASSERT_GT(server.port(), 0);
    client_folder first_work;
    client_folder second_work;
    running_client bert{ second_work, { address(server.port()) } };
    ASSERT_TRUE(bert.log_in("bert", "secret2"));
    rest_pointer();
    const no::surface bert_alone{ bert.capture() };

    running_client anna{ first_work, { address(server.port()) } };
    ASSERT_TRUE(anna.log_in("anna", "secret1"));
    EXPECT_TRUE(anna.wait_for_log("bert entered as instance")) << anna.log();
    EXPECT_TRUE(bert.wait_for_log("anna entered as instance")) << bert.log();
    rest_pointer();
    const no::surface anna_with_bert{ anna.capture() };
    anna.keep_capture("game_two_players_anna.png");
    const no::surface bert_with_anna{ bert.capture() };
    bert.keep_capture("game_two_players_bert.png");
    // bert sees anna come: a character on her tile, and nothing new on the tiles across.
    EXPECT_GT(changed_share(bert_alone, bert_with_anna, character_box(west, east)), 0.15);
    EXPECT_LT(changed_share(bert_alone, bert_with_anna, character_box(west, { 120, 100 })), 0.05);

    // bert walks a few tiles up the screen, onto the grass; anna sees bert arrive there.
    bert.click({ 540, 330 });
    ASSERT_TRUE(bert.wait_for_log("Walking to tile (")) << bert.log();
    const auto clicked = last_tile(bert.log(), "Walking to tile ");
    ASSERT_TRUE(bert.wait_for_log(arrival_at(clicked), 60s)) << bert.log();
    const no::vector2<int> walked{ clicked.first, clicked.second };
    ASSERT_GE(std::abs(walked.x - west.x) + std::abs(walked.y - west.y), 3) << "the walk is some tiles long";
    rest_pointer();
    no::surface anna_after_walk{ 2, 2, no::pixel_format::rgba };
    // anna's client walks bert along the server's move; it may be a step behind bert's own.
    EXPECT_TRUE(test::wait_until(
        [&] {
            anna_after_walk = anna.capture();
            return changed_share(anna_with_bert, anna_after_walk, character_box(east, walked)) > 0.15 &&
                   changed_share(anna_with_bert, anna_after_walk, character_box(east, west)) > 0.15;
        },
        60s));
    anna.keep_capture("game_two_players_walked.png");

    // bert leaves: anna's client takes bert out of the world.
    const int bert_instance{ anna.instance_of("bert") };
    ASSERT_NE(bert_instance, -1);
    EXPECT_EQ(bert.close(), 0);
    EXPECT_TRUE(anna.wait_for_log("Instance " + std::to_string(bert_instance) + " left")) << anna.log();
    rest_pointer();
    const no::surface anna_alone{ anna.capture() };
    anna.keep_capture("game_two_players_left.png");
    // Against the picture without bert: bert stood west of anna, then where the walk ended; the
    // tiles east of anna never changed.
    EXPECT_GT(changed_share(anna_alone, anna_with_bert, character_box(east, west)), 0.15);
    EXPECT_LT(changed_share(anna_alone, anna_with_bert, character_box(east, walked)), 0.05);
    EXPECT_GT(changed_share(anna_alone, anna_after_walk, character_box(east, walked)), 0.15);
    EXPECT_LT(changed_share(anna_alone, anna_after_walk, character_box(east, west)), 0.05);
    EXPECT_LT(changed_share(anna_alone, anna_with_bert, character_box(east, { 126, 100 })), 0.05);
    EXPECT_EQ(anna.close(), 0);
}

// The guard keeps his post, out of every villager's wandering, and is talked to like them: his
// menu is a villager's with another name.
TEST_F(game_end_to_end, a_right_click_on_the_guard_offers_talk_and_examine_and_on_bare_ground_nothing) {
    // The player stands on the grass four tiles south of the guard, far from the lake; three tiles
    // west and one north of the player nothing stands.
    const no::vector2<int> standing{ 91, 112 };
    const no::vector2<int> guard{ 91, 108 };
    const no::vector2<int> bare{ 88, 111 };
    const std::vector<item_instance> kit{ { 0, 25 }, { 5, 1 }, { 1, 1 }, { 11, 1 }, { 11, 1 } };
    add_player(folder / "brakmor.db", "anna", "secret1", standing, kit);
    test::server_process server{ folder };
    ASSERT_GT(server.port(), 0);
    client_folder work;
    running_client client{ work, { address(server.port()) } };
    ASSERT_TRUE(client.log_in("anna", "secret1"));
    ASSERT_TRUE(test::wait_until([&] { return server.log().find("anna joined as instance") != std::string::npos; })) << server.log();
    ASSERT_EQ(last_tile(server.log(), "at tile "), std::make_pair(standing.x, standing.y)) << server.log();

    // Attack comes first (the client offers it on everyone; the server refuses it on the guard),
    // and every entry names the guard with his level.
    const no::vector2<int> at{ tile_on_screen(standing, guard) };
    int row{ -1 };
    ASSERT_TRUE(client.open_menu(at, "Talk to Guard", row));
    const std::vector<std::string> entries{ client.menu_entries() };
    ASSERT_EQ(entries.size(), 4u) << client.log();
    ASSERT_EQ(entries[0].rfind("Attack Guard (Lv. ", 0), 0u) << entries[0];
    const std::string name{ entries[0].substr(std::string{ "Attack " }.size()) };
    EXPECT_EQ(entries[1], "Talk to " + name);
    EXPECT_EQ(entries[2], "Examine " + name);
    EXPECT_EQ(entries[3], "Cancel");
    client.capture();
    client.keep_capture("game_menu_guard.png");

    client.click(game_screen::menu_row(at, 2));
    EXPECT_TRUE(client.wait_for_log("Chat: Keeps the village safe.")) << client.log();
    client.capture();
    client.keep_capture("game_examined_guard.png");

    // Bare ground opens no menu. The right click on the coins in the inventory that follows opens
    // theirs: once its line is in the log, so is any the click on the ground caused.
    const int menus{ occurrences(client.log(), "Menu: ") };
    client.click(tile_on_screen(standing, bare), 3);
    client.click(game_screen::inventory_slot(0, 0), 3);
    ASSERT_TRUE(client.wait_for_log("Menu: Drop Coins | Examine Coins | Cancel")) << client.log();
    EXPECT_EQ(occurrences(client.log(), "Menu: "), menus + 1) << client.log();
    EXPECT_EQ(client.close(), 0);
}

TEST_F(game_end_to_end, a_lost_server_is_said_and_the_button_leads_back_to_a_new_login) {
    auto server = std::make_unique<test::server_process>(folder);
    ASSERT_GT(server->port(), 0);
    const int port{ server->port() };
    client_folder work;
    running_client client{ work, { address(port) } };
    ASSERT_TRUE(client.log_in("anna", "secret1"));

    server->kill();
    ASSERT_TRUE(client.wait_for_log("The connection to the server was lost")) << client.log();
    rest_pointer();
    // The box: a dark panel in the middle of the screen.
    EXPECT_TRUE(test::wait_until([] { return share(screen(), 310, 270, 60, 180, [](rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; }) > 0.9; }, 10s));
    x11_support::run("import -window root game_lost.png");
    EXPECT_TRUE(client.is_running()) << "the client keeps running";

    server = std::make_unique<test::server_process>(folder, std::vector<std::string>{ "--port", std::to_string(port) });
    ASSERT_EQ(server->port(), port);
    // The button, below the message in the middle of the screen.
    client.click({ 640, 396 });
    ASSERT_TRUE(client.log_in("anna", "secret1"));
    // The first server's join is in the same log file.
    ASSERT_TRUE(test::wait_until([&] { return occurrences(server->log(), "anna joined as instance") == 2; }, 15s)) << server->log();
    EXPECT_EQ(client.close(), 0);
}
