// The server's game rules for arrival, sight and items: new characters and their kit, the world's
// non-player characters, what a client is told of the characters around it (far ones are not sent,
// one that comes near is added where it stands with its walk, one that goes away is removed, and
// one on the edge of sight neither comes nor goes), and what items do.

#include "gameplay_fixture.hpp"
#include "server/world/character_sight.hpp"

#include <cstring>

using namespace gameplay_test;

// ------------------------------------------------------------------------ arrival and neighbours

TEST_F(gameplay, a_new_character_gets_its_kit_and_sees_the_world_characters) {
    start();
    std::vector<sent_message> arrival;
    enter("alice", &arrival);
    const auto owns = all_of<to_client::own_character>(arrival);
    const auto& own = owns.front();
    const character_object& kit{ own.character };
    // The inventory is four slots wide, so the kit's fifth item, a second loaf in a slot of its
    // own, lands at (0, 1). That makes (1, 1) the first slot that must be empty.
    EXPECT_EQ(kit.inventory.get(0, 0), (item_instance{ item::coins, 25 }));
    EXPECT_EQ(kit.inventory.get(1, 0), (item_instance{ item::fishing_rod, 1 }));
    EXPECT_EQ(kit.inventory.get(2, 0), (item_instance{ item::sword, 1 }));
    EXPECT_EQ(kit.inventory.get(3, 0), (item_instance{ item::bread, 1 }));
    EXPECT_EQ(kit.inventory.get(0, 1), (item_instance{ item::bread, 1 }));
    EXPECT_TRUE(kit.inventory.get(1, 1).is_empty());
    for (const auto& worn : kit.equipment.items) {
        EXPECT_TRUE(worn.is_empty());
    }
    EXPECT_EQ(kit.stats[stat_index::life].experience, 9700);
    EXPECT_EQ(kit.stats[stat_index::life].level, 10);
    EXPECT_EQ(kit.stats[stat_index::life].current, 10);
    // Starts at 1 to leave out life, index 0, which was just checked at level 10.
    for (int stat{ 1 }; stat < character_stat_count; stat++) {
        EXPECT_EQ(kit.stats[stat].level, 1) << stat;
        EXPECT_EQ(kit.stats[stat].experience, 0) << stat;
    }
    EXPECT_EQ(tiles_apart(own.object.tile(), { 100, 100 }), 0);

    // Every character of the world file, named after its definition, goblins at their stats.
    const auto added = all_of<to_client::character_added>(arrival);
    int goblins{ 0 };
    int oswins{ 0 };
    for (const auto& npc : added) {
        EXPECT_EQ(npc.character.name, get_definition(npc.object.definition_id).name);
        if (npc.object.definition_id == object_kind::goblin) {
            goblins++;
            EXPECT_EQ(npc.character.stats[stat_index::life].level, 5);
            EXPECT_EQ(npc.character.stats[stat_index::melee].level, 2);
        }
        oswins += npc.object.definition_id == object_kind::oswin ? 1 : 0;
    }
    EXPECT_GE(goblins, 5);
    EXPECT_EQ(oswins, 1);
}

// An old database is built by hand and handed to the server as an image. start() creates no
// accounts when it is given one, so Alice has to be added here, with the password enter() logs in
// with.
TEST_F(gameplay, a_character_stored_before_the_starting_kit_gets_it_where_it_stood) {
    // start() does this too, but the password is hashed here before start() runs.
    initialise_passwords();
    storage database;
    ASSERT_TRUE(database.open(":memory:"));
    ASSERT_EQ(database.add_account("alice", hash_password("alice-password", password_cost::minimal).value()), add_account_result::added);
    stored_character old;
    old.account_id = database.find_account("alice")->id;
    // Not the spawn tile (100, 100), so finding her at (103, 101) shows that the stored place was
    // used.
    old.tile_x = 103;
    old.tile_y = 101;
    no::io_stream bytes;
    character_object{ 0 }.write(bytes); // what the first server stored: no items, no experience
    old.character.assign(bytes.data(), bytes.size());
    ASSERT_TRUE(database.save_characters({ old }));
    start(std::make_shared<const std::string>(database.image()));
    std::vector<sent_message> arrival;
    enter("alice", &arrival);
    const auto owns = all_of<to_client::own_character>(arrival);
    ASSERT_EQ(owns.size(), 1u);
    EXPECT_EQ(owns.front().object.tile(), (no::vector2<int>{ 103, 101 }));
    EXPECT_EQ(owns.front().character.stats[stat_index::life].level, 10);
    EXPECT_EQ(owns.front().character.inventory.get(2, 0), (item_instance{ item::sword, 1 }));
    EXPECT_TRUE(logged("alice: a character from before the starting kit; given the kit"));
}

