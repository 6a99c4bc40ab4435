// The game server's handlers in process: the tick driven without sockets, threads or the wall
// clock (server_session_driver), for what is slow or awkward over TCP. Every test ends by checking
// the driver's own rules (frames only to open connections, whole frames, a sane census).

#include "server_harness.hpp"
#include "server/accounts/logins.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_session.hpp"
#include "server/storage.hpp"
#include "server/update_service.hpp"

#include "no/platform.hpp"
#include "game/protocol.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const no::vector2<int> solid_tile{ 102, 100 };

class server_session : public testing::Test {
protected:
    server_session() {
        server_log::set_line_observer([this](const std::string& line) { log.push_back(line); });
        // The spawn's chunk, flat but for one solid tile beside the spawn.
        world_chunk chunk;
        chunk.x = 64;
        chunk.y = 64;
        chunk.tiles[(solid_tile.y - chunk.y) * chunk_size + (solid_tile.x - chunk.x)].corners[0] = world_tile::flag_threshold;
        no::io_stream bytes;
        write_chunk(bytes, chunk);
        std::filesystem::create_directories(folder.path() / "assets/worlds");
        no::write_file(folder / ("assets/" + chunk_file_name("main", 1, 1)), bytes);
        settings.assets = folder / "assets";
        settings.updates = folder / "updates";
        settings.login_timeout_seconds = 120;
    }

    ~server_session() override {
        server_log::set_line_observer(nullptr);
    }

    void TearDown() override {
        check_faults();
    }

    void check_faults() {
        if (driver) {
            for (const auto& fault : driver->faults()) {
                ADD_FAILURE() << fault;
            }
        }
        driver.reset();
    }

    server_session_driver& start(world_state* world = nullptr) {
        initialise_passwords();
        std::vector<std::pair<std::string, std::string>> accounts;
        for (const char* name : { "alice", "bob" }) {
            accounts.emplace_back(name, hash_password(std::string{ name } + "-password", password_cost::minimal).value());
        }
        driver = std::make_unique<server_session_driver>(settings, accounts, world);
        EXPECT_TRUE(driver->start());
        return *driver;
    }

    // With only what the options lend: no accounts added at start.
    server_session_driver& start_lent(in_process_options lent) {
        initialise_passwords();
        driver = std::make_unique<server_session_driver>(settings, std::move(lent));
        EXPECT_TRUE(driver->start());
        return *driver;
    }

    // Connects, logs in and (join) joins; the messages sent on the way are taken.
    int enter(const std::string& name, bool join = true) {
        const int connection{ driver->connect() };
        driver->receive(connection, to_server::login{ name, name + "-password" });
        driver->tick(2);
        if (join) {
            driver->receive(connection, to_server::join_game{});
            driver->tick(2);
        }
        const auto sent = driver->take_sent(connection);
        EXPECT_FALSE(sent.empty());
        EXPECT_EQ(decode_sent<to_client::login_result>(sent.front()).status, to_client::login_accepted) << name;
        return connection;
    }

    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    static std::vector<uint16_t> types(const std::vector<sent_message>& sent) {
        std::vector<uint16_t> found;
        for (const auto& message : sent) {
            found.push_back(message.type);
        }
        return found;
    }

    test::temporary_folder folder;
    server_settings settings;
    std::vector<std::string> log;
    std::unique_ptr<server_session_driver> driver;
};

}

// ------------------------------------------------------------------------------- login timeout

