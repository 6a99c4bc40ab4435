// The login screen of the real Brakmor executable, end to end: started in a temporary working
// folder apart from its program folder, against a real brakmor-server (or a scripted one), owned by
// a running_client and driven by real input through xdotool. The window is maximized over the whole
// 1280 x 720 Xvfb screen, so its points are the screen's; there the login screen's interface scale
// is 2 (client_process.hpp has the places of its fields and buttons).

#include "client_process.hpp"
#include "game_clients.hpp"
#include "server_harness.hpp"
#include "update_peer.hpp"
#include "support/tcp_peer.hpp"
#include "x11_support.hpp"

#include "game/protocol.hpp"
#include "game/world.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace client_test;

namespace {

using namespace login_screen;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count{ 0 };
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        count++;
    }
    return count;
}

std::string address_of(const test::server_process& server) {
    return "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(server.port());
}

// The panel's margins inside its left and right sides: both dark, and of one red (the form is
// centred, so neither side shows more of the backdrop).
testing::AssertionResult dark_and_even(const x11_support::region_statistics& left, const x11_support::region_statistics& right) {
    const double left_sum{ left.red + left.green + left.blue };
    const double right_sum{ right.red + right.green + right.blue };
    if (left_sum < 150.0 && right_sum < 150.0 && std::abs(left.red - right.red) < 12.0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "margins: left red " << left.red << " (r + g + b " << left_sum << "), right red " << right.red << " (r + g + b "
                                       << right_sum << "); dark is below 150, even within 12";
}

// The process's processor time (user and system, from /proc) over the wall-clock period, as a
// share of one core.
double processor_share(pid_t pid, std::chrono::milliseconds period) {
    const auto ticks = [pid] {
        std::ifstream stat{ "/proc/" + std::to_string(pid) + "/stat" };
        std::string text{ std::istreambuf_iterator<char>{ stat }, std::istreambuf_iterator<char>{} };
        // The fields after the command name's closing bracket: state is field 3, utime 14, stime 15.
        std::istringstream fields{ text.substr(text.rfind(')') + 2) };
        std::string field;
        long long used{ 0 };
        for (int index{ 3 }; index <= 15 && fields >> field; index++) {
            if (index >= 14) {
                used += std::atoll(field.c_str());
            }
        }
        return used;
    };
    const long long before{ ticks() };
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(period);
    const long long after{ ticks() };
    const double seconds{ std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() };
    return static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
}


}