TEST_F(gameplay, villagers_and_goblins_wander_near_home_while_oswin_keeps_his_post) {
    auto& server = start();
    const player alice{ enter("alice") };
    std::vector<sent_message> sent;
    for (int second{ 0 }; second < 40; second++) {
        server.tick(60);
        auto more = server.take_sent(alice.connection);
        sent.insert(sent.end(), more.begin(), more.end());
    }
    std::map<int32_t, int> walks;
    // operator[] on the map starts a definition that never walked at 0, so the checks for Oswin
    // and the guard can read it directly.
    for (const auto& walk : all_of<to_client::object_path>(sent)) {
        // front() below needs a path that is not empty. It is the goal of the walk, and it is
        // compared with where the character stands after the forty seconds, not where it set out.
        ASSERT_FALSE(walk.path.empty());
        walks[object(walk.instance_id).definition_id]++;
        // Each walk stays near where the character lives.
        EXPECT_LE(tiles_apart(walk.path.front(), object(walk.instance_id).tile()), 12) << walk.instance_id;
    }
    EXPECT_GT(walks[2], 0) << "villagers";
    EXPECT_GT(walks[object_kind::goblin], 0);
    EXPECT_EQ(walks[object_kind::oswin], 0);
    EXPECT_EQ(walks[5], 0) << "the guard";
}

// ----------------------------------------------------------------------------------------- items

TEST_F(gameplay, items_follow_the_game_rules_and_the_others_see_what_is_worn) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    // What Bob has been sent so far is dropped, so the counts below start with the first request.
    server.take_sent(bob.connection);
    character_object& hers{ character(alice.id) };

    server.receive(alice.connection, to_server::equip_item{ sword_slot });
    server.tick();
    EXPECT_EQ(hers.equipment.get(equipment_slot::main_hand), (item_instance{ item::sword, 1 }));
    EXPECT_TRUE(hers.inventory.get(sword_slot.x, sword_slot.y).is_empty());
    const auto equipped = all_of<to_client::character_equipped>(server.take_sent(bob.connection));
    ASSERT_EQ(equipped.size(), 1u);
    EXPECT_EQ(equipped.front().instance_id, alice.id);
    EXPECT_EQ(equipped.front().item(), (item_instance{ item::sword, 1 }));

    // Onto a different item: the two swap, and the others get the character anew.
    hers.inventory.set(sword_slot.x, sword_slot.y, { item::axe, 1 });
    server.receive(alice.connection, to_server::equip_item{ sword_slot });
    server.tick();
    EXPECT_EQ(hers.equipment.get(equipment_slot::main_hand), (item_instance{ item::axe, 1 }));
    EXPECT_EQ(hers.inventory.get(sword_slot.x, sword_slot.y), (item_instance{ item::sword, 1 }));
    const auto swapped = all_of<to_client::character_added>(server.take_sent(bob.connection));
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(swapped.front().character.equipment.get(equipment_slot::main_hand).definition_id, item::axe);

    // Unequipping into a full inventory is refused.
    fill_inventory(alice.id);
    // Slot 2 of the equipment is the main hand. The axe stays there because no inventory slot is
    // free to take it, and Bob is sent nothing.
    server.receive(alice.connection, to_server::unequip_item{ 2 });
    server.tick();
    EXPECT_EQ(hers.equipment.get(equipment_slot::main_hand), (item_instance{ item::axe, 1 }));
    EXPECT_TRUE(server.take_sent(bob.connection).empty());

    // Resting gives a point back, and then no more for a while; a loaf gives five.
    hers.stats[stat_index::life].current = 2;
    server.tick();
    EXPECT_EQ(hers.stats[stat_index::life].current, 3);
    // Life goes 2, 3, 8: the tick before gave one point, the loaf adds five, and this tick must
    // add none by resting. 8 is under her full life of 10, so no cap takes part.
    server.receive(alice.connection, to_server::eat_item{ bread_slot });
    server.tick();
    EXPECT_EQ(hers.stats[stat_index::life].current, 8);
    EXPECT_TRUE(hers.inventory.get(bread_slot.x, bread_slot.y).is_empty());
}