TEST_F(server_session, closes_connections_that_no_login_accepts_in_time) {
    no::write_file(folder / "updates/textures/tiles.png", std::string{ "0123456789" });
    auto& server = start();
    struct row {
        const char* name;
        std::function<int()> make; // the connection, after what it did before the time is up
        bool closed;
    };
    const row rows[]{
        { "silent", [&] { return server.connect(); }, true },
        // Two logins pending from one address are the most it may have: these come from others.
        { "refused login", [&] {
              const int connection{ server.connect("203.0.113.8") };
              server.receive(connection, to_server::login{ "alice", "wrong" });
              return connection;
          }, true },
        { "version checked, current", [&] {
              const int connection{ server.connect() };
              server.receive(connection, to_server::version_check{ client_version, false });
              return connection;
          }, true },
        { "receiving an update", [&] {
              const int connection{ server.connect() };
              server.receive(connection, to_server::version_check{ client_version - 1, false });
              return connection;
          }, false },
        { "logged in, not joined", [&] {
              const int connection{ server.connect("203.0.113.9") };
              server.receive(connection, to_server::login{ "alice", "alice-password" });
              return connection;
          }, false },
        { "playing", [&] { return enter("bob"); }, false },
    };
    std::vector<int> connections;
    for (const auto& entry : rows) {
        connections.push_back(entry.make());
    }
    server.tick(3);
    EXPECT_TRUE(server.hub().is_receiving_update(connections[3]));
    // A player typing slowly is not cut off early: nothing closes before the time is up.
    server.advance(120s - 10 * server_session_driver::tick_interval);
    server.tick();
    for (std::size_t i{ 0 }; i < connections.size(); i++) {
        EXPECT_EQ(server.hub().close_reason(connections[i]), "") << rows[i].name;
    }
    server.advance(1s);
    server.tick(3); // the close, then the closed events
    for (std::size_t i{ 0 }; i < connections.size(); i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(server.hub().close_reason(connections[i]), rows[i].closed ? "no login within 120 seconds" : "");
    }
    EXPECT_EQ(server.census().connections, 3);
    EXPECT_TRUE(logged("connection " + std::to_string(connections[0]) + " (203.0.113.7): no login within 120 seconds; closing"));
}

TEST_F(server_session, a_login_checked_when_the_time_is_up_decides) {
    // Five failures slow the address: the next login is due a second later, after the deadline.
    struct row {
        const char* password;
        bool closed;
    };
    for (const row& entry : { row{ "alice-password", false }, row{ "wrong", true } }) {
        SCOPED_TRACE(entry.password);
        auto& server = start();
        const int waiting{ server.connect() };
        server.tick();
        server.advance(120s - 200ms);
        const int guesser{ server.connect() };
        for (int attempt{ 0 }; attempt < 5; attempt++) {
            server.receive(guesser, to_server::login{ "alice", "guess" });
            server.tick(2);
        }
        ASSERT_EQ(server.hub().close_reason(guesser), "5 failed logins");
        server.receive(waiting, to_server::login{ "alice", entry.password });
        server.tick();
        server.advance(300ms);
        server.tick();
        EXPECT_EQ(server.hub().close_reason(waiting), "");
        server.advance(1s);
        server.tick(2);
        EXPECT_EQ(server.hub().close_reason(waiting), entry.closed ? "no login within 120 seconds" : "");
        EXPECT_EQ(server.census().logged_in, entry.closed ? 0 : 1);
        check_faults();
    }
}

TEST_F(server_session, login_timeout_zero_never_closes) {
    settings.login_timeout_seconds = 0;
    auto& server = start();
    const int connection{ server.connect() };
    server.tick();
    server.advance(24h);
    server.tick();
    EXPECT_EQ(server.hub().close_reason(connection), "");
}

// -------------------------------------------------------------------------------------- phases

TEST_F(server_session, messages_out_of_phase_are_ignored_without_an_answer) {
    auto& server = start();
    const int stranger{ server.connect() };
    const int logged_in{ enter("alice", false) };
    const int player{ enter("bob") };
    struct row {
        const char* name;
        int connection;
        std::function<void(int)> send;
    };
    const row rows[]{
        { "walk before login", stranger, [&](int c) { server.receive(c, to_server::walk_to_tile{ { 101, 100 } }); } },
        { "chat before login", stranger, [&](int c) { server.receive(c, to_server::chat{ "hello" }); } },
        { "join before login", stranger, [&](int c) { server.receive(c, to_server::join_game{}); } },
        { "unknown message", stranger, [&](int c) { server.receive(c, std::string{ "\x39\x30", 2 }); } },
        { "empty payload", stranger, [&](int c) { server.receive(c, std::string{}); } },
        { "walk before join", logged_in, [&](int c) { server.receive(c, to_server::walk_to_tile{ { 101, 100 } }); } },
        { "chat before join", logged_in, [&](int c) { server.receive(c, to_server::chat{ "hello" }); } },
        { "second login", logged_in, [&](int c) { server.receive(c, to_server::login{ "bob", "bob-password" }); } },
        { "login while playing", player, [&](int c) { server.receive(c, to_server::login{ "alice", "alice-password" }); } },
        { "second join", player, [&](int c) { server.receive(c, to_server::join_game{}); } },
    };
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.name);
        entry.send(entry.connection);
        server.tick(3);
        for (const int connection : { stranger, logged_in, player }) {
            EXPECT_TRUE(server.take_sent(connection).empty()) << connection;
            EXPECT_EQ(server.hub().close_reason(connection), "") << connection;
        }
    }
    EXPECT_EQ(server.census().logged_in, 2);
    EXPECT_EQ(server.census().playing, 1);
}

