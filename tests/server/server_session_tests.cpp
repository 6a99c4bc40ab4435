// The game server's handlers in process: the tick driven without sockets, threads or the wall
// clock (server_session_driver), for what is slow or awkward over TCP. Every test ends by checking
// the driver's own rules (frames only to open connections, whole frames, a sane census). Hostile
// logins are in server_login_tests.cpp, the update folder in update_service_tests.cpp.

#include "server_session_fixture.hpp"
#include "server/accounts/logins.hpp"
#include "server/storage.hpp"
#include "server/update_service.hpp"

using namespace server_session_test;

// ------------------------------------------------------------------------------- login timeout

TEST_F(server_session, closes_connections_that_no_login_accepts_in_time) {
    // Gives the server something to send, so that the out-of-date client below is still in the
    // middle of an update when the time is up.
    no::write_file(folder / "updates/textures/tiles.png", std::string{ "0123456789" });
    auto& server = start();
    struct row {
        const char* name;
        std::function<int()> make; // the connection, after what it did before the time is up
        bool closed;
    };
    // The order matters: connections[i] belongs to rows[i], and the update row is looked up below
    // by its index, 3.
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
              // The client is current and misses no assets, so no update begins and the version
              // check alone does not exempt it from the limit.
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
    // The ten tick intervals held back cover the ticks run since the connections opened, so this
    // tick still falls before the limit.
    server.tick();
    for (std::size_t i{ 0 }; i < connections.size(); i++) {
        EXPECT_EQ(server.hub().close_reason(connections[i]), "") << rows[i].name;
    }
    // One more second carries the connections past 120 seconds, which the advance above stopped
    // just short of.
    server.advance(1s);
    server.tick(3); // the close, then the closed events
    for (std::size_t i{ 0 }; i < connections.size(); i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(server.hub().close_reason(connections[i]), rows[i].closed ? "no login within 120 seconds" : "");
    }
    // Six connections less the three closed ones: the one being updated, the one logged in and the
    // player.
    EXPECT_EQ(server.census().connections, 3);
    EXPECT_TRUE(logged("connection " + std::to_string(connections[0]) + " (203.0.113.7): no login within 120 seconds; closing"));
}

TEST_F(server_session, a_login_checked_when_the_time_is_up_decides) {
    // Five failures slow the address: the next login is due a second later, after the deadline.
    struct row {
        const char* password;
        bool closed;
    };
    // Each password gets a server of its own, so the slowed address of the first round does not
    // carry over, and check_faults runs once per round.
    for (const row& entry : { row{ "alice-password", false }, row{ "wrong", true } }) {
        SCOPED_TRACE(entry.password);
        auto& server = start();
        // Connects first, so its 120 seconds are nearly used up when the guesser arrives.
        const int waiting{ server.connect() };
        server.tick();
        server.advance(120s - 200ms);
        // No address is given, so the guesser shares the waiting connection's address. Its
        // failures therefore slow the login of a connection that has made no wrong guess itself.
        const int guesser{ server.connect() };
        for (int attempt{ 0 }; attempt < 5; attempt++) {
            server.receive(guesser, to_server::login{ "alice", "guess" });
            // Each guess is answered before the next is sent; otherwise several logins would be
            // pending at once from the same address.
            server.tick(2);
        }
        ASSERT_EQ(server.hub().close_reason(guesser), "5 failed logins");
        // Sent with at most 200 ms left. It has to arrive before the deadline, because the test is
        // about a login that is already waiting when the time runs out.
        server.receive(waiting, to_server::login{ "alice", entry.password });
        server.tick();
        // 300 ms is more than what was left, so the deadline passes while the login still waits
        // its turn. The connection must stay open until the password has been checked.
        server.advance(300ms);
        server.tick();
        EXPECT_EQ(server.hub().close_reason(waiting), "");
        server.advance(1s);
        server.tick(2);
        // The verdict decides: the right password keeps the connection, while the wrong one leaves
        // it without a login after its time, so it closes with the timeout's reason and not with
        // one about the password.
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
    // Zero means no limit, not a limit that has already run out: a connection that stays silent
    // for a whole day is kept.
    server.advance(24h);
    server.tick();
    EXPECT_EQ(server.hub().close_reason(connection), "");
}

// -------------------------------------------------------------------------------------- phases

TEST_F(server_session, messages_out_of_phase_are_ignored_without_an_answer) {
    auto& server = start();
    const int stranger{ server.connect() };
    // With false as the second argument, enter() stops after the login, so alice has an account
    // but no character in the world.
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
        // All three connections are looked at after each row, so an answer that went to the wrong
        // client would show too. take_sent empties the outbox, which keeps the rows apart.
        for (const int connection : { stranger, logged_in, player }) {
            EXPECT_TRUE(server.take_sent(connection).empty()) << connection;
            EXPECT_EQ(server.hub().close_reason(connection), "") << connection;
        }
    }
    // Alice and bob, as before the rows: the logins sent by connections already logged in changed
    // nothing, and the early joins put nobody into the world.
    EXPECT_EQ(server.census().logged_in, 2);
    EXPECT_EQ(server.census().playing, 1);
}