TEST_F(gameplay, item_requests_for_slots_the_player_may_not_use_are_ignored_and_logged) {
    auto& server = start();
    const player alice{ enter("alice") };
    struct row {
        std::function<void()> send;
        const char* logged;
    };
    // Slots are (column, row) in a grid of four columns, so (4, 0) is just past the edge while (3,
    // 3) is inside it and empty.
    const row rows[]{
        { [&] { server.receive(alice.connection, to_server::eat_item{ coins_slot }); }, "eat_item of something that is no food" },
        { [&] { server.receive(alice.connection, to_server::eat_item{ { 4, 0 } }); }, "eat_item of a slot outside the inventory (4, 0)" },
        { [&] { server.receive(alice.connection, to_server::eat_item{ { 0, -1 } }); }, "eat_item of a slot outside the inventory" }, // logged once
        { [&] { server.receive(alice.connection, to_server::equip_item{ { 3, 3 } }); }, "equip_item of an empty slot (3, 3)" },
        { [&] { server.receive(alice.connection, to_server::equip_item{ bread_slot }); }, "equip_item of something that cannot be worn" },
        { [&] { server.receive(alice.connection, to_server::unequip_item{ 10 }); }, "unequip_item of a slot outside the equipment (10)" },
        { [&] { server.receive(alice.connection, to_server::unequip_item{ 2 }); }, "unequip_item of an empty slot (2)" },
    };
    no::io_stream before;
    character(alice.id).write(before);
    // The log is not cleared between the rows, so a row's text may be found in the line of an
    // earlier one, as the third row's is in the second's.
    for (const auto& entry : rows) {
        entry.send();
        server.tick();
        EXPECT_TRUE(logged(entry.logged)) << entry.logged;
    }
    no::io_stream after;
    character(alice.id).write(after);
    EXPECT_EQ(std::string(before.data(), before.size()), std::string(after.data(), after.size()));
}

// ----------------------------------------------------------------------------------------- sight

namespace {

constexpr uint16_t added{ to_client::character_added::type };
constexpr uint16_t removed{ to_client::object_removed::type };
constexpr uint16_t walked{ to_client::move_object_to::type };

// The types of the messages about one character among those sent, in order.
std::vector<uint16_t> about(const std::vector<sent_message>& sent, int32_t id) {
    std::vector<uint16_t> types;
    // named says whether the message is about the character. Messages that carry the id in a known
    // field are decoded; the rest are read by their first four bytes.
    for (const auto& message : sent) {
        bool named{ false };
        if (message.type == added) {
            named = all_of<to_client::character_added>({ message }).front().object.instance_id == id;
        } else if (message.type == to_client::combat_hit::type) {
            // A hit is about both sides, so it counts whether the character struck or was struck.
            const auto hit = decode_sent<to_client::combat_hit>(message);
            named = hit.attacker_id == id || hit.target_id == id;
        } else if (message.type == walked) {
            named = decode_sent<to_client::move_object_to>(message).instance_id == id;
        } else if (message.type != to_client::own_character::type && message.type != to_client::chat_line::type &&
                   message.type != to_client::fish_caught::type && message.fields.size() >= 4) {
            // The other messages about a character lead with its instance id.
            int32_t first{ -1 };
            // The kinds ruled out above are not read this way, as their first bytes could match an
            // id by chance. The size check keeps the copy within the message, and memcpy reads the
            // number without needing it aligned.
            std::memcpy(&first, message.fields.data(), sizeof(first));
            named = first == id;
        }
        if (named) {
            types.push_back(message.type);
        }
    }
    return types;
}

}