TEST_F(server_session, a_connection_the_server_closed_is_not_answered_any_more) {
    auto& server = start();
    const int guesser{ server.connect() };
    for (int attempt{ 0 }; attempt < 5; attempt++) {
        server.receive(guesser, to_server::login{ "alice", "guess" });
        server.tick(2);
    }
    ASSERT_EQ(server.hub().close_reason(guesser), "5 failed logins");
    // Five refusals, then the reason for the close.
    std::vector<int32_t> statuses;
    for (const auto& sent : server.take_sent(guesser)) {
        EXPECT_EQ(sent.type, to_client::login_result::type);
        to_client::login_result result;
        decode_sent(sent, result);
        statuses.push_back(result.status);
    }
    EXPECT_EQ(statuses, (std::vector<int32_t>{ 0, 0, 0, 0, 0, 3 }));
    // Already on their way when the server closed it: dropped, not answered after the close.
    server.receive(guesser, to_server::version_check{ client_version, false });
    server.receive(guesser, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(server.census().connections, 0);
    EXPECT_EQ(server.census().logged_in, 0);
}

// ------------------------------------------------------------------------------- hostile logins

namespace {

int32_t login_status_of(const std::vector<sent_message>& sent) {
    for (const auto& message : sent) {
        if (message.type == to_client::login_result::type) {
            return decode_sent<to_client::login_result>(message).status;
        }
    }
    return -1; // no answer yet
}

}

// Logins that cost a hash are bounded before they are queued: per address, per server, by their
// length; what is refused is answered in the same tick, without the worker.
TEST_F(server_session, logins_are_capped_and_checked_before_they_are_queued) {
    auto& server = start();
    const int first{ server.connect() };
    const int second{ server.connect() };
    const int third{ server.connect() };
    const int long_password{ server.connect("198.51.100.1") };
    const int bad_name{ server.connect("198.51.100.2") };
    server.receive(first, to_server::login{ "alice", "alice-password" });
    server.receive(second, to_server::login{ "bob", "bob-password" });
    server.receive(third, to_server::login{ "alice", "alice-password" });
    server.receive(long_password, to_server::login{ "alice", std::string(max_password_size + 1, 'x') });
    server.receive(bad_name, to_server::login{ "\xC3\x89mile", "a-long-password" });
    server.tick();
    EXPECT_EQ(login_status_of(server.take_sent(first)), -1);
    EXPECT_EQ(login_status_of(server.take_sent(second)), -1);
    EXPECT_EQ(login_status_of(server.take_sent(third)), to_client::login_invalid);
    EXPECT_EQ(login_status_of(server.take_sent(long_password)), to_client::login_invalid);
    EXPECT_EQ(login_status_of(server.take_sent(bad_name)), to_client::login_invalid);
    EXPECT_TRUE(logged("the address has 2 logins being checked"));
    server.tick();
    EXPECT_EQ(login_status_of(server.take_sent(first)), to_client::login_accepted);
    EXPECT_EQ(login_status_of(server.take_sent(second)), to_client::login_accepted);

    // The whole server holds a fixed number, whatever the addresses.
    std::vector<int> crowd;
    const int cap{ settings.pending_logins };
    for (int i{ 0 }; i <= cap; i++) {
        crowd.push_back(server.connect("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200)));
        server.receive(crowd.back(), to_server::login{ "nobody" + std::to_string(i), "some-password" });
    }
    server.tick();
    for (int i{ 0 }; i <= cap; i++) {
        EXPECT_EQ(login_status_of(server.take_sent(crowd[i])), i < cap ? -1 : to_client::login_invalid) << i;
    }
}

// A login whose connection closes before it is checked is not hashed, but it counts: five such
// slow the address (and the name) like five wrong passwords, and a real login waits its turn.
TEST_F(server_session, abandoned_logins_count_as_failures_and_are_not_checked) {
    auto& server = start();
    for (int i{ 0 }; i < 5; i++) {
        const int connection{ server.connect() };
        server.receive(connection, to_server::login{ "alice", "guess" });
        server.disconnect(connection);
        server.tick(2);
    }
    EXPECT_TRUE(logged("address 203.0.113.7 is slowed for 5 minutes after 5 failed logins"));
    EXPECT_TRUE(logged("account name alice is slowed"));
    EXPECT_FALSE(logged("login failed")) << "nobody was there to be answered";
    const int real{ server.connect() };
    server.receive(real, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(real)), -1) << "due a second later";
    // A slowed address has one login pending at most; a second is refused at once.
    const int second{ server.connect() };
    server.receive(second, to_server::login{ "bob", "bob-password" });
    server.tick();
    EXPECT_EQ(login_status_of(server.take_sent(second)), to_client::login_invalid);
    server.advance(1s);
    server.tick(2);
    EXPECT_EQ(login_status_of(server.take_sent(real)), to_client::login_accepted);
}

TEST(login_throttle, ipv6_addresses_count_by_their_64_bit_network) {
    const std::pair<const char*, const char*> rows[]{
        { "203.0.113.7", "203.0.113.7" },
        { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
        { "2001:db8:1:2::1", "2001:db8:1:2::/64" },
        { "::ffff:198.51.100.4", "198.51.100.4" },
        { "not an address", "not an address" },
    };
    for (const auto& [address, key] : rows) {
        EXPECT_EQ(throttle_key(address), key) << address;
    }
}

TEST(account_names, only_printable_ascii_without_outer_spaces) {
    const std::pair<std::string, bool> rows[]{
        { "alice", true }, { "Sir Bob-2", true }, { std::string(32, 'a'), true }, { std::string(33, 'a'), false },
        { "", false }, { " alice", false }, { "alice ", false }, { "al\tice", false }, { "al\x7Fice", false },
        { "\xC3\x89mile", false },         // a letter beyond ASCII: folding it would need tables
        { "ev\xE2\x80\xAEil", false },    // right-to-left override
        { "a\xE2\x80\x8B" "b", false },   // zero-width space
        { "bad\xC3", false },              // a cut UTF-8 sequence
        { "x\x9By", false },               // a raw C1 control byte
    };
    for (const auto& [name, valid] : rows) {
        EXPECT_EQ(is_valid_account_name(name), valid) << name;
    }
    EXPECT_FALSE(is_acceptable_new_password("short"));
    EXPECT_TRUE(is_acceptable_new_password("eight ch"));
    EXPECT_FALSE(is_acceptable_password(""));
    EXPECT_FALSE(is_acceptable_password(std::string(max_password_size + 1, 'x')));
}

TEST_F(server_session, dev_registration_needs_a_password_of_eight_bytes) {
    settings.dev_register = true;
    auto& server = start();
    const int short_one{ server.connect() };
    server.receive(short_one, to_server::login{ "carol", "1234567" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(short_one)), to_client::login_invalid);
    const int long_one{ server.connect("198.51.100.9") };
    server.receive(long_one, to_server::login{ "carol", "12345678" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(long_one)), to_client::login_accepted);
}

// ------------------------------------------------------------------------------ held connections

TEST_F(server_session, held_connections_are_bounded) {
    no::write_file(folder / "updates/textures/tiles.png", std::string{ "0123456789" });
    auto& server = start();
    // An update exempts a connection from the login timeout, but only for so long.
    const int updating{ server.connect() };
    server.receive(updating, to_server::version_check{ client_version - 1, false });
    server.tick(2);
    ASSERT_TRUE(server.hub().is_receiving_update(updating));
    server.advance(max_update_duration - 1s);
    server.tick();
    EXPECT_EQ(server.hub().close_reason(updating), "");
    server.advance(2s);
    server.tick(2);
    EXPECT_EQ(server.hub().close_reason(updating), "no login within 120 seconds");

    // Connections that have not logged in have a cap of their own.
    std::vector<int> waiting;
    for (std::size_t i{ 0 }; i <= max_connections_before_login; i++) {
        waiting.push_back(server.connect("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
    }
    server.tick();
    EXPECT_EQ(server.hub().close_reason(waiting.front()), "");
    EXPECT_EQ(server.hub().close_reason(waiting.back()), "too many connections before login");
}

// A connection that died without a word keeps its account online; a new login of the account
// takes it over once it has been silent for a while, and not before.
TEST_F(server_session, a_silent_connection_is_taken_over_by_a_new_login_of_its_account) {
    auto& server = start();
    const int old_one{ enter("alice") };
    const int watcher{ enter("bob") };
    const int early{ server.connect("198.51.100.3") };
    server.receive(early, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(early)), to_client::login_already_logged_in);
    server.advance(takeover_silence);
    server.take_sent(watcher);
    const int late{ server.connect("198.51.100.4") };
    server.receive(late, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(late)), to_client::login_accepted);
    EXPECT_EQ(server.hub().close_reason(old_one), "taken over by a new login of its account");
    const auto seen = server.take_sent(watcher);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().type, to_client::object_removed::type);
    EXPECT_EQ(server.census().logged_in, 2);
}

// A flood of ignored messages is one log line and a count, not a line each.
TEST_F(server_session, ignored_messages_are_logged_once_per_kind_with_a_count) {
    auto& server = start();
    const int stranger{ server.connect() };
    for (int i{ 0 }; i < 100; i++) {
        server.receive(stranger, to_server::walk_to_tile{ { 101, 100 } });
    }
    server.tick();
    server.disconnect(stranger);
    server.tick();
    const auto count = std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.find("ignored") != std::string::npos; });
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(logged("ignored a message in the wrong phase (type 1000)"));
    EXPECT_TRUE(logged("ignored 99 more: a message in the wrong phase"));
}