TEST_F(server_session, a_connection_the_server_closed_is_not_answered_any_more) {
    auto& server = start();
    const int guesser{ server.connect() };
    // The ticks inside the loop let each guess be refused before the next one comes, so the
    // failures are counted one by one.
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
    // Five attempts give six frames. The order is part of the check: the status that explains the
    // close must come after the fifth refusal.
    EXPECT_EQ(statuses, (std::vector<int32_t>{ 0, 0, 0, 0, 0, 3 }));
    // Already on their way when the server closed it: dropped, not answered after the close.
    server.receive(guesser, to_server::version_check{ client_version, false });
    // The password is right on purpose: if the message were still handled, the account would be
    // logged in and the census below would show it.
    server.receive(guesser, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(server.census().connections, 0);
    EXPECT_EQ(server.census().logged_in, 0);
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
    // Stops one second short of the longest time an update may take; the two seconds added later
    // end one second past it.
    server.advance(max_update_duration - 1s);
    server.tick();
    EXPECT_EQ(server.hub().close_reason(updating), "");
    server.advance(2s);
    server.tick(2);
    // When the exemption runs out, the ordinary login limit applies again, so the reason is the
    // login timeout's and not one about updates.
    EXPECT_EQ(server.hub().close_reason(updating), "no login within 120 seconds");

    // Connections that have not logged in have a cap of their own.
    std::vector<int> waiting;
    // The <= opens one connection more than the cap allows. The updating connection is already
    // closed and takes up no place.
    for (std::size_t i{ 0 }; i <= max_connections_before_login; i++) {
        // Spreads the connections over many addresses, so that the limit per address does not
        // strike first. For example, i = 251 gives 10.1.1.1.
        waiting.push_back(server.connect("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
    }
    server.tick();
    EXPECT_EQ(server.hub().close_reason(waiting.front()), "");
    // The newcomer over the cap is turned away; the connections already waiting keep their places.
    EXPECT_EQ(server.hub().close_reason(waiting.back()), "too many connections before login");
}

// A connection that died without a word keeps its account online; a new login of the account
// takes it over once it has been silent for a while, and not before.
TEST_F(server_session, a_silent_connection_is_taken_over_by_a_new_login_of_its_account) {
    auto& server = start();
    // Sends nothing more after entering, so its silence is counted from here.
    const int old_one{ enter("alice") };
    const int watcher{ enter("bob") };
    const int early{ server.connect("198.51.100.3") };
    server.receive(early, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    // Too early: the old connection has not been silent for long enough, so the account still
    // counts as online and the new login is refused.
    EXPECT_EQ(login_status_of(server.take_sent(early)), to_client::login_already_logged_in);
    server.advance(takeover_silence);
    // Throws away what bob has heard so far, so that the first frame read below belongs to the
    // takeover.
    server.take_sent(watcher);
    const int late{ server.connect("198.51.100.4") };
    server.receive(late, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(late)), to_client::login_accepted);
    EXPECT_EQ(server.hub().close_reason(old_one), "taken over by a new login of its account");
    const auto seen = server.take_sent(watcher);
    ASSERT_FALSE(seen.empty());
    // The old character leaves the world for the other players as part of the takeover, although
    // the new connection has not joined yet.
    EXPECT_EQ(seen.front().type, to_client::object_removed::type);
    // Bob and the new alice. The connection that was taken over no longer counts, so the account
    // is not online twice.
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
    // The count of the repeated messages is looked for after the connection has gone, when no more
    // of them can follow.
    server.disconnect(stranger);
    server.tick();
    const auto count = std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.find("ignored") != std::string::npos; });
    // One line for the first message and one for the other 99, together the 100 that were sent.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(logged("ignored a message in the wrong phase (type 1000)"));
    EXPECT_TRUE(logged("ignored 99 more: a message in the wrong phase"));
}

// ---------------------------------------------------------------------------------------- play

TEST_F(server_session, walks_only_to_walkable_tiles_inside_the_world) {
    auto& server = start();
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    // Alice still holds the frame about bob's arrival. Left there, it would make two frames in the
    // first row, where one is expected.
    server.take_sent(alice);
    struct row {
        no::vector2<int> target;
        bool moves;
    };
    const row rows[]{
        { { 104, 102 }, true }, { solid_tile, false }, { { -5, 100 }, false }, { { 100, -1 }, false },
        { { 100000, 7 }, false }, { { 192, 100 }, false }, { { 140, 100 }, true },
    };
    // The two accepted targets are six ticks apart. Put next to each other, the second would be
    // held back by the spacing between walks and not be heard in its own tick.
    for (const auto& entry : rows) {
        SCOPED_TRACE(std::to_string(entry.target.x) + ", " + std::to_string(entry.target.y));
        server.receive(alice, to_server::walk_to_tile{ entry.target });
        server.tick();
        // The walker hears of the move in the same way as the others. A refused walk reaches
        // neither of them, not even as an error.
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
    // Takes bob's outbox, so each call returns the moves since the last one, in the order they
    // were sent. Bob stands for the other players here.
    const auto moves_seen_by_bob = [&] {
        std::vector<no::vector2<int>> targets;
        for (const auto& frame : server.take_sent(bob)) {
            targets.push_back(decode_sent<to_client::move_object_to>(frame).target);
        }
        return targets;
    };
    for (int i{ 0 }; i < 50; i++) {
        // The targets go round 104, 105 and 106. The last i is 49 and 49 % 3 is 1, so the latest
        // click is (105, 102), the one expected below.
        server.receive(alice, to_server::walk_to_tile{ { 104 + i % 3, 102 } });
    }
    // Sent after alice's fifty requests, yet served in the same tick: her flood must not push his
    // walk back.
    server.receive(bob, to_server::walk_to_tile{ { 98, 100 } });
    server.tick();
    EXPECT_EQ(moves_seen_by_bob(), (std::vector<no::vector2<int>>{ { 105, 102 }, { 98, 100 } }));

    server.receive(alice, to_server::walk_to_tile{ { 110, 100 } });
    server.tick();
    server.tick();
    // Alice's next walk comes too soon after her last search. It is held for two ticks, not
    // dropped, and goes out in the third.
    EXPECT_TRUE(moves_seen_by_bob().empty());
    server.tick();
    EXPECT_EQ(moves_seen_by_bob(), (std::vector<no::vector2<int>>{ { 110, 100 } }));
}

TEST_F(server_session, chat_is_cleaned_and_cut_before_everyone_hears_it) {
    auto& server = start();
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    server.take_sent(alice);
    // The euro sign takes three bytes in UTF-8, so the cut at 200 bytes can fall inside it.
    const std::string euro{ "\xE2\x82\xAC" };
    struct row {
        const char* name;
        std::string text;
        std::string heard; // empty: nothing is sent
    };
    // In the last row 197 + 3 is exactly 200, so the character stays whole and just the z is lost.
    // With 199 bytes in front it would end at 202 and is left out.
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
            // Text with nothing left after the cleaning sends no frame at all, not an empty line.
            // The sender hears his own line like the others.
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
    // Compares the whole list, so it also shows that alice hears of bob's arrival once and of
    // nothing else.
    EXPECT_EQ(types(server.take_sent(alice)), std::vector<uint16_t>{ to_client::character_added::type });
    server.disconnect(bob);
    server.tick(2);
    EXPECT_EQ(types(server.take_sent(alice)), std::vector<uint16_t>{ to_client::object_removed::type });
    EXPECT_EQ(server.census().playing, 1);
    // Entering again works only if the account was freed when the connection went away.
    enter("bob");
    EXPECT_EQ(server.census().playing, 2);
}

TEST_F(server_session, a_borrowed_world_is_given_back_as_it_was_lent) {
    // Declared outside the loop, because both servers borrow this same world one after the other
    // and it must outlive them.
    world_state world;
    load_server_world(settings, world);
    int32_t first_id{ -1 };
    for (int run{ 0 }; run < 2; run++) {
        SCOPED_TRACE(run);
        start(&world);
        enter("alice");
        // Joins by hand instead of through enter(), so that the own_character frame with bob's
        // instance id is still there to be read.
        const int bob{ enter("bob", false) };
        driver->receive(bob, to_server::join_game{});
        driver->tick(2);
        const auto own = driver->take_sent(bob);
        ASSERT_FALSE(own.empty());
        to_client::own_character self;
        decode_sent(own.front(), self);
        const int32_t id{ self.object.instance_id };
        // The first run has nothing to compare with, hence the -1. In the second run bob must get
        // the same id, so the numbering of objects has to go back too, not just the objects.
        EXPECT_TRUE(first_id == -1 || id == first_id) << id << " after " << first_id;
        first_id = id;
        check_faults();
        // An instance id of -1 in each slot means that no object of this run is left behind for
        // the next server.
        EXPECT_TRUE(std::all_of(world.objects.objects.begin(), world.objects.objects.end(),
                                [](const game_object& object) { return object.instance_id == -1; }));
    }
}

// As the server runs: a client's outbox goes out every second tick, half of the clients in each,
// and nothing is lost or sent twice on the way.
TEST_F(server_session, each_client_hears_every_second_tick_and_half_of_them_in_each_tick) {
    // Passwords are hashed below before a server has been started, so the hashing is set up here
    // first.
    initialise_passwords();
    in_process_options lent;
    for (const char* name : { "alice", "bob" }) {
        // The accounts follow the pattern of name and "-password" that the fixture's logins use.
        // The minimal cost keeps the hashing quick.
        lent.accounts.emplace_back(name, hash_password(std::string{ name } + "-password", password_cost::minimal).value());
    }
    lent.ticks_per_send = 2;
    auto& server = start_lent(lent);
    const int alice{ enter("alice") };
    const int bob{ enter("bob") };
    server.take_sent(alice);
    server.take_sent(bob);
    std::vector<int> heard_after; // per line: the ticks until alice, then bob, had it
    for (const char* text : { "one", "two", "three" }) {
        SCOPED_TRACE(text);
        server.receive(bob, to_server::chat{ text });
        int alice_heard{ 0 };
        int bob_heard{ 0 };
        // Three ticks are one more than the longest wait, so a line sent twice would show. As
        // three is odd, each next line starts in the other half: a client that waited two ticks
        // then waits one.
        for (int tick{ 1 }; tick <= 3; tick++) {
            server.tick();
            for (auto [connection, heard] : { std::pair{ alice, &alice_heard }, std::pair{ bob, &bob_heard } }) {
                const auto sent = server.take_sent(connection);
                if (!sent.empty()) {
                    ASSERT_EQ(sent.size(), 1u);
                    EXPECT_EQ(decode_sent<to_client::chat_line>(sent.front()).text, text);
                    EXPECT_EQ(*heard, 0) << "sent twice";
                    *heard = tick;
                }
            }
        }
        // Zero would mean that the line never arrived; above two, a turn of this client would have
        // passed without it.
        EXPECT_GE(alice_heard, 1);
        EXPECT_LE(alice_heard, 2);
        EXPECT_GE(bob_heard, 1);
        EXPECT_LE(bob_heard, 2);
        heard_after.push_back(alice_heard);
        heard_after.push_back(bob_heard);
    }
    // The two halves: the two clients heard the first line in different ticks.
    EXPECT_NE(heard_after[0], heard_after[1]);
    check_faults();
}

TEST_F(server_session, servers_made_from_one_database_image_each_start_from_it) {
    initialise_passwords();
    storage prepared;
    ASSERT_TRUE(prepared.open(":memory:"));
    ASSERT_EQ(prepared.add_account("alice", hash_password("alice-password", password_cost::minimal).value()), add_account_result::added);
    in_process_options lent;
    // Taken after alice was added, so each server knows her, while carol is in no image. Both
    // servers get the same constant bytes and cannot change them for each other.
    lent.database_image = std::make_shared<const std::string>(prepared.image());
    // settings.updates does not exist: an update offered can only be the lent one.
    auto update = std::make_shared<update_folder>();
    update->full.push_back({ "textures/tiles.png", std::make_shared<const std::string>("0123456789") });
    // Copies the list as it stands, so it has to come after the file was added.
    update->assets_only = update->full;
    lent.update = update;
    // Lets carol's first login create her account; whether that happens again shows if a server
    // kept anything from the one before.
    settings.dev_register = true;
    for (int run{ 1 }; run <= 2; run++) {
        SCOPED_TRACE(run);
        auto& server = start_lent(lent);
        enter("alice", false);
        // Registered again in the second run: the first run's account stayed in that server's copy.
        enter("carol", false);
        // The log runs on over both servers, so the expected count is the number of the run. If
        // carol had been carried over, the second run would still find one line.
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.find("new account carol") != std::string::npos; }), run);
        const int updating{ server.connect() };
        server.receive(updating, to_server::version_check{ client_version - 1, false });
        server.tick();
        EXPECT_TRUE(server.hub().is_receiving_update(updating));
        check_faults();
    }
    // The storage the image was taken from is untouched as well: what the servers register does
    // not flow back into it.
    EXPECT_FALSE(prepared.find_account("carol"));
}