TEST(login, refused_then_accepted_login_remembered_name_and_already_logged_in) {
    client_folder folder;
    test::add_test_account(folder.temporary() / "brakmor.db", "anna", "secret");
    test::server_process server{ folder.temporary() };
    ASSERT_GT(server.port(), 0);
    const std::string address{ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(server.port()) };
    std::ofstream{ folder.program() / "brakmor.old" } << "left by an earlier update";

    // First start: no config.data, so the toggle is off and both fields are empty. The frame cap
    // ./play starts the client with; what the still login screen costs is written to the test's
    // output, not judged.
    {
        running_client client{ folder, { address }, { "--frame-cap", "60" } };
        rest_pointer();
        ASSERT_TRUE(wait_for_login_screen()) << client.log();
        EXPECT_TRUE(client.wait_for_log("At most 60 frames a second", 0ms));
        const double busy{ processor_share(client.pid(), 5s) };
        std::cout << "Idle login screen with --frame-cap 60: " << busy * 100.0 << "% of a core over 5 s" << std::endl;
        RecordProperty("idle_login_screen_cpu_percent", std::to_string(busy * 100.0));
        EXPECT_TRUE(wait_for_pixel(toggle_face_x, toggle_face_y, "#FFFFFF", 0ms));
        EXPECT_FALSE(fs::exists(folder.program() / "brakmor.old"));
        x11_support::run("import -window root login_screen.png");

        // A wrong password, entered with Tab between the fields and Enter to submit, the toggle on.
        // While the server checks it, the screen says "Logging in..." and Login takes no clicks; the
        // dev server answers within milliseconds, so the pending screen is only looked at, not required.
        client.click({ toggle_x, toggle_y });
        client.enter_credentials("anna", "wrong");
        rest_pointer();
        x11_support::run("import -window root login_pending.png");
        ASSERT_TRUE(client.wait_for_log("Invalid username or password.")) << client.log();
        EXPECT_TRUE(wait_for_login_screen(5s)) << "Login takes clicks again";
        x11_support::run("import -window root login_refused.png");
        // The remembered name as older clients read it; the sound settings (13 bytes) follow.
        EXPECT_EQ(contents(folder.work() / "config.data").substr(0, 9), std::string("\x01\x04\x00\x00\x00" "anna", 9));
        EXPECT_EQ(contents(folder.work() / "config.data").size(), 9u + 13u);

        // The texts stayed: correcting the password alone is enough. The screen shows asterisks, so
        // the accepted login proves the server got the real characters.
        client.click({ password_x, password_y });
        client.key("--delay 20 BackSpace BackSpace BackSpace BackSpace BackSpace");
        client.type("secret");
        rest_pointer();
        x11_support::run("import -window root login_password.png");
        client.click({ login_x, login_y });
        ASSERT_TRUE(test::wait_until([&] { return server.log().find("anna joined as instance") != std::string::npos; }, 15s)) << server.log();
        EXPECT_TRUE(client.wait_for_log("The player arrived as instance"));
        EXPECT_TRUE(client.wait_for_log("Waiting for the player"));
        EXPECT_TRUE(client.is_running()) << "the client stays in the game";
        EXPECT_EQ(server.log().find("anna left"), std::string::npos);
        EXPECT_EQ(client.close(), 0);
        ASSERT_TRUE(test::wait_until([&] { return server.log().find("anna left") != std::string::npos; }, 10s)) << server.log();
    }

    // Another session holds the account now. The next start shows the remembered name and the
    // toggle on; turning it off and logging in writes the flag 00 (and the sound settings after it).
    test::server_client other{ server.port() };
    other.send(to_server::version_check{});
    ASSERT_TRUE(other.log_in("anna", "secret"));
    running_client client{ folder, { address }, {} };
    rest_pointer();
    ASSERT_TRUE(wait_for_pixel(toggle_face_x, toggle_face_y, "#FFFF44")) << client.log();
    client.click({ password_x, password_y });
    client.type("secret");
    client.click({ toggle_x, toggle_y });
    client.click({ login_x, login_y });
    ASSERT_TRUE(client.wait_for_log("This player is already logged in.")) << client.log();
    EXPECT_EQ(contents(folder.work() / "config.data").substr(0, 1), std::string("\x00", 1));
    EXPECT_EQ(contents(folder.work() / "config.data").size(), 1u + 13u);
    EXPECT_EQ(client.log().find("secret"), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(client.close(), 0);
}

// Without a display SDL settles for a driver that shows nothing (and has no desktop OpenGL, which
// ended the client in an assertion). The client says why in its log and on standard error and ends
// with 1 before any screen starts: no connection is made.
TEST(login, a_client_without_a_display_says_why_and_ends_with_1) {
    client_folder folder;
    test::tcp_peer server;
    running_client client{ folder, { "DISPLAY=:9999", "WAYLAND_DISPLAY=" }, { "--server", "127.0.0.1:" + std::to_string(server.port()) }, true };
    EXPECT_EQ(client.await_exit(), 1);
    const std::string said{ "Brakmor cannot start without a window. No display to show a window on" };
    EXPECT_NE(folder.errors().find(said), std::string::npos) << folder.errors();
    EXPECT_NE(client.log().find(said), std::string::npos) << client.log();
    EXPECT_FALSE(server.accept(std::chrono::milliseconds{ 200 })) << "no screen started, so no connection";
}

// xdotool windowclose destroys the window (XDestroyWindow), as a window manager killing it does.
// The client then ends as on a close request: exit code 0, its log ending with the network's stop,
// nothing on standard error (where Xlib's default handler reported the error before it exited with
// 1 in the middle of a frame) and, logged in, a clean leave on the server.
TEST(login, a_window_destroyed_from_outside_ends_the_client_cleanly_wherever_it_is) {
    client_folder folder;
    test::add_test_account(folder.temporary() / "brakmor.db", "anna", "secret");
    test::server_process server{ folder.temporary() };
    ASSERT_GT(server.port(), 0);
    const std::string address{ "BRAKMOR_SERVER=127.0.0.1:" + std::to_string(server.port()) };
    enum class stage { waiting_for_an_update, login_screen, in_game };
    const struct {
        const char* name;
        std::string server;
        stage reached;
    } cases[]{
        { "no server at all, the updater's message shown", "BRAKMOR_SERVER=127.0.0.1:1", stage::waiting_for_an_update },
        { "at the login screen", address, stage::login_screen },
        { "logged in", address, stage::in_game },
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.name);
        // SDL's dummy audio driver: on a machine without a sound card the system's audio library
        // writes its own complaints to standard error when the game opens the output, which is
        // not what this test watches for.
        running_client client{ folder, { run.server, "SDL_AUDIODRIVER=dummy" }, {}, true };
        rest_pointer();
        bool reached{ run.reached == stage::waiting_for_an_update ? client.wait_for_log("Cannot reach the server")
                                                                  : wait_for_login_screen() };
        if (reached && run.reached == stage::in_game) {
            client.enter_credentials("anna", "secret");
            reached = client.wait_for_log("The player arrived as instance");
        }
        if (!reached) {
            ADD_FAILURE() << client.log();
            continue;
        }

        EXPECT_TRUE(x11_support::destroy_window(client.window()));
        EXPECT_EQ(client.await_exit(), 0);
        const std::string log{ client.log() };
        const auto closing = log.find("one of our windows; closing it");
        EXPECT_NE(closing, std::string::npos) << log;
        EXPECT_NE(log.find("Asio networking has been stopped.", closing), std::string::npos) << log;
        EXPECT_EQ(folder.errors(), "");
        if (run.reached == stage::in_game) {
            EXPECT_TRUE(test::wait_until([&] { return server.log().find("anna left") != std::string::npos; }, 10s)) << server.log();
        }
    }
}

