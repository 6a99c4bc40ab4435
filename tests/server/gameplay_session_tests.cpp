// The game rules of the server in process, on the game's own world, definitions and scripts as the
// build wrote them: new characters, non-player characters, items, combat, fishing, trading,
// dialogue and what survives a restart. The world is lent to each server, so a test can put its
// players where it needs them; every server hands the world back as it found it.

#include "server_harness.hpp"
#include "server/game_server.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_session.hpp"
#include "server/storage.hpp"

#include "game/character.hpp"
#include "game/protocol.hpp"
#include "game/quest.hpp"
#include "game/script.hpp"
#include "game/world.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>

using namespace std::chrono_literals;

namespace {

namespace item {
constexpr int32_t coins{ 0 };
constexpr int32_t sword{ 1 };
constexpr int32_t axe{ 3 };
constexpr int32_t fishing_rod{ 5 };
constexpr int32_t trout{ 10 };
constexpr int32_t bread{ 11 };
constexpr int32_t lucky_hook{ 12 };
}

namespace object_kind {
constexpr int32_t fishing_spot{ 0 };
constexpr int32_t oswin{ 3 };
constexpr int32_t goblin{ 4 };
}

// The starting kit's slots.
const no::vector2<int> coins_slot{ 0, 0 };
const no::vector2<int> rod_slot{ 1, 0 };
const no::vector2<int> sword_slot{ 2, 0 };
const no::vector2<int> bread_slot{ 3, 0 };

struct player {
    int connection{ -1 };
    int32_t id{ -1 };
};

// The messages of one kind, decoded in place (the character messages cannot be copied).
template<typename Message>
std::deque<Message> all_of(const std::vector<sent_message>& sent) {
    std::deque<Message> found;
    for (const auto& message : sent) {
        if (message.type == Message::type) {
            decode_sent(message, found.emplace_back());
        }
    }
    return found;
}

int tiles_apart(no::vector2<int> a, no::vector2<int> b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

class gameplay : public testing::Test {
protected:
    gameplay() {
        server_log::set_line_observer([this](const std::string& line) { log.push_back(line); });
        settings.assets = std::filesystem::absolute("assets").string();
        settings.updates = folder / "updates";
    }

    ~gameplay() override {
        server_log::set_line_observer(nullptr);
    }

    void TearDown() override {
        stop();
    }

    // One world for the whole run, loaded as the server loads its own.
    static world_state& world() {
        static world_state* loaded{ [] {
            auto* world = new world_state;
            server_settings settings;
            settings.assets = std::filesystem::absolute("assets").string();
            load_server_world(settings, *world);
            return world;
        }() };
        return *loaded;
    }

    server_session_driver& start(std::shared_ptr<const std::string> image = nullptr) {
        stop();
        initialise_passwords();
        in_process_options options;
        options.world = &world();
        options.database_image = std::move(image);
        if (!options.database_image) {
            for (const char* name : { "alice", "bob" }) {
                options.accounts.emplace_back(name, hash_password(std::string{ name } + "-password", password_cost::minimal).value());
            }
        }
        driver = std::make_unique<server_session_driver>(settings, std::move(options));
        EXPECT_TRUE(driver->start());
        return *driver;
    }

    // Checks the driver's rules, then the server goes (and gives the world back).
    void stop() {
        if (driver) {
            for (const auto& fault : driver->faults()) {
                ADD_FAILURE() << fault;
            }
        }
        driver.reset();
        log.clear();
    }

    // A restart: the next server starts from what this one stored.
    server_session_driver& restart() {
        driver->tick(2); // the last saves
        auto image = std::make_shared<const std::string>(driver->database_image());
        return start(image);
    }

    player enter(const std::string& name, std::vector<sent_message>* arrival = nullptr) {
        const int connection{ driver->connect() };
        driver->receive(connection, to_server::login{ name, name + "-password" });
        driver->tick(2);
        driver->receive(connection, to_server::join_game{});
        driver->tick(2);
        auto sent = driver->take_sent(connection);
        const auto own = all_of<to_client::own_character>(sent);
        EXPECT_EQ(own.size(), 1u) << name;
        const player joined{ connection, own.empty() ? -1 : own.front().object.instance_id };
        if (arrival) {
            *arrival = std::move(sent);
        }
        return joined;
    }

    static character_object& character(int32_t id) {
        return *world().objects.find_character(id);
    }
    static game_object& object(int32_t id) {
        return world().objects.objects[id];
    }
    static void place(int32_t id, no::vector2<int> tile) {
        object(id).position = tile_center(tile);
    }
    static int32_t first_of(int32_t definition_id) {
        for (const auto& object : world().objects.objects) {
            if (object.instance_id != -1 && object.definition_id == definition_id) {
                return object.instance_id;
            }
        }
        ADD_FAILURE() << "the world holds no object of definition " << definition_id;
        return -1;
    }
    // A dry tile to stand on next to the tile.
    static no::vector2<int> beside(no::vector2<int> tile) {
        const chunk_grid& grid{ world().grid };
        for (const no::vector2<int> step : { no::vector2<int>{ -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 }, { -1, -1 }, { 1, 1 }, { -1, 1 }, { 1, -1 } }) {
            const no::vector2<int> next{ tile.x + step.x, tile.y + step.y };
            if (!grid.is_out_of_bounds(next.x, next.y) && !grid.tile_at(next.x, next.y).is_solid() && !grid.tile_at(next.x, next.y).is_water()) {
                return next;
            }
        }
        ADD_FAILURE() << "nowhere to stand beside (" << tile.x << ", " << tile.y << ")";
        return tile;
    }
    // Every empty inventory slot gets a loaf of bread.
    static void fill_inventory(int32_t id) {
        for (auto& slot : character(id).inventory.items) {
            if (slot.is_empty()) {
                slot = { item::bread, 1 };
            }
        }
    }
    static int64_t count(int32_t id, int32_t item_id) {
        int64_t total{ 0 };
        for (const auto& slot : character(id).inventory.items) {
            total += slot.definition_id == item_id ? slot.stack : 0;
        }
        return total;
    }

    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    test::temporary_folder folder;
    server_settings settings;
    std::vector<std::string> log;
    std::unique_ptr<server_session_driver> driver;
};

}

// ------------------------------------------------------------------------ arrival and neighbours

TEST_F(gameplay, a_new_character_gets_its_kit_and_sees_the_world_characters) {
    start();
    std::vector<sent_message> arrival;
    enter("alice", &arrival);
    const auto owns = all_of<to_client::own_character>(arrival);
    const auto& own = owns.front();
    const character_object& kit{ own.character };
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

TEST_F(gameplay, a_character_stored_before_the_starting_kit_gets_it_where_it_stood) {
    initialise_passwords();
    storage database;
    ASSERT_TRUE(database.open(":memory:"));
    ASSERT_EQ(database.add_account("alice", hash_password("alice-password", password_cost::minimal).value()), add_account_result::added);
    stored_character old;
    old.account_id = database.find_account("alice")->id;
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
    for (const auto& walk : all_of<to_client::object_path>(sent)) {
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
    server.receive(alice.connection, to_server::unequip_item{ 2 });
    server.tick();
    EXPECT_EQ(hers.equipment.get(equipment_slot::main_hand), (item_instance{ item::axe, 1 }));
    EXPECT_TRUE(server.take_sent(bob.connection).empty());

    // Resting gives a point back, and then no more for a while; a loaf gives five.
    hers.stats[stat_index::life].current = 2;
    server.tick();
    EXPECT_EQ(hers.stats[stat_index::life].current, 3);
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
    for (const auto& entry : rows) {
        entry.send();
        server.tick();
        EXPECT_TRUE(logged(entry.logged)) << entry.logged;
    }
    no::io_stream after;
    character(alice.id).write(after);
    EXPECT_EQ(std::string(before.data(), before.size()), std::string(after.data(), after.size()));
}

// ---------------------------------------------------------------------------------------- combat

TEST_F(gameplay, a_goblin_fought_to_death_gives_the_client_rule_experience_and_comes_back_home) {
    auto& server = start();
    const player alice{ enter("alice") };
    const player bob{ enter("bob") };
    const int32_t goblin{ first_of(object_kind::goblin) };
    const no::vector2<int> home{ object(goblin).tile() };
    character(alice.id).stats[stat_index::life] = { 40, 40, experience_for_level(40) }; // outlasts the goblin
    server.receive(alice.connection, to_server::equip_item{ sword_slot });
    place(alice.id, beside(object(goblin).tile()));
    server.receive(alice.connection, to_server::attack_target{ goblin });
    server.receive(alice.connection, to_server::attack_start{ goblin });
    std::vector<to_client::combat_hit> hits;
    std::size_t bob_hits{ 0 };
    for (int second{ 0 }; second < 120 && object(goblin).instance_id != -1; second++) {
        server.tick(60);
        for (const auto& hit : all_of<to_client::combat_hit>(server.take_sent(alice.connection))) {
            hits.push_back(hit);
        }
        bob_hits += all_of<to_client::combat_hit>(server.take_sent(bob.connection)).size();
    }
    ASSERT_EQ(object(goblin).instance_id, -1) << "the goblin is still alive";
    int64_t dealt{ 0 };
    int64_t taken{ 0 };
    for (const auto& hit : hits) {
        EXPECT_TRUE((hit.attacker_id == alice.id && hit.target_id == goblin) || (hit.attacker_id == goblin && hit.target_id == alice.id));
        EXPECT_GE(hit.damage, 0);
        (hit.attacker_id == alice.id ? dealt : taken) += hit.damage;
    }
    EXPECT_EQ(bob_hits, hits.size());
    EXPECT_EQ(dealt, 5); // the goblin's life, never more
    EXPECT_GT(taken, 0) << "the goblin fought back";
    const character_object& hers{ character(alice.id) };
    EXPECT_EQ(hers.stats[stat_index::melee].experience, 12 * dealt);
    EXPECT_EQ(hers.stats[stat_index::life].experience, experience_for_level(40) + 6 * dealt);
    EXPECT_EQ(hers.stats[stat_index::life].current, 40 - taken);

    server.advance(30s);
    server.tick();
    // (Alice, resting after the fight, is sent anew as she gets her life back.)
    const auto added = all_of<to_client::character_added>(server.take_sent(bob.connection));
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
    const auto seen = all_of<to_client::character_added>(server.take_sent(bob.connection));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().object.instance_id, alice.id);
    EXPECT_TRUE(logged("alice died; back at the spawn"));
}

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

        server.receive(alice.connection, to_server::equip_item{ rod_slot });
        server.receive(alice.connection, to_server::cast_fishing_rod{ water });
        server.tick();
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
        server.tick(2);
        const auto stopped = all_of<to_client::fishing_update>(server.take_sent(bob.connection));
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_TRUE(stopped.front().stop);
        server.tick(60 * 6);
        EXPECT_TRUE(all_of<to_client::fish_caught>(server.take_sent(alice.connection)).empty());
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

// --------------------------------------------------------------------------------------- trading

TEST_F(gameplay, trades_complete_cancel_and_refuse_as_the_players_would_expect) {
    enum class ending { complete, cancel, no_room, not_owned, logout };
    struct row {
        const char* name;
        ending how;
    };
    for (const row& entry : { row{ "complete", ending::complete }, row{ "cancel", ending::cancel }, row{ "no room", ending::no_room },
                              row{ "an item not owned", ending::not_owned }, row{ "logout mid-trade", ending::logout } }) {
        SCOPED_TRACE(entry.name);
        auto& server = start();
        const player alice{ enter("alice") };
        const player bob{ enter("bob") };
        place(bob.id, { 101, 100 });
        character(bob.id).inventory.set(coins_slot.x, coins_slot.y, { item::coins, 100 });
        server.receive(alice.connection, to_server::trade_request{ bob.id });
        server.tick();
        // From here on nothing but the trade moves items (the no-room case fills an inventory itself).
        server.check_items(entry.how != ending::no_room);
        EXPECT_EQ(all_of<to_client::trade_requested>(server.take_sent(bob.connection)).size(), 1u);
        server.receive(bob.connection, to_server::trade_request{ alice.id });
        server.tick();
        for (const auto& [side, other] : { std::pair{ alice, bob }, std::pair{ bob, alice } }) {
            const auto opened = all_of<to_client::trade_requested>(server.take_sent(side.connection));
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front().instance_id, other.id);
        }

        if (entry.how == ending::not_owned) {
            server.receive(alice.connection, to_server::trade_offer_item{ { item::axe, 1 } });
            server.receive(alice.connection, to_server::trade_offer_item{ { item::coins, 26 } });
            server.tick();
            EXPECT_TRUE(all_of<to_client::trade_item_added>(server.take_sent(bob.connection)).empty());
            EXPECT_TRUE(logged("ignored trade_offer_item of an item it does not hold (item 3 x 1)"));
            EXPECT_EQ(count(alice.id, item::coins), 25);
            continue;
        }
        server.receive(alice.connection, to_server::trade_offer_item{ { item::sword, 1 } });
        const int32_t bob_offers{ entry.how == ending::no_room ? item::axe : item::coins };
        if (entry.how == ending::no_room) {
            character(bob.id).inventory.set(3, 3, { item::axe, 1 });
            server.receive(bob.connection, to_server::trade_offer_item{ { item::axe, 1 } });
        } else {
            server.receive(bob.connection, to_server::trade_offer_item{ { item::coins, 100 } });
        }
        server.tick();
        EXPECT_EQ(count(alice.id, item::sword), 0) << "an offered item is out of the inventory";
        const auto offered = all_of<to_client::trade_item_added>(server.take_sent(bob.connection));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered.front().item, (item_instance{ item::sword, 1 }));
        server.take_sent(alice.connection);

        switch (entry.how) {
        case ending::complete: {
            server.receive(alice.connection, to_server::trade_answer{ true });
            server.tick();
            EXPECT_EQ(all_of<to_client::trade_partner_accepted>(server.take_sent(bob.connection)).front().accepted, true);
            server.receive(bob.connection, to_server::trade_answer{ true });
            server.tick();
            EXPECT_EQ(all_of<to_client::trade_partner_accepted>(server.take_sent(alice.connection)).front().accepted, true);
            // The second to accept hears the server's word that the trade went through, too.
            const auto confirmed = all_of<to_client::trade_partner_accepted>(server.take_sent(bob.connection));
            ASSERT_EQ(confirmed.size(), 1u);
            EXPECT_TRUE(confirmed.front().accepted);
            EXPECT_EQ(count(alice.id, item::coins), 125);
            EXPECT_EQ(count(alice.id, item::sword), 0);
            EXPECT_EQ(count(bob.id, item::sword), 2); // his own and hers
            EXPECT_EQ(count(bob.id, item::coins), 0);
            // What changed hands is stored: after a restart each holds it once.
            restart();
            std::vector<sent_message> arrival;
            enter("alice", &arrival);
            const auto owns = all_of<to_client::own_character>(arrival);
            const character_object& stored{ owns.front().character };
            int64_t coins{ 0 }, swords{ 0 };
            for (const auto& slot : stored.inventory.items) {
                coins += slot.definition_id == item::coins ? slot.stack : 0;
                swords += slot.definition_id == item::sword ? slot.stack : 0;
            }
            EXPECT_EQ(coins, 125);
            EXPECT_EQ(swords, 0);
            break;
        }
        case ending::cancel: {
            server.receive(bob.connection, to_server::trade_answer{ false });
            server.tick();
            const auto cancelled = all_of<to_client::trade_cancelled>(server.take_sent(alice.connection));
            ASSERT_EQ(cancelled.size(), 1u);
            EXPECT_EQ(cancelled.front().instance_id, bob.id);
            EXPECT_EQ(count(alice.id, item::sword), 1);
            EXPECT_EQ(count(bob.id, item::coins), 100);
            break;
        }
        case ending::no_room: {
            fill_inventory(alice.id);
            server.receive(alice.connection, to_server::trade_answer{ true });
            server.receive(bob.connection, to_server::trade_answer{ true });
            server.tick();
            const auto hers = server.take_sent(alice.connection);
            const auto his = server.take_sent(bob.connection);
            EXPECT_EQ(all_of<to_client::chat_line>(hers).back().text, "Not enough space in your inventory.");
            EXPECT_EQ(all_of<to_client::chat_line>(his).back().text, "Other player does not have enough space.");
            EXPECT_FALSE(all_of<to_client::trade_partner_accepted>(hers).back().accepted);
            EXPECT_FALSE(all_of<to_client::trade_partner_accepted>(his).back().accepted);
            EXPECT_EQ(count(alice.id, item::axe), 0);
            EXPECT_EQ(count(bob.id, item::sword), 1); // his own
            EXPECT_EQ(count(bob.id, bob_offers), 0);
            break;
        }
        case ending::logout: {
            server.disconnect(alice.connection);
            server.tick(3);
            const auto cancelled = all_of<to_client::trade_cancelled>(server.take_sent(bob.connection));
            ASSERT_EQ(cancelled.size(), 1u);
            EXPECT_EQ(cancelled.front().instance_id, alice.id);
            EXPECT_EQ(count(bob.id, item::coins), 100);
            std::vector<sent_message> arrival;
            enter("alice", &arrival);
            EXPECT_EQ(all_of<to_client::own_character>(arrival).front().character.inventory.get(sword_slot.x, sword_slot.y),
                      (item_instance{ item::sword, 1 }));
            break;
        }
        case ending::not_owned: break;
        }
    }
}