// Alice goes away from Bob, who stands at the spawn (cell 6 of 16 tiles), and comes back; at each
// stop Bob takes a step, and what she hears of him is listed. Sight reaches 5 cells and lets go
// beyond 6.
TEST_F(gameplay, a_client_hears_of_a_character_only_while_it_is_in_sight_and_the_edge_does_not_flap) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    ASSERT_EQ(object(bob.id).tile(), (no::vector2<int>{ 100, 100 }));
    server.take_sent(alice.connection);
    // Within this test the name hides the fixture's stop().
    struct stop {
        const char* name;
        no::vector2<int> alice_at;
        std::vector<uint16_t> heard;
    };
    // A cell is the tile divided by 16 and rounded down, and Bob's 100 is in cell 6 on both axes.
    // So x = 20 is cell 1 and 5 off, x = 5 is cell 0 and 6 off, x = -12 is cell -1 and 7 off, and
    // y = 211 is cell 13 and 7 off. The rows build on each other: the same tile (5, 100) gives a
    // walk while she still knows him and nothing after he was removed.
    const stop stops[]{
        { "5 cells off: in sight", { 20, 100 }, { walked } },
        { "6 cells off, on the edge: kept", { 5, 100 }, { walked } },
        { "7 cells off: removed", { -12, 100 }, { removed } },
        { "6 cells off again: not yet back", { 5, 100 }, {} },
        { "7 cells off on the other axis", { 100, 211 }, {} },
        { "5 cells off: added where he stands", { 20, 100 }, { added, walked } },
        { "beside him", { 101, 100 }, { walked } },
    };
    for (const auto& [name, alice_at, heard] : stops) {
        SCOPED_TRACE(name);
        place(alice.id, alice_at);
        // This tick settles who is in sight before Bob moves, so an added message shows him at
        // (100, 100) and his step follows as a message of its own.
        server.tick();
        server.receive(bob.connection, to_server::walk_to_tile{ { 100, 101 } });
        server.tick(30);
        const auto sent = server.take_sent(alice.connection);
        EXPECT_EQ(about(sent, bob.id), heard);
        if (!heard.empty() && heard.front() == added) {
            EXPECT_EQ(all_of<to_client::character_added>(sent).front().object.tile(), (no::vector2<int>{ 100, 100 }));
        }
        // Bob goes back to his tile for the next row, and what Alice hears of it is thrown away so
        // that it is not counted there.
        server.receive(bob.connection, to_server::walk_to_tile{ { 100, 100 } });
        server.tick(30);
        server.take_sent(alice.connection);
    }
}

