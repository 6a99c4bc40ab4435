// The server's game rules for fights and fishing: goblins fought to death and back, players who
// die, and catches at the lake.

#include "gameplay_fixture.hpp"

using namespace gameplay_test;

// ---------------------------------------------------------------------------------------- combat

TEST_F(gameplay, a_goblin_fought_to_death_gives_the_client_rule_experience_and_comes_back_home) {
    // start() makes fresh accounts for alice and bob, so both enter as new characters at the
    // spawn.
    auto& server = start();
    const player alice{ enter("alice") };
    std::vector<sent_message> bobs;
    const player bob{ enter("bob", &bobs) };
    const int32_t goblin{ first_of(object_kind::goblin) };
    // Copied now, because the goblin's slot in the world loses its instance id when it dies, and
    // the end of the test compares its return with this tile.
    const no::vector2<int> home{ object(goblin).tile() };
    // Bob stays at the spawn, far from the camp, and was sent the goblin when he came.
    EXPECT_GT(tiles_apart(object(bob.id).tile(), home), 20);
    const auto sent_goblin = all_of<to_client::character_added>(bobs);
    EXPECT_TRUE(std::any_of(sent_goblin.begin(), sent_goblin.end(), [&](const auto& added) { return added.object.instance_id == goblin; }));
    bobs.clear();
    character(alice.id).stats[stat_index::life] = { 40, 40, experience_for_level(40) }; // outlasts the goblin
    server.receive(alice.connection, to_server::equip_item{ sword_slot });
    place(alice.id, beside(object(goblin).tile()));
    server.receive(alice.connection, to_server::attack_target{ goblin });
    server.receive(alice.connection, to_server::attack_start{ goblin });
    std::vector<to_client::combat_hit> hits;
    // Sixty ticks count as a second, so the fight gets two minutes at most. The goblin's slot is
    // still read by its old id after its death, when instance_id turns to -1 and ends the loop.
    for (int second{ 0 }; second < 120 && object(goblin).instance_id != -1; second++) {
        server.tick(60);
        for (const auto& hit : all_of<to_client::combat_hit>(server.take_sent(alice.connection))) {
            hits.push_back(hit);
        }
        auto more = server.take_sent(bob.connection);
        bobs.insert(bobs.end(), more.begin(), more.end());
    }
    ASSERT_EQ(object(goblin).instance_id, -1) << "the goblin is still alive";
    // Bob hears of every blow, and then that the goblin is gone.
    const std::size_t bob_hits{ all_of<to_client::combat_hit>(bobs).size() };
    const auto removed = all_of<to_client::object_removed>(bobs);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().instance_id, goblin);
    // Gives the index of the last message of a type, or -1 if there is none: for hit, hit, removed
    // it gives 1 for the hits and 2 for the removal.
    const auto last_of = [&](uint16_t type) {
        std::ptrdiff_t last{ -1 };
        for (std::size_t i{ 0 }; i < bobs.size(); i++) {
            last = bobs[i].type == type ? static_cast<std::ptrdiff_t>(i) : last;
        }
        return last;
    };
    EXPECT_GT(last_of(to_client::object_removed::type), last_of(to_client::combat_hit::type))
        << "removed after the last blow";
    int64_t dealt{ 0 };
    int64_t taken{ 0 };
    for (const auto& hit : hits) {
        EXPECT_TRUE((hit.attacker_id == alice.id && hit.target_id == goblin) || (hit.attacker_id == goblin && hit.target_id == alice.id));
        EXPECT_GE(hit.damage, 0);
        (hit.attacker_id == alice.id ? dealt : taken) += hit.damage;
    }
    EXPECT_EQ(bob_hits, hits.size());
    // The sum comes out at exactly 5 only if the last blow reports no more than the life left, so
    // with 2 left a blow of 4 must count as 2.
    EXPECT_EQ(dealt, 5); // the goblin's life, never more
    EXPECT_GT(taken, 0) << "the goblin fought back";
    const character_object& hers{ character(alice.id) };
    EXPECT_EQ(hers.stats[stat_index::melee].experience, 12 * dealt);
    // Life experience did not start at 0 but at what was set above, so the 6 * 5 = 30 from the
    // fight comes on top of it.
    EXPECT_EQ(hers.stats[stat_index::life].experience, experience_for_level(40) + 6 * dealt);
    EXPECT_EQ(hers.stats[stat_index::life].current, 40 - taken);

    // The return needs both the thirty seconds and a tick afterwards, in which the server acts on
    // the time gone by.
    server.advance(30s);
    server.tick();
    // (Alice, resting after the fight, is sent anew as she gets her life back.)
    const auto added = all_of<to_client::character_added>(server.take_sent(bob.connection));
    // Looked for by definition and not by instance id, so the test does not depend on the goblin
    // keeping its id. Messages about Alice are filtered out the same way.
    const auto is_goblin = [](const to_client::character_added& back) { return back.object.definition_id == object_kind::goblin; };
    ASSERT_EQ(std::count_if(added.begin(), added.end(), is_goblin), 1);
    const auto& back = *std::find_if(added.begin(), added.end(), is_goblin);
    EXPECT_EQ(back.object.tile(), home);
    EXPECT_EQ(back.character.stats[stat_index::life].current, 5);
}