// The server's answer to a login and the player's own character can arrive in one delivery, and a
// server may repeat its acceptance: the login screen sends join_game once and hands everything after
// the acceptance to the game, where the player arrives.
TEST(login, an_acceptance_repeated_and_followed_by_the_player_in_one_send_joins_once_and_the_player_arrives) {
    constexpr int32_t player_instance{ 5000 };
    update_peer peer{ [&](int connection, int) {
        send_message(connection, to_client::newest_version{ client_version });
        for (std::string frame{ read_frame(connection) }; !frame.empty(); frame = read_frame(connection)) {
            if (frame_type(frame) == to_server::login::type) {
                break;
            }
        }
        to_client::login_result accepted;
        accepted.status = to_client::login_accepted;
        to_client::own_character player;
        player.object.definition_id = 1;
        player.object.instance_id = player_instance;
        player.object.position = tile_center({ 100, 100 });
        player.character.name = "Ada";
        std::string together;
        for (const no::io_stream& packet : { make_packet(accepted), make_packet(accepted), make_packet(player) }) {
            together.append(packet.data(), packet.write_position());
        }
        ASSERT_EQ(::send(connection, together.data(), together.size(), MSG_NOSIGNAL), static_cast<ssize_t>(together.size()));
    } };
    client_folder folder;
    running_client client{ folder, {}, { "--server", "127.0.0.1:" + std::to_string(peer.port()) } };
    // Tab focuses a field and Enter logs in, wherever the form is drawn; pressed until the login
    // screen answers.
    rest_pointer();
    EXPECT_TRUE(test::wait_until([&] {
        if (client.log().find("Logging in as") == std::string::npos) {
            client.key("Tab");
            std::this_thread::sleep_for(100ms);
            client.key("Return");
            std::this_thread::sleep_for(400ms);
        }
        return client.log().find("Logging in as") != std::string::npos;
    }, 20s)) << client.log();
    EXPECT_TRUE(client.wait_for_log("The player arrived as instance " + std::to_string(player_instance))) << client.log();
    EXPECT_TRUE(test::wait_until([&] { return peer.received_after_script(to_server::join_game::type) > 0; }, 5s));
    std::this_thread::sleep_for(500ms); // time for a second join_game, were one sent
    EXPECT_EQ(peer.received_after_script(to_server::join_game::type), 1);
    EXPECT_EQ(client.close(), 0);
}

// The form at 1280 x 720: centred, the toggle's label inside the panel, light text on the dark
// panel, the focused field edged in gold.
TEST(login, the_form_is_centred_and_whole_with_its_label_inside_the_panel) {
    client_folder folder;
    test::server_process server{ folder.temporary() };
    ASSERT_GT(server.port(), 0);
    running_client client{ folder, { address_of(server) }, {} };
    rest_pointer();
    ASSERT_TRUE(wait_for_login_screen()) << client.log();
    client.click({ name_x, name_y });
    rest_pointer();
    ASSERT_TRUE(client.await_frame()) << "a frame with the field focused and nothing hovered\n" << client.log();
    x11_support::run("import -window root login_layout_1280.png");
    // The panel spans 24 .. 1256 across and 160 .. 640 down: dark, with the same margin on both sides.
    const auto left_margin = x11_support::screen_region(26, 180, 20, 60);
    const auto right_margin = x11_support::screen_region(1232, 180, 20, 60);
    EXPECT_TRUE(dark_and_even(left_margin, right_margin));
    // "Remember username" ends before the panel's edge: text in its place, plain panel after it.
    const auto label = x11_support::screen_region(840, 266, 300, 44);
    EXPECT_GT(label.deviation, 30.0) << "the label's text";
    EXPECT_GT(label.red, right_margin.red) << "light text";
    // The focused field's gold edge.
    EXPECT_TRUE(wait_for_pixel(56 - 1, 300, "#F2C74D", 0ms));
    EXPECT_EQ(client.close(), 0);
}