// Bob walks toward Alice, who does not know him: she learns him as he crosses into sight, where he
// is then, with the rest of his walk.
TEST_F(gameplay, a_character_that_walks_into_sight_is_added_where_it_is_with_the_rest_of_its_walk) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    // Alice was told of Bob when he entered. He is let go only beyond 6 cells, so she is put 7 off
    // for a tick first; going straight to the edge would leave him known to her.
    place(alice.id, { -12, 100 });
    server.tick();
    place(alice.id, { 5, 100 }); // cell 0: Bob at the spawn is on the edge, unknown to her
    server.tick();
    server.take_sent(alice.connection);
    no::vector2<int> goal{ -1, -1 };
    // x from 82 to 89 is in cell 5, five from Alice's cell 0, and y from 96 to 105 is in cell 6,
    // the same as hers. Bob crosses into sight at x = 95, so at least six tiles of his walk are
    // still ahead of him then.
    for (int x{ 82 }; x < 90 && goal.x == -1; x++) {
        for (int y{ 96 }; y < 106 && goal.x == -1; y++) {
            if (!world().grid.tile_at(x, y).is_solid() && !world().grid.tile_at(x, y).is_water()) {
                goal = { x, y };
            }
        }
    }
    ASSERT_NE(goal.x, -1) << "no open tile west of the spawn";
    server.receive(bob.connection, to_server::walk_to_tile{ goal });
    std::vector<sent_message> sent;
    for (int tick{ 0 }; tick < 1200 && object(bob.id).tile() != goal; tick++) {
        server.tick();
        auto more = server.take_sent(alice.connection);
        sent.insert(sent.end(), more.begin(), more.end());
    }
    ASSERT_EQ(object(bob.id).tile(), goal);
    // Exactly two messages: he is added once and his remaining walk follows as an object_path,
    // with no move_object_to for a walk that began out of her sight.
    ASSERT_EQ(about(sent, bob.id), (std::vector<uint16_t>{ added, to_client::object_path::type }));
    const auto arrivals = all_of<to_client::character_added>(sent);
    EXPECT_EQ(character_sight::cells_apart(arrivals.front().object.tile(), { 5, 100 }), character_sight::enter_cells) << "as he came into sight";
    const auto rest = all_of<to_client::object_path>(sent).front();
    ASSERT_FALSE(rest.path.empty());
    // A path lists its goal first.
    EXPECT_EQ(rest.path.front(), goal);
}

// A goblin dies by Bob's hand at its camp while Alice is far away: she hears nothing of it, nor of
// its return; Bob hears the blows and the death.
TEST_F(gameplay, the_fights_and_deaths_of_far_characters_are_not_sent) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    const int32_t goblin{ first_of(object_kind::goblin) };
    const no::vector2<int> camp{ object(goblin).tile() };
    // 120 tiles is seven and a half cells, so on each axis she ends at least 7 cells away, beyond
    // the 6 at which sight lets go. A camp at x = 50 puts her at 170, one at 150 puts her at 30.
    const no::vector2<int> far_off{ camp.x < 96 ? camp.x + 120 : camp.x - 120, camp.y < 96 ? camp.y + 120 : camp.y - 120 };
    place(alice.id, far_off);
    character(goblin).stats[stat_index::life].current = 1;
    character(bob.id).stats[stat_index::life] = { 40, 40, experience_for_level(40) };
    place(bob.id, beside(camp));
    // The tick takes the camp out of Alice's sight, and the messages that brings are dropped
    // before the fight starts.
    server.tick();
    server.take_sent(alice.connection);
    server.take_sent(bob.connection);
    server.receive(bob.connection, to_server::attack_start{ goblin });
    std::vector<sent_message> bobs;
    for (int second{ 0 }; second < 120 && object(goblin).instance_id != -1; second++) {
        server.tick(60);
        auto more = server.take_sent(bob.connection);
        bobs.insert(bobs.end(), more.begin(), more.end());
    }
    ASSERT_EQ(object(goblin).instance_id, -1) << "the goblin is still alive";
    const auto to_bob = about(bobs, goblin);
    ASSERT_FALSE(to_bob.empty());
    EXPECT_EQ(to_bob.back(), removed);
    EXPECT_NE(std::find(to_bob.begin(), to_bob.end(), to_client::combat_hit::type), to_bob.end());
    server.advance(60s);
    server.tick();
    // Alice's messages were last taken before the first blow, so this covers the fight, the death
    // and the return together.
    EXPECT_EQ(about(server.take_sent(alice.connection), goblin), std::vector<uint16_t>{});
}