TEST_F(gameplay, a_player_who_dies_comes_back_at_the_spawn_with_full_life) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    const int32_t goblin{ first_of(object_kind::goblin) };
    character(goblin).stats[stat_index::life] = { 60, 60, experience_for_level(60) };
    character(alice.id).stats[stat_index::life].current = 1;
    place(alice.id, beside(object(goblin).tile()));
    server.receive(alice.connection, to_server::attack_start{ goblin });
    std::vector<sent_message> hers;
    // enter() already took the own_character of her arrival, so the next one to reach her stands
    // for her return.
    for (int second{ 0 }; second < 60 && all_of<to_client::own_character>(hers).empty(); second++) {
        server.tick(60);
        auto more = server.take_sent(alice.connection);
        hers.insert(hers.end(), more.begin(), more.end());
    }
    const auto again = all_of<to_client::own_character>(hers);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().object.tile(), (no::vector2<int>{ 100, 100 }));
    EXPECT_EQ(again.front().character.stats[stat_index::life].current, 10);
    EXPECT_EQ(character(alice.id).stats[stat_index::life].current, 10);
    // The others see her go and come back at the spawn; her own client keeps her and takes her anew.
    std::vector<uint16_t> about_her;
    // Bob's messages have not been taken since he entered, so this one batch holds the whole fight
    // and the return.
    for (const auto& message : server.take_sent(bob.connection)) {
        // The type is tested first because all_of gives an empty deque for a message of another
        // kind, and front() on that would be undefined behaviour.
        if (message.type == to_client::object_removed::type && all_of<to_client::object_removed>({ message }).front().instance_id == alice.id) {
            about_her.push_back(message.type);
        }
        if (message.type == to_client::character_added::type && all_of<to_client::character_added>({ message }).front().object.instance_id == alice.id) {
            about_her.push_back(message.type);
        }
    }
    EXPECT_EQ(about_her, (std::vector<uint16_t>{ to_client::object_removed::type, to_client::character_added::type }));
    EXPECT_TRUE(all_of<to_client::object_removed>(hers).empty());
    EXPECT_TRUE(logged("alice died; back at the spawn"));
}

// Three kinds of target are refused: Oswin with a chat line to the player, another player and an
// unknown id with a log line only. That is why exactly one chat line is expected below, though two
// of the four requests name Oswin.
TEST_F(gameplay, attacks_on_what_may_not_be_fought_change_nothing) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    const int32_t oswin{ first_of(object_kind::oswin) };
    place(alice.id, beside(object(oswin).tile()));
    server.receive(alice.connection, to_server::attack_target{ oswin });
    server.receive(alice.connection, to_server::attack_start{ oswin });
    server.receive(alice.connection, to_server::attack_start{ bob.id });
    server.receive(alice.connection, to_server::attack_start{ 999999 });
    // Five seconds, time enough for a blow to land had one of the requests started a fight.
    server.tick(300);
    const auto sent = server.take_sent(alice.connection);
    EXPECT_TRUE(all_of<to_client::combat_hit>(sent).empty());
    const auto lines = all_of<to_client::chat_line>(sent);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().text, "Fisherman Oswin has no quarrel with you.");
    EXPECT_TRUE(logged("ignored an attack on a player"));
    EXPECT_TRUE(logged("ignored an attack on no character"));
}

// --------------------------------------------------------------------------------------- fishing