// The server stops while the login screen shows: "Connection lost" and Retry; once it runs again,
// Retry connects and the login goes through.
TEST(login, a_lost_server_shows_connection_lost_and_retry_logs_in_once_it_is_back) {
    client_folder folder;
    test::add_test_account(folder.temporary() / "brakmor.db", "anna", "secret");
    auto server = std::make_unique<test::server_process>(folder.temporary());
    const int port{ server->port() };
    ASSERT_GT(port, 0);
    running_client client{ folder, { address_of(*server) }, {} };
    rest_pointer();
    ASSERT_TRUE(wait_for_login_screen()) << client.log();
    server->kill();
    ASSERT_TRUE(client.wait_for_log("The connection to the server was lost at the login screen")) << client.log();
    rest_pointer();
    EXPECT_TRUE(wait_for_pixel(retry_x - 110, retry_y - 20, "#FFFFFF")) << "Retry is shown";
    x11_support::run("import -window root login_connection_lost.png");

    // Retry while the server is away: it says it cannot reach it and stays.
    client.click({ retry_x, retry_y });
    EXPECT_TRUE(client.wait_for_log("Connecting again to 127.0.0.1:" + std::to_string(port))) << client.log();
    EXPECT_TRUE(client.is_running());

    server = std::make_unique<test::server_process>(folder.temporary(), std::vector<std::string>{ "--port", std::to_string(port) });
    ASSERT_EQ(server->port(), port);
    client.click({ retry_x, retry_y });
    ASSERT_TRUE(client.wait_for_log("Connected again; the login screen is ready")) << client.log();
    rest_pointer();
    EXPECT_TRUE(wait_for_login_screen(5s));
    client.enter_credentials("anna", "secret");
    ASSERT_TRUE(test::wait_until([&] { return server->log().find("anna joined as instance") != std::string::npos; }, 15s)) << server->log();
    EXPECT_EQ(client.close(), 0);
}

// The still login screen under a frame cap is drawn only when something changed: what input
// changes shows at once, a hover fades in and out with no event to drive it, and the picture comes
// back after another window covered it.
TEST(login, a_still_screen_under_a_frame_cap_is_drawn_again_after_input_hover_and_exposure) {
    client_folder folder;
    test::server_process server{ folder.temporary() };
    ASSERT_GT(server.port(), 0);
    running_client client{ folder, { address_of(server) }, { "--frame-cap", "60" } };
    rest_pointer();
    ASSERT_TRUE(wait_for_login_screen()) << client.log();
    const auto empty_name = x11_support::screen_region(70, 270, 200, 36);

    client.click({ name_x, name_y });
    EXPECT_TRUE(wait_for_pixel(56 - 1, 300, "#F2C74D", 5s)) << "the focused field's gold edge";
    client.type("Wilhelmina");
    EXPECT_TRUE(test::wait_until([&] { return x11_support::screen_region(70, 270, 200, 36).deviation > empty_name.deviation + 20.0; }, 5s))
        << "the typed name";
    x11_support::run("import -window root login_redraw_typed.png");

    // Hovering Login fades its face away from white; leaving it fades it back, step by step.
    client.move_pointer({ login_x, login_y });
    EXPECT_TRUE(test::wait_until([] { return !same_color(x11_support::screen_pixel(face_x, face_y), "#FFFFFF"); }, 5s)) << "hovered";
    rest_pointer();
    EXPECT_TRUE(wait_for_login_screen(5s)) << "the hover faded out";

    // Another window over the form, then gone: the form is drawn again where it was. The pointer
    // stays outside it, so the window hears of nothing but the exposure.
    {
        x11_support::covering_window cover{ 0, 0, 1280, 660, 0xFF00FF };
        EXPECT_TRUE(wait_for_pixel(face_x, face_y, "#FF00FF", 5s));
    }
    EXPECT_TRUE(wait_for_login_screen(5s)) << "drawn again after the exposure";
    EXPECT_TRUE(wait_for_pixel(56 - 1, 300, "#F2C74D", 5s));
    EXPECT_FALSE(same_color(x11_support::screen_pixel(640, 100), "#FF00FF"));
    x11_support::run("import -window root login_redraw_exposed.png");
    EXPECT_EQ(client.close(), 0);
}

