// The server's game rules for dialogue: Oswin's quest through scripts, and what survives a restart.

#include "gameplay_fixture.hpp"

using namespace gameplay_test;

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