// ---------------------------------------------------------------------------------------- play

TEST_F(server_session, walks_only_to_walkable_tiles_inside_the_world) {
    auto& server = start();
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    server.take_sent(alice);
    struct row {
        no::vector2<int> target;
        bool moves;
    };
    const row rows[]{
        { { 104, 102 }, true }, { solid_tile, false }, { { -5, 100 }, false }, { { 100, -1 }, false },
        { { 100000, 7 }, false }, { { 192, 100 }, false }, { { 140, 100 }, true },
    };
    for (const auto& entry : rows) {
        SCOPED_TRACE(std::to_string(entry.target.x) + ", " + std::to_string(entry.target.y));
        server.receive(alice, to_server::walk_to_tile{ entry.target });
        server.tick();
        for (const int connection : { alice, bob }) {
            const auto sent = server.take_sent(connection);
            ASSERT_EQ(sent.size(), entry.moves ? 1u : 0u);
            if (entry.moves) {
                const auto move = decode_sent<to_client::move_object_to>(sent.front());
                EXPECT_EQ(move.target.x, entry.target.x);
                EXPECT_EQ(move.target.y, entry.target.y);
            }
        }
    }
}

// Every walk request may cost a full path search: a client that floods them gets one search per
// spacing, for its latest click, and the other players' walks go on being served.
TEST_F(server_session, a_flood_of_walks_costs_one_search_for_the_latest_click) {
    auto& server = start();
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    server.take_sent(alice);
    server.take_sent(bob);
    const auto moves_seen_by_bob = [&] {
        std::vector<no::vector2<int>> targets;
        for (const auto& frame : server.take_sent(bob)) {
            targets.push_back(decode_sent<to_client::move_object_to>(frame).target);
        }
        return targets;
    };
    for (int i{ 0 }; i < 50; i++) {
        server.receive(alice, to_server::walk_to_tile{ { 104 + i % 3, 102 } });
    }
    server.receive(bob, to_server::walk_to_tile{ { 98, 100 } });
    server.tick();
    EXPECT_EQ(moves_seen_by_bob(), (std::vector<no::vector2<int>>{ { 105, 102 }, { 98, 100 } }));

    server.receive(alice, to_server::walk_to_tile{ { 110, 100 } });
    server.tick();
    server.tick();
    EXPECT_TRUE(moves_seen_by_bob().empty());
    server.tick();
    EXPECT_EQ(moves_seen_by_bob(), (std::vector<no::vector2<int>>{ { 110, 100 } }));
}