// Five wrong passwords on one connection: the server answers the fifth with its refusal (status 3)
// before it closes, and the screen keeps that message, with Retry, instead of "Connection lost".
// Under the frame cap, so an answer that arrives without any input is drawn too.
TEST(login, five_wrong_passwords_show_too_many_attempts_with_retry) {
    client_folder folder;
    test::add_test_account(folder.temporary() / "brakmor.db", "anna", "secret");
    test::server_process server{ folder.temporary() };
    ASSERT_GT(server.port(), 0);
    running_client client{ folder, { address_of(server) }, { "--frame-cap", "60" } };
    rest_pointer();
    ASSERT_TRUE(wait_for_login_screen()) << client.log();
    client.enter_credentials("anna", "wrong");
    rest_pointer();
    // Where the long message runs on past the shorter ones: plain panel until then.
    const auto message_end = [] { return x11_support::screen_region(620, 572, 200, 44); };
    for (std::size_t attempt{ 1 }; attempt <= 4; attempt++) {
        SCOPED_TRACE(attempt);
        // Enter logs in again once the last answer came (Login takes nothing while one is pending).
        if (attempt > 1) {
            client.key("Return");
        }
        ASSERT_TRUE(test::wait_until([&] { return occurrences(client.log(), "Login result 0:") == attempt; }, 10s)) << client.log();
        ASSERT_TRUE(wait_for_login_screen(5s));
    }
    EXPECT_LT(message_end().deviation, 10.0);
    x11_support::run("import -window root login_four_failures.png");

    client.key("Return");
    ASSERT_TRUE(client.wait_for_log("Login result 3: Too many attempts. Try again in a few minutes.")) << client.log() << server.log();
    EXPECT_TRUE(client.wait_for_log("The connection to the server was lost at the login screen")) << client.log();
    EXPECT_NE(server.log().find("5 failed logins"), std::string::npos) << server.log();
    EXPECT_TRUE(wait_for_pixel(retry_x - 110, retry_y - 20, "#FFFFFF")) << "Retry is shown";
    EXPECT_TRUE(test::wait_until([&] { return message_end().deviation > 30.0; }, 5s)) << "the whole message is on screen";
    x11_support::run("import -window root login_too_many_attempts.png");
    EXPECT_EQ(client.close(), 0);
}

// The form at 1920 x 1080, on a display of its own: interface scale 3, so every place of the
// 1280 x 720 layout (scale 2) sits at 1.5 times its coordinates.
TEST(login, the_form_is_centred_and_whole_at_1920_x_1080) {
    x11_support::private_display display{ 1920, 1080 };
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    const auto at = [](int coordinate) { return coordinate * 3 / 2; };
    const auto park = [] { xdotool("mousemove --sync 1900 1060"); };
    client_folder folder;
    test::server_process server{ folder.temporary() };
    ASSERT_GT(server.port(), 0);
    running_client client{ folder, { address_of(server) }, {} };
    park();
    ASSERT_TRUE(wait_for_pixel(at(face_x), at(face_y), "#FFFFFF")) << client.log();
    std::string screen;
    x11_support::run("xdotool getdisplaygeometry", &screen);
    EXPECT_EQ(screen, "1920 1080\n");
    // Tab focuses the password field. (The first click on a display server just started is lost at
    // times, as in the widget test that is disabled for it; the keyboard is not.)
    client.key("Tab");
    EXPECT_TRUE(wait_for_pixel(at(56) - 2, at(396), "#F2C74D", 5s)) << "the focused field's gold edge";
    x11_support::run("import -window root login_layout_1920.png");
    // The panel spans 36 .. 1884 across: the same dark margin inside both of its sides.
    const auto left_margin = x11_support::screen_region(39, 270, 30, 90);
    const auto right_margin = x11_support::screen_region(1848, 270, 30, 90);
    EXPECT_TRUE(dark_and_even(left_margin, right_margin));
    EXPECT_LT(std::abs(left_margin.blue - right_margin.blue), 12.0);
    // "Remember username" inside the panel, ending before its right margin.
    const auto label = x11_support::screen_region(1260, 399, 450, 66);
    EXPECT_GT(label.deviation, 30.0) << "the label's text";
    EXPECT_GT(label.red, right_margin.red) << "light text";
    EXPECT_LT(x11_support::screen_region(1780, 399, 60, 66).deviation, 10.0) << "plain panel after the label";
    EXPECT_EQ(client.close(), 0);
}