// -------------------------------------------------------------------------------------- dialogue

TEST_F(gameplay, oswins_quest_runs_on_the_server_and_survives_a_restart) {
    world(); // the definitions and the asset folder
    script_tree oswin_script;
    oswin_script.load(3);
    ASSERT_NE(oswin_script.id, -1);
    const auto choice = [&](const std::string& text) {
        for (const auto& [id, node] : oswin_script.nodes) {
            if (const auto* answer = dynamic_cast<const choice_node*>(node.get()); answer && answer->text == text) {
                return id;
            }
        }
        ADD_FAILURE() << "no choice " << text;
        return -1;
    };
    auto& server = start();
    const player alice{ enter("alice") };
    const int32_t oswin{ first_of(object_kind::oswin) };

    server.receive(alice.connection, to_server::start_script{ 3 });
    server.tick();
    EXPECT_TRUE(logged("ignored start_script with no such script within talking distance (script 3)"));

    place(alice.id, beside(object(oswin).tile()));
    const auto talk = [&](std::vector<std::string> picks) {
        server.receive(alice.connection, to_server::start_script{ 3 });
        for (const auto& pick : picks) {
            server.receive(alice.connection, to_server::choose_dialogue_option{ choice(pick) });
        }
        server.tick(3); // a script is read from the disk: one start every few ticks
    };
    talk({ "Do you need any help?", "I'll catch three trout for you.", "I'll be back." });
    // A flood of starts: the first is taken, the rest of the tick's are not.
    server.receive(alice.connection, to_server::start_script{ 3 });
    server.receive(alice.connection, to_server::start_script{ 3 });
    server.tick(3);
    EXPECT_TRUE(logged("ignored start_script too soon after the last"));

    // Without the trout the hand-over is no choice of the message shown.
    talk({ "Here are your three trout." });
    EXPECT_TRUE(logged("ignored choose_dialogue_option of a node that is not a choice shown"));
    EXPECT_EQ(count(alice.id, item::lucky_hook), 0);

    for (int trout{ 0 }; trout < 3; trout++) {
        item_instance one{ item::trout, 1 };
        character(alice.id).inventory.add(one);
    }
    // A walk ends the conversation (here one onto the tile she stands on, so she stays within
    // talking distance): an answer after it is no answer.
    server.receive(alice.connection, to_server::start_script{ 3 });
    server.tick(3);
    server.receive(alice.connection, to_server::walk_to_tile{ object(alice.id).tile() });
    server.receive(alice.connection, to_server::choose_dialogue_option{ choice("Here are your three trout.") });
    server.tick();
    EXPECT_TRUE(logged("ignored choose_dialogue_option outside a dialogue"));
    EXPECT_EQ(count(alice.id, item::lucky_hook), 0);

    talk({ "Here are your three trout.", "Goodbye." });
    EXPECT_EQ(count(alice.id, item::trout), 0);
    EXPECT_EQ(count(alice.id, item::lucky_hook), 1);
    EXPECT_GT(count(alice.id, item::coins), 25);
    const int64_t coins{ count(alice.id, item::coins) };

    server.disconnect(alice.connection);
    restart();
    std::vector<sent_message> arrival;
    enter("alice", &arrival);
    auto owns = all_of<to_client::own_character>(arrival);
    auto& own = owns.front();
    const game_variable* helped{ own.variables.find_global("oswin_quest") };
    ASSERT_NE(helped, nullptr);
    EXPECT_EQ(helped->value, "2");
    const auto quest = std::find_if(own.quests.begin(), own.quests.end(), [](const quest_instance& q) { return q.quest_id == 1; });
    ASSERT_NE(quest, own.quests.end());
    EXPECT_TRUE(is_done(*quest, false));
    int64_t stored_coins{ 0 };
    for (const auto& slot : own.character.inventory.items) {
        stored_coins += slot.definition_id == item::coins ? slot.stack : 0;
    }
    EXPECT_EQ(stored_coins, coins);
}