TEST_F(server_session, chat_is_cleaned_and_cut_before_everyone_hears_it) {
    auto& server = start();
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    server.take_sent(alice);
    const std::string euro{ "\xE2\x82\xAC" };
    struct row {
        const char* name;
        std::string text;
        std::string heard; // empty: nothing is sent
    };
    const row rows[]{
        { "control characters", "hello\x01 there\n\x7F", "hello there" },
        { "only control characters", "\r\n\t", "" },
        { "empty", "", "" },
        { "cut at 200 bytes", std::string(250, 'x'), std::string(200, 'x') },
        // 199 bytes, then a three-byte character that would end past 200: cut before it.
        { "no split character", std::string(199, 'y') + euro + "z", std::string(199, 'y') },
        { "whole character at the end", std::string(197, 'y') + euro + "z", std::string(197, 'y') + euro },
    };
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.name);
        server.receive(bob, to_server::chat{ entry.text });
        server.tick();
        for (const int connection : { alice, bob }) {
            const auto sent = server.take_sent(connection);
            ASSERT_EQ(sent.size(), entry.heard.empty() ? 0u : 1u);
            if (!entry.heard.empty()) {
                const auto line = decode_sent<to_client::chat_line>(sent.front());
                EXPECT_EQ(line.sender, "bob");
                EXPECT_EQ(line.text, entry.heard);
            }
        }
    }
}