TEST_F(gameplay, fishing_catches_trout_until_the_fisher_cannot_go_on) {
    const int32_t spot{ first_of(object_kind::fishing_spot) };
    const no::vector2<int> shore{ object(spot).tile() };
    // -1 means not found yet, and both loops stop as soon as a tile is found. With the spot at
    // (50, 60) the tiles are tried from (49, 59) to (51, 61), row by row, and the first water
    // wins.
    no::vector2<int> water{ -1, -1 };
    for (int dy{ -1 }; dy <= 1 && water.x == -1; dy++) {
        for (int dx{ -1 }; dx <= 1 && water.x == -1; dx++) {
            if (world().grid.tile_at(shore.x + dx, shore.y + dy).is_water()) {
                water = { shore.x + dx, shore.y + dy };
            }
        }
    }
    ASSERT_NE(water.x, -1);
    struct row {
        const char* name;
        std::function<void(server_session_driver&, const player&)> end;
    };
    // Each row ends the fishing in another way. The first two send a request; the last sends
    // nothing and only fills the bag, so the server has to notice the full inventory by itself.
    // Equipment slot 2 is the main hand, which holds the rod.
    const row rows[]{
        { "walks away", [](server_session_driver& server, const player& alice) { server.receive(alice.connection, to_server::walk_to_tile{ { 100, 100 } }); } },
        { "puts the rod away", [](server_session_driver& server, const player& alice) { server.receive(alice.connection, to_server::unequip_item{ 2 }); } },
        { "has a full inventory", [](server_session_driver&, const player& alice) { fill_inventory(alice.id); } },
    };
    for (const auto& entry : rows) {
        SCOPED_TRACE(entry.name);
        auto& server = start();
        const player alice{ enter("alice") };
        const player bob{ enter("bob") };
        place(alice.id, shore);
        server.receive(alice.connection, to_server::cast_fishing_rod{ water });
        server.tick();
        const auto refused = all_of<to_client::chat_line>(server.take_sent(alice.connection));
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused.front().text, "You need a fishing rod in your hand to fish.");

        // Equipping and casting arrive before the same tick, so they must be carried out in the
        // order received or the cast would be refused again.
        server.receive(alice.connection, to_server::equip_item{ rod_slot });
        server.receive(alice.connection, to_server::cast_fishing_rod{ water });
        server.tick();
        // For Bob this is the first take since he entered, so a size of 1 also shows that the
        // refused cast was never announced to him.
        for (const int connection : { alice.connection, bob.connection }) {
            const auto started = all_of<to_client::fishing_started>(server.take_sent(connection));
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started.front().instance_id, alice.id);
            EXPECT_EQ(started.front().tile, water);
        }
        server.tick(60 * 11);
        const auto caught = all_of<to_client::fish_caught>(server.take_sent(alice.connection));
        ASSERT_EQ(caught.size(), 2u);
        EXPECT_EQ(caught.front().item, (item_instance{ item::trout, 1 }));
        EXPECT_EQ(count(alice.id, item::trout), 2);
        EXPECT_EQ(character(alice.id).stats[stat_index::fishing].experience, 2 * experience_per_catch);

        entry.end(server, alice);
        // Two ticks are all the server gets to notice the end. Bob's messages were last taken at
        // the cast, so the single fishing_update also covers the eleven seconds of catching.
        server.tick(2);
        const auto stopped = all_of<to_client::fishing_update>(server.take_sent(bob.connection));
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_TRUE(stopped.front().stop);
        server.tick(60 * 6);
        EXPECT_TRUE(all_of<to_client::fish_caught>(server.take_sent(alice.connection)).empty());
        // start() would stop the old server as well, but only under the next row's trace. Stopping
        // here reports the driver's faults under the row that caused them.
        stop();
    }
}

TEST_F(gameplay, a_cast_at_anything_but_water_by_a_fishing_spot_is_ignored) {
    auto& server = start();
    const player alice{ enter("alice") };
    server.receive(alice.connection, to_server::equip_item{ rod_slot });
    for (const no::vector2<int> tile : { no::vector2<int>{ 100, 100 }, { -5, 3 }, { 1 << 30, 7 } }) {
        server.receive(alice.connection, to_server::cast_fishing_rod{ tile });
    }
    server.tick(400);
    EXPECT_TRUE(all_of<to_client::fishing_started>(server.take_sent(alice.connection)).empty());
    EXPECT_TRUE(logged("ignored cast_fishing_rod at no fishing water (100, 100)"));
}