TEST_F(server_session, a_player_who_leaves_is_removed_and_may_come_back) {
    auto& server = start();
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    EXPECT_EQ(types(server.take_sent(alice)), std::vector<uint16_t>{ to_client::character_added::type });
    server.disconnect(bob);
    server.tick(2);
    EXPECT_EQ(types(server.take_sent(alice)), std::vector<uint16_t>{ to_client::object_removed::type });
    EXPECT_EQ(server.census().playing, 1);
    enter("bob");
    EXPECT_EQ(server.census().playing, 2);
}

TEST_F(server_session, a_borrowed_world_is_given_back_as_it_was_lent) {
    world_state world;
    load_server_world(settings, world);
    int32_t first_id{ -1 };
    for (int run{ 0 }; run < 2; run++) {
        SCOPED_TRACE(run);
        start(&world);
        enter("alice");
        const int bob{ enter("bob", false) };
        driver->receive(bob, to_server::join_game{});
        driver->tick(2);
        const auto own = driver->take_sent(bob);
        ASSERT_FALSE(own.empty());
        to_client::own_character self;
        decode_sent(own.front(), self);
        const int32_t id{ self.object.instance_id };
        EXPECT_TRUE(first_id == -1 || id == first_id) << id << " after " << first_id;
        first_id = id;
        check_faults();
        EXPECT_TRUE(std::all_of(world.objects.objects.begin(), world.objects.objects.end(),
                                [](const game_object& object) { return object.instance_id == -1; }));
    }
}

TEST_F(server_session, servers_made_from_one_database_image_each_start_from_it) {
    initialise_passwords();
    storage prepared;
    ASSERT_TRUE(prepared.open(":memory:"));
    ASSERT_EQ(prepared.add_account("alice", hash_password("alice-password", password_cost::minimal).value()), add_account_result::added);
    in_process_options lent;
    lent.database_image = std::make_shared<const std::string>(prepared.image());
    // settings.updates does not exist: an update offered can only be the lent one.
    auto update = std::make_shared<update_folder>();
    update->full.push_back({ "textures/tiles.png", std::make_shared<const std::string>("0123456789") });
    update->assets_only = update->full;
    lent.update = update;
    settings.dev_register = true;
    for (int run{ 1 }; run <= 2; run++) {
        SCOPED_TRACE(run);
        auto& server = start_lent(lent);
        enter("alice", false);
        // Registered again in the second run: the first run's account stayed in that server's copy.
        enter("carol", false);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.find("new account carol") != std::string::npos; }), run);
        const int updating{ server.connect() };
        server.receive(updating, to_server::version_check{ client_version - 1, false });
        server.tick();
        EXPECT_TRUE(server.hub().is_receiving_update(updating));
        check_faults();
    }
    EXPECT_FALSE(prepared.find_account("carol"));
}

// The update offers what the client installs and nothing else a publisher's folder may hold.
TEST(update_folder, offers_only_plain_files_that_anyone_may_read) {
    test::temporary_folder folder;
    const auto put = [&](const std::string& name, std::filesystem::perms permissions) {
        no::write_file(folder / ("updates/" + name), std::string{ "bytes" });
        std::filesystem::permissions(folder / ("updates/" + name), permissions);
    };
    using std::filesystem::perms;
    const perms readable{ perms::owner_read | perms::owner_write | perms::group_read | perms::others_read };
    put("Brakmor", readable | perms::owner_exec);
    put("update.manifest", readable);
    put("textures/tiles.png", readable);
    put("Brakmor.png", readable);
    put("private.png", perms::owner_read | perms::owner_write);
    put("publisher.key", readable);
    put("publisher.secret", readable);
    put(".git/config", readable);
    std::filesystem::create_directory_symlink("/etc", folder / "updates/linked");
    std::filesystem::create_symlink("/etc/hostname", folder / "updates/outside.png");
    const update_folder update{ load_update_folder(folder / "updates") };
    std::vector<std::string> names;
    for (const auto& file : update.full) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{ "update.manifest", "Brakmor", "Brakmor.png", "textures/tiles.png" }));
    // An asset update carries the manifest too, and only the exact name "Brakmor" is the executable.
    names.clear();
    for (const auto& file : update.assets_only) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{ "update.manifest", "Brakmor.png", "textures/tiles.png" }));
}
