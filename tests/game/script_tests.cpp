/*
 * Builds or loads dialogue trees, walks them and checks both what they show and what they change.
 * A script_builder links nodes into a script_tree, player lends the tree its inventory, quests,
 * variables and world, and conversation listens for each shown message and answers it by choice
 * text. State has to be lent and the listener attached before start, since effects and conditions
 * run during the walk. Replacing tree.roll fixes the random draws. The object, item and quest
 * definitions are global and are installed again for each test of the fixture.
 */
#include "game/script.hpp"

#include "game/character.hpp"
#include "game/object.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "game_scripts.hpp"
#include "log_capture.hpp"
#include "no/io_stream.hpp"
#include "script_builder.hpp"
#include "script_graph.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Dialogue scripts: every node kind on a small tree, the walk between shown nodes, damaged files,
// and Oswin's quest walked through the generated script file.

namespace {

// These ids double as positions in the 13-element item list built below, so an id above 12 needs a
// longer list and a higher loop bound.
constexpr int32_t coins{ 0 };
constexpr int32_t fishing_rod{ 5 };
constexpr int32_t trout{ 10 };
constexpr int32_t bread{ 11 };
constexpr int32_t lucky_hook{ 12 };

// The content's definitions as far as the scripts need them: the character object, stack sizes,
// the rod's equipment slot and the two quests.
void load_content_definitions() {
    // Entry 0 is filler that puts the character at position 1, equal to its id. player creates its
    // object from definition 1.
    std::vector<object_definition> objects(2);
    objects[0].id = 0;
    objects[1].id = 1;
    objects[1].type = character_object_type;
    // The loader takes a stream, so the definitions are written to memory first and read back from
    // there.
    no::io_stream object_stream;
    write_object_definitions(object_stream, objects);
    load_object_definitions(object_stream);

    std::vector<item_definition> items(13);
    for (int32_t id{ 0 }; id < 13; id++) {
        items[id].id = id;
        items[id].name = "item " + std::to_string(id);
    }
    // Lets any amount of coins used here fit in one stack, which player::give relies on when it
    // adds them in a single call.
    items[coins].max_stack = 1'000'000'000;
    items[fishing_rod].type = 1;
    items[fishing_rod].equipment_slot = equipment_slot::main_hand;
    no::io_stream item_stream;
    write_item_definitions(item_stream, items);
    load_item_definitions(item_stream);

    // The node cases depend on these numbers: task 1 of quest 1 needs three steps, tasks 2 and 3
    // need one each, and task 3 is the optional one.
    quest_definition_list quests;
    quests.quests.push_back({ "Fisherman's Friend", 1, {}, 0,
                              { { "Catch three trout", 1, 3, false }, { "Bring the trout to Oswin", 2, 1, false },
                                { "Ask Oswin about the lake", 3, 1, true } } });
    quests.quests.push_back({ "A Guard's Lunch", 2, {}, 0, { { "Bring the guard some bread", 1, 1, false } } });
    set_quest_definitions(quests);
}

// A player in a world, lending its state to the trees it opens.
struct player {
    // Owns the object and the character that the pointers below and the lent tree refer to.
    world_state world;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    int32_t object_id{ -1 };
    character_object* character{ nullptr };

    player() {
        object_id = world.objects.add_object(1);
        character = world.objects.find_character(object_id);
        // Differs from the target of the warp case in both x and z, so a warp that changes just
        // one of them is noticed.
        world.objects.get_object(object_id)->position = { 100.5f, 5.0f, 100.5f };
    }

    // Hands over pointers, not copies: what the script changes shows up in this player straight
    // away, and the player must outlive each start or choice made on the tree.
    void lend(script_tree& tree) {
        tree.variables = &variables;
        tree.player_object_id = object_id;
        tree.inventory = &character->inventory;
        tree.equipment = &character->equipment;
        tree.stats = character->stats;
        tree.quests = &quests;
        tree.world = &world;
    }

    void give(int32_t definition_id, int64_t stack) {
        // Coins go in as one stack, other items one at a time: 25 coins are one add with stack 25,
        // three trout are three adds with stack 1. Zero trout add nothing, which the quest test
        // uses for its empty-handed run.
        for (int64_t i{ 0 }; i < (definition_id == coins ? 1 : stack); i++) {
            item_instance item{ definition_id, definition_id == coins ? stack : 1 };
            character->inventory.add(item);
        }
    }

    // Sums over all inventory entries, so it gives the same answer for one stack of 3 and three
    // stacks of 1. Equipped items are not counted.
    int64_t count(int32_t definition_id) const {
        int64_t total{ 0 };
        for (const auto& item : character->inventory.items) {
            total += item.definition_id == definition_id ? item.stack : 0;
        }
        return total;
    }

    int32_t steps(int32_t quest_id, int32_t task_id) const {
        for (const auto& quest : quests) {
            for (const auto& entry : quest.progress) {
                if (quest.quest_id == quest_id && entry.task_id == task_id) {
                    return entry.steps;
                }
            }
        }
        // Kept apart from 0, because a task that was started with 0 steps affects is_done while a
        // task without an entry does not.
        return -1; // no entry
    }

    std::string global(const std::string& name) {
        const game_variable* variable{ variables.find_global(name) };
        // Separates a missing variable from one that exists with an empty value.
        return variable ? variable->value : "(none)";
    }

    std::string local(int32_t scope, const std::string& name) {
        const game_variable* variable{ variables.find_local(scope, name) };
        return variable ? variable->value : "(none)";
    }
};

// What a dialogue box would see: the last message and its choices.
struct conversation {
    // A reference, so the tree must outlive the conversation's use of it. In return the tree's
    // listener points back at this object.
    script_tree& tree;
    std::vector<choice_entry> choices;
    std::string message;
    int shown{ 0 };

    explicit conversation(script_tree& tree) : tree{ tree } {
        // The listener captures this, so the conversation must stay at its address while the tree
        // can still show messages. A copy would not be updated, as the listener would go on
        // writing to the original.
        tree.listen([this](const choice_event& event) {
            choices = event.choices;
            // Needs this-> because plain tree names the constructor's parameter here, which the
            // lambda does not capture. The tree must have set current before it calls the
            // listener, or the message would be the previous one.
            const auto* node = dynamic_cast<const message_node*>(this->tree.find_node(this->tree.current));
            message = node ? node->text : "(not a message)";
            // Counts events, so a test can tell one message from a repeat and from none at all.
            shown++;
        });
    }

    std::vector<std::string> choice_texts() const {
        std::vector<std::string> texts;
        for (const auto& entry : choices) {
            texts.push_back(entry.text);
        }
        return texts;
    }

    // Picks the offered choice with this text; fails the test when it is not offered.
    void pick(const std::string& text) {
        for (const auto& entry : choices) {
            if (entry.text == text) {
                // Showing the next message replaces choices while this loop is still walking it,
                // so the function has to return right after the call and not touch entry again.
                tree.select_choice(entry.node_id);
                return;
            }
        }
        ADD_FAILURE() << "\"" << text << "\" is not offered after \"" << message << "\"";
    }
};

// Puts a line break after each captured warning, so a single comparison covers their wording,
// number and order. The division case below expects two lines this way.
std::string warnings(const test::log_capture& log) {
    std::string text;
    for (const auto& message : log.find(no::debug::message_type::warning, "")) {
        text += message + "\n";
    }
    return text;
}

class scripts : public testing::Test {
protected:
    void SetUp() override {
        load_content_definitions();
    }
    void TearDown() override {
        // Only the quest definitions are emptied. Object and item definitions stay loaded until
        // the next SetUp replaces them.
        set_quest_definitions({});
    }
};

// A row of the node table: the node under test is the entry; a condition leads to the message
// "true" (slot 1) or "false" (slot 0), anything else to the message "after" on slot 0.
struct node_case {
    std::string name;
    std::function<int32_t(script_builder&)> build; // returns the node under test
    // Runs before the node is built and the tree is started, so the script finds this state from
    // its first step.
    std::function<void(player&)> prepare;
    std::string shown;
    // Left empty in rows that only test a branch. The loop checks for that first, since calling an
    // empty std::function throws.
    std::function<void(player&)> check; // after start, for effects
};

}

TEST_F(scripts, each_node_kind_takes_its_branch_or_applies_its_effect_once) {
    const auto nothing = [](player&) {};
    // Captures by value, because the returned function runs later, after the helper's arguments
    // are gone.
    const auto with_trout = [](int64_t count) { return [count](player& p) { p.give(trout, count); }; };
    // The type decides how values compare. "10" beats "9" as an integer by value and as text by
    // length, 2 characters against 1, while alphabetical order would put it first and give false.
    const auto with_global = [](int32_t type, const std::string& value) {
        return [type, value](player& p) { p.variables.create_global({ type, "x", value, true }); };
    };
    // Sets level and current points to different numbers, 5 and 2 in the rows, so that a check
    // which reads the wrong one takes the wrong branch.
    const auto fishing_level = [](int32_t level, int32_t current) {
        return [level, current](player& p) {
            p.character->stats[stat_index::fishing].level = level;
            p.character->stats[stat_index::fishing].current = current;
        };
    };
    // In the stat rows, comparison 0 means level at least, 1 level below, 2 points at least and 3
    // points below. With level 5 and 2 points, "below 3" is true for the points alone. The
    // equipped rod shows that has_item ignores equipment unless its last argument asks for it.
    const node_case cases[]{
        { "has 3 trout of 3", [](script_builder& b) { return b.has_item(trout, 3); }, with_trout(3), "true" },
        { "has 2 trout of 3", [](script_builder& b) { return b.has_item(trout, 3); }, with_trout(2), "false" },
        { "rod equipped, equipment not asked", [](script_builder& b) { return b.has_item(fishing_rod, 1); },
          [](player& p) { p.character->equip({ fishing_rod, 1 }); }, "false" },
        { "rod equipped, equipment asked", [](script_builder& b) { return b.has_item(fishing_rod, 1, true); },
          [](player& p) { p.character->equip({ fishing_rod, 1 }); }, "true" },
        { "fishing level 5 at least 5", [](script_builder& b) { return b.stat_check(stat_index::fishing, 0, 5); }, fishing_level(5, 2), "true" },
        { "fishing level 5 below 5", [](script_builder& b) { return b.stat_check(stat_index::fishing, 1, 5); }, fishing_level(5, 2), "false" },
        { "fishing points 2 at least 3", [](script_builder& b) { return b.stat_check(stat_index::fishing, 2, 3); }, fishing_level(5, 2), "false" },
        { "fishing points 2 below 3", [](script_builder& b) { return b.stat_check(stat_index::fishing, 3, 3); }, fishing_level(5, 2), "true" },
        { "stat 7 does not exist", [](script_builder& b) { return b.stat_check(7, 0, 0); }, nothing, "false" },
        { "global integer 10 > 9", [](script_builder& b) { return b.var_check(true, "x", game_variable_greater, "9"); },
          with_global(game_variable_integer, "10"), "true" },
        { "global text 10 > 9 compares lengths", [](script_builder& b) { return b.var_check(true, "x", game_variable_greater, "9"); },
          with_global(game_variable_text, "10"), "true" },
        { "global integer 8 > 9", [](script_builder& b) { return b.var_check(true, "x", game_variable_greater, "9"); },
          with_global(game_variable_integer, "8"), "false" },
        { "empty operand matches an empty value", [](script_builder& b) { return b.var_check(true, "x", game_variable_not_equal, ""); },
          with_global(game_variable_text, ""), "true" },
        { "operand from a local variable", [](script_builder& b) {
              return b.var_check(true, "x", game_variable_equal, "y", variable_operand_source::local_variable);
          },
          [](player& p) {
              p.variables.create_global({ game_variable_integer, "x", "4", true });
              // 9 must match the id given to script_builder below, because a script's local
              // variables are kept under its own id.
              p.variables.create_local(9, { game_variable_integer, "y", "4", true });
          },
          "true" },
        { "global exists", [](script_builder& b) { return b.var_exists(true, "x"); }, with_global(game_variable_text, "a"), "true" },
        { "a global is not a local", [](script_builder& b) { return b.var_exists(false, "x"); }, with_global(game_variable_text, "a"), "false" },
        { "random 49 of 50 percent", [](script_builder& b) { return b.chance(50); }, nothing, "true" },
        { "quest task 1 done", [](script_builder& b) { return b.task_done(1, 1); },
          [](player& p) { add_progress(*get_or_start(p.quests, 1), 1, 3); }, "true" },
        { "quest task 1 short of a step", [](script_builder& b) { return b.task_done(1, 1); },
          [](player& p) { add_progress(*get_or_start(p.quests, 1), 1, 2); }, "false" },
        { "undefined quest", [](script_builder& b) { return b.task_done(7, 1); }, nothing, "false" },
        { "quest done without its optional task", [](script_builder& b) { return b.quest_done(1, false); },
          [](player& p) {
              quest_instance& quest{ *get_or_start(p.quests, 1) };
              add_progress(quest, 1, 3);
              add_progress(quest, 2, 1);
              // The entry with 0 steps is what makes this row mean something: without an entry the
              // optional task would not count in either mode, and ignoring it would prove nothing.
              add_progress(quest, 3, 0);
          },
          "true" },
        { "quest not done with its optional task", [](script_builder& b) { return b.quest_done(1, true); },
          [](player& p) {
              quest_instance& quest{ *get_or_start(p.quests, 1) };
              add_progress(quest, 1, 3);
              // Task 2 has no entry and so does not count, which leaves the optional task's 0 of 1
              // steps as the one reason for "false".
              add_progress(quest, 3, 0);
          },
          "false" },

        { "give 50 coins", [](script_builder& b) { return b.give(coins, 50); }, [](player& p) { p.give(coins, 25); }, "after",
          [](player& p) { EXPECT_EQ(p.count(coins), 75); } },
        { "take 2 of 3 trout", [](script_builder& b) { return b.take(trout, 2); }, with_trout(3), "after",
          [](player& p) { EXPECT_EQ(p.count(trout), 1); } },
        { "take more than there is", [](script_builder& b) { return b.take(trout, 5); }, with_trout(2), "after",
          [](player& p) { EXPECT_EQ(p.count(trout), 0); } },
        { "experience levels up", [](script_builder& b) { return b.experience(stat_index::melee, 400); }, nothing, "after",
          [](player& p) { EXPECT_EQ(p.character->stats[stat_index::melee].level, 2); } },
        { "points restored up to the level", [](script_builder& b) { return b.restore(stat_index::fishing, 10); }, fishing_level(5, 2), "after",
          [](player& p) { EXPECT_EQ(p.character->stats[stat_index::fishing].current, 5); } },
        { "warp", [](script_builder& b) { return b.warp(178.5f, 99.5f); },
          [](player& p) { p.character->set_path({ { 90, 90 } }); }, "after",
          [](player& p) {
              const game_object& object{ *p.world.objects.get_object(p.object_id) };
              EXPECT_EQ(object.position.x, 178.5f);
              EXPECT_EQ(object.position.z, 99.5f);
              // The path set in the preparation must be gone, or the character would walk off from
              // the landing towards its old goal.
              EXPECT_TRUE(p.character->path.empty());
          } },
        { "add to a global", [](script_builder& b) { return b.modify_var(true, "x", game_variable_add, "5"); },
          with_global(game_variable_integer, "10"), "after", [](player& p) { EXPECT_EQ(p.global("x"), "15"); } },
        { "add a global to a global", [](script_builder& b) {
              return b.modify_var(true, "x", game_variable_add, "y", variable_operand_source::global_variable);
          },
          [](player& p) {
              p.variables.create_global({ game_variable_decimal, "x", "2", true });
              // The operand is text, but the target's type rules the arithmetic: 2 + 0.5 is added
              // as decimals and stored with six digits after the point.
              p.variables.create_global({ game_variable_text, "y", "0.5", true });
          },
          "after", [](player& p) { EXPECT_EQ(p.global("x"), "2.500000"); } },
        { "create a local in the script's scope", [](script_builder& b) { return b.create_var(false, game_variable_integer, "x", "1"); },
          nothing, "after", [](player& p) { EXPECT_EQ(p.local(9, "x"), "1"); } },
        { "create keeps an existing global", [](script_builder& b) { return b.create_var(true, game_variable_integer, "x", "1"); },
          with_global(game_variable_text, "old"), "after", [](player& p) { EXPECT_EQ(p.global("x"), "old"); } },
        { "create overwrites an existing global", [](script_builder& b) { return b.create_var(true, game_variable_integer, "x", "1", true); },
          with_global(game_variable_text, "old"), "after", [](player& p) {
              EXPECT_EQ(p.global("x"), "1");
              EXPECT_EQ(p.variables.find_global("x")->type, game_variable_integer);
              // Rules out a second variable of the same name, which the two lookups above could
              // miss because they return one match.
              EXPECT_EQ(p.variables.globals.size(), 1u);
          } },
        { "delete a global", [](script_builder& b) { return b.delete_var(true, "x"); }, with_global(game_variable_text, "a"), "after",
          [](player& p) { EXPECT_EQ(p.global("x"), "(none)"); } },
        { "advance a task", [](script_builder& b) { return b.advance_task(1, 1, 2); }, nothing, "after",
          [](player& p) { EXPECT_EQ(p.steps(1, 1), 2); } },
        { "advance a task of an undefined quest", [](script_builder& b) { return b.advance_task(7, 1, 2); }, nothing, "after",
          [](player& p) { EXPECT_TRUE(p.quests.empty()); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new player and tree for each row keep one row's items, variables and quests from
        // deciding the next one's branch.
        player p;
        test.prepare(p);
        script_tree tree;
        script_builder b{ tree, 9 };
        const int32_t node{ test.build(b) };
        b.entry(node);
        // All three messages are built for each row, and those the row does not use stay unlinked.
        // Reaching the wrong one shows up as the wrong text.
        const int32_t yes{ b.message("true") };
        const int32_t no{ b.message("false") };
        const int32_t after{ b.message("after") };
        // Output kind 3 belongs to the conditions, which get two ways out. An effect has one and
        // goes on to "after".
        if (tree.find_node(node)->output_kind() == 3) {
            b.when(node, yes, no);
        } else {
            b.then(node, after);
        }
        p.lend(tree);
        // Fixes the draw, so the row with a 50 percent chance takes the same branch on each run.
        tree.roll = [](int32_t) { return 49; };
        conversation talk{ tree };
        tree.start();
        // One event exactly: none would mean the walk stopped at the node, and two that it was
        // walked twice.
        EXPECT_EQ(talk.shown, 1);
        EXPECT_EQ(talk.message, test.shown);
        if (test.check) {
            test.check(p);
        }
    }
}

TEST_F(scripts, a_random_node_follows_the_link_it_draws) {
    for (int32_t drawn : { 0, 1, 2 }) {
        script_tree tree;
        script_builder b{ tree, 9 };
        const int32_t pick{ b.random() };
        b.entry(pick);
        // The elements of a braced list are evaluated from left to right, so draw 0 belongs to
        // "a", 1 to "b" and 2 to "c".
        b.offer(pick, { b.message("a"), b.message("b"), b.message("c") });
        std::vector<int32_t> bounds;
        tree.roll = [&](int32_t bound) {
            bounds.push_back(bound);
            return drawn;
        };
        conversation talk{ tree };
        tree.start();
        EXPECT_EQ(talk.message, std::string(1, static_cast<char>('a' + drawn)));
        // The bound is the number of links, 3, and the node draws once. A second draw would add
        // another element here.
        EXPECT_EQ(bounds, std::vector<int32_t>{ 3 });
    }

    test::log_capture log;
    script_tree tree;
    script_builder b{ tree, 9 };
    // With no links there is nothing to draw from: the walk logs a warning, shows nothing and ends
    // with current at -1.
    b.entry(b.random());
    conversation talk{ tree };
    tree.start();
    EXPECT_EQ(talk.shown, 0);
    EXPECT_EQ(tree.current, -1);
    EXPECT_EQ(warnings(log), "No nodes attached.\n");
}

TEST_F(scripts, conditions_and_effects_run_when_the_walk_reaches_them) {
    player p;
    script_tree tree;
    script_builder b{ tree, 9 };
    // give 1 trout -> "hello": [has 2 trout -> "Trade"], [give 1 trout -> "Ask"], "Leave" (no links)
    // "Trade" -> give 10 coins -> "thanks": "Leave"
    const int32_t gift{ b.give(trout, 1) };
    const int32_t hello{ b.message("hello") };
    const int32_t trade{ b.choice("Trade") };
    const int32_t ask{ b.choice("Ask") };
    const int32_t leave{ b.choice("Leave") };
    const int32_t has_two{ b.has_item(trout, 2) };
    const int32_t thanks{ b.message("thanks") };
    b.entry(gift);
    b.then(gift, hello);
    // A target of -1 is a way out that leads nowhere, so while the condition is false the message
    // simply offers one choice less.
    b.when(has_two, trade, -1);
    // The order of the links is the order of evaluation. The trout check comes before the gift in
    // front of "Ask", so that gift can't help "Trade" in the same round. chain returns its first
    // node, which makes the gift the link's target.
    b.offer(hello, { has_two, b.chain({ b.give(trout, 1), ask }), leave });
    b.chain({ trade, b.give(coins, 10), thanks });
    // The same node serves both messages, so a choice is not owned by the message that offers it.
    b.offer(thanks, { leave });
    p.lend(tree);
    conversation talk{ tree };

    // The entry effect ran once; the effect before "Ask" ran while the choices were collected, after
    // the condition before "Trade" was evaluated with one trout.
    tree.start();
    EXPECT_EQ(talk.message, "hello");
    EXPECT_EQ(talk.choice_texts(), (std::vector<std::string>{ "Ask", "Leave" }));
    // One trout from the entry and one from collecting the choices. Effects placed before a choice
    // happen when it is offered, whether or not it is picked.
    EXPECT_EQ(p.count(trout), 2);

    // Picking a choice that was not offered changes nothing.
    {
        test::log_capture log;
        // The node exists in the tree, so this shows that a choice is checked against those on
        // offer and not merely looked up by id.
        tree.select_choice(trade);
        EXPECT_EQ(warnings(log), "Choice " + std::to_string(trade) + " is not offered now. Script: 9\n");
        EXPECT_EQ(tree.current, hello);
        EXPECT_EQ(p.count(coins), 0);
    }

    // "Ask" has no link: the script ends.
    talk.pick("Ask");
    EXPECT_EQ(tree.current, -1);

    // Again from the start, now with more than one trout before the message: "Trade" is offered too.
    tree.start();
    // The inventory carries over from the first walk: 2 trout plus the entry's 1 make 3 when the
    // check runs, enough for the 2 it asks for.
    EXPECT_EQ(talk.choice_texts(), (std::vector<std::string>{ "Trade", "Ask", "Leave" }));
    talk.pick("Trade");
    EXPECT_EQ(talk.message, "thanks");
    EXPECT_EQ(talk.choice_texts(), std::vector<std::string>{ "Leave" });
    // The coins lie behind the choice and not in front of it, so they are given when "Trade" is
    // picked, and once.
    EXPECT_EQ(p.count(coins), 10);
    EXPECT_EQ(tree.current, thanks);
}

TEST_F(scripts, a_message_without_choices_offers_the_fallback_that_goes_nowhere) {
    script_tree tree;
    script_builder b{ tree, 9 };
    const int32_t hello{ b.message("hello") };
    const int32_t has_hook{ b.has_item(lucky_hook, 1) };
    b.entry(hello);
    // The player has no hook, so the check goes to -1 and the message is left without a real
    // answer.
    b.when(has_hook, b.choice("Show the hook"), -1);
    b.offer(hello, { has_hook });
    player p;
    p.lend(tree);
    conversation talk{ tree };
    tree.start();
    ASSERT_EQ(talk.choices.size(), 1u);
    EXPECT_EQ(talk.choices[0], (choice_entry{ "Oops, I encountered a bug. Gotta go!", -1 }));

    test::log_capture log;
    // The fallback is on offer but has no node behind it, so picking it logs a warning and leaves
    // the message current. A real choice without links ends the script and sets current to -1
    // instead.
    tree.select_choice(-1);
    EXPECT_EQ(warnings(log), "Node not found: -1. Script: 9\n");
    EXPECT_EQ(tree.current, hello);
}

TEST_F(scripts, a_choice_as_entry_logs_and_shows_nothing) {
    script_tree tree;
    script_builder b{ tree, 9 };
    b.entry(b.choice("Me first"));
    conversation talk{ tree };
    test::log_capture log;
    tree.start();
    EXPECT_EQ(talk.shown, 0);
    // Reported as information and not as a warning, so warnings() would not pick it up.
    EXPECT_EQ(log.find(no::debug::message_type::info, "").size(), 1u);
    EXPECT_EQ(log.find(no::debug::message_type::info, "")[0], "A choice cannot be the entry point of a script.");
}

TEST_F(scripts, variable_nodes_warn_about_missing_variables_and_wrong_types) {
    struct warning_case {
        std::string name;
        std::function<int32_t(script_builder&)> build;
        std::string shown;
        // The whole log text of the run. A row that logs more than it lists fails as well.
        std::string warnings;
        // The value of the global x afterwards, which starts at 7. Most rows expect it untouched.
        std::string x_after;
    };
    // A failed check counts as false and a failed change is skipped, and the walk goes on in both
    // cases. An empty operand returns before the variable is looked up, so even a missing one
    // brings no warning. "abc" counts as 0, and 7 + 0 leaves 7, while dividing by 0 logs two lines
    // and stores 0.
    const warning_case cases[]{
        { "check a missing global", [](script_builder& b) { return b.var_check(true, "missing", game_variable_equal, "1"); }, "false",
          "Attempted to check missing (global: 1) but it does not exist\n", "7" },
        { "check a missing local", [](script_builder& b) { return b.var_check(false, "missing", game_variable_equal, "1"); }, "false",
          "Attempted to check missing (global: 0) but it does not exist\n", "7" },
        { "compare against a missing local", [](script_builder& b) {
              return b.var_check(true, "x", game_variable_equal, "nope", variable_operand_source::local_variable);
          },
          "false", "Cannot compare against x because local variable nope does not exist.\n", "7" },
        { "compare against a missing global", [](script_builder& b) {
              return b.var_check(true, "x", game_variable_equal, "nope", variable_operand_source::global_variable);
          },
          "false", "Cannot compare against x because global variable nope does not exist.\n", "7" },
        { "modify a missing global", [](script_builder& b) { return b.modify_var(true, "missing", game_variable_add, "1"); }, "after",
          "Attempted to modify missing (global: 1) but it does not exist\n", "7" },
        { "modify by a missing local", [](script_builder& b) {
              return b.modify_var(true, "x", game_variable_add, "nope", variable_operand_source::local_variable);
          },
          "after", "Cannot modify x because the local variable nope does not exist.\n", "7" },
        { "modify by a missing global", [](script_builder& b) {
              return b.modify_var(true, "x", game_variable_add, "nope", variable_operand_source::global_variable);
          },
          "after", "Cannot modify x because the global variable nope does not exist.\n", "7" },
        { "an empty operand modifies nothing", [](script_builder& b) { return b.modify_var(true, "missing", game_variable_set, ""); },
          "after", "", "7" },
        { "add text to an integer", [](script_builder& b) { return b.modify_var(true, "x", game_variable_add, "abc"); }, "after",
          "Game variable value \"abc\" is not a number. Using 0.\n", "7" },
        { "divide by zero", [](script_builder& b) { return b.modify_var(true, "x", game_variable_divide, "0"); }, "after",
          "Cannot divide x by 0 (division by zero)\nSetting to 0.\n", "0" },
        { "multiply text", [](script_builder& b) { return b.modify_var(true, "t", game_variable_multiply, "2"); }, "after",
          "Multiplying a string does not make any sense.\n", "7" },
        { "create a global that exists, with overwrite off", [](script_builder& b) {
              return b.create_var(true, game_variable_text, "x", "new");
          },
          "after", "", "7" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        player p;
        // Created for all rows, so each of them can also show that the variables it does not name
        // are left alone.
        p.variables.create_global({ game_variable_integer, "x", "7", true });
        p.variables.create_global({ game_variable_text, "t", "ab", true });
        script_tree tree;
        script_builder b{ tree, 9 };
        const int32_t node{ test.build(b) };
        b.entry(node);
        const int32_t yes{ b.message("true") };
        const int32_t no{ b.message("false") };
        const int32_t after{ b.message("after") };
        if (tree.find_node(node)->output_kind() == 3) {
            b.when(node, yes, no);
        } else {
            b.then(node, after);
        }
        p.lend(tree);
        conversation talk{ tree };
        // Starts after the tree is built, so the captured text comes from the walk.
        test::log_capture log;
        tree.start();
        EXPECT_EQ(talk.message, test.shown);
        EXPECT_EQ(warnings(log), test.warnings);
        EXPECT_EQ(p.global("x"), test.x_after);
        // Multiplying text is refused without touching the value, so t keeps its text in that row
        // as in the others.
        EXPECT_EQ(p.global("t"), "ab");
    }
}

TEST_F(scripts, files_round_trip_every_field) {
    for (const auto& script : game_scripts()) {
        SCOPED_TRACE(script.name);
        script_tree built;
        ASSERT_TRUE(build_game_script(script.id, built));
        no::io_stream written;
        built.write(written);
        script_tree loaded;
        ASSERT_TRUE(loaded.load(written));
        EXPECT_EQ(loaded.id, script.id);
        EXPECT_EQ(loaded.entry, built.entry);
        EXPECT_EQ(loaded.nodes.size(), built.nodes.size());
        no::io_stream rewritten;
        loaded.write(rewritten);
        // Checked with ASSERT before the contents. size() still covers the whole output although
        // load has read through it.
        ASSERT_EQ(rewritten.size(), written.size());
        // The lengths are passed along because the data holds zero bytes, at which a string built
        // from the pointer alone would end.
        EXPECT_EQ(std::string(rewritten.data(), rewritten.size()), std::string(written.data(), written.size()));
        for (const auto& [id, node] : loaded.nodes) {
            // Comparing bytes can't show these two: load has to point each node at its new tree
            // and give it the script's id as scope for local variables.
            EXPECT_EQ(node->scope, script.id);
            EXPECT_EQ(node->tree, &loaded);
        }
    }

    // A node's placement survives too; it is read only when all 36 bytes are there.
    message_node node;
    node.id = 4;
    // The components all differ, so two fields swapped between write and read would be noticed.
    node.transform.position = { 1.0f, 2.0f, 3.0f };
    node.transform.scale = { 4.0f, 5.0f, 6.0f };
    node.links = { { 8, 0 }, { 9, 0 } };
    node.text = "hi";
    no::io_stream stream;
    node.write(stream);
    message_node copy;
    copy.read(stream);
    EXPECT_EQ(copy.transform.position.y, 2.0f);
    EXPECT_EQ(copy.transform.scale.z, 6.0f);
    EXPECT_EQ(copy.links, node.links);
    EXPECT_EQ(copy.text, "hi");

    no::io_stream short_stream;
    short_stream.write<int32_t>(4);
    // Four of the 36 bytes of a placement. The partial value is dropped, so x stays 0 and is not
    // 9, and the scale keeps its default of 1.
    short_stream.write<float>(9.0f);
    message_node cut;
    cut.read(short_stream);
    EXPECT_EQ(cut.id, 4);
    EXPECT_EQ(cut.transform.position.x, 0.0f);
    EXPECT_EQ(cut.transform.scale.x, 1.0f);
    EXPECT_TRUE(cut.links.empty());
    EXPECT_EQ(cut.text, "");
}

TEST_F(scripts, damaged_files_load_as_far_as_is_safe_and_never_loop) {
    // A valid two-node script: "hello" (id 0) offering "bye" (id 1).
    const auto valid = [](no::io_stream& s, int32_t count, int32_t first_type, int32_t link_target, bool with_tail) {
        // Writes the script id and the node count, then each node's type in front of its record.
        // The parameters let a row damage one field and leave the rest valid.
        s.write<int32_t>(4);
        s.write<int32_t>(count);
        s.write<int32_t>(first_type);
        message_node hello;
        hello.id = 0;
        hello.text = "hello";
        // Target 1 is the "bye" node below. A row passes 55 to point at a node that is not there.
        hello.links = { { link_target, 0 } };
        hello.write(s);
        s.write<int32_t>(static_cast<int32_t>(script_node_type::choice));
        choice_node bye;
        bye.id = 1;
        bye.text = "bye";
        bye.write(s);
        // The eight bytes after the nodes are required: without them the load fails even though
        // both nodes are whole.
        if (with_tail) {
            s.write<int32_t>(0);
            s.write<int32_t>(0);
        }
    };
    struct damage_case {
        std::string name;
        std::function<void(no::io_stream&)> write;
        bool loads;
        std::vector<std::string> choices; // after start, when it loads
    };
    // Not all damage is fatal. A node count beyond the data still gives a usable script when the
    // two nodes are whole, and a dangling link costs just that one choice. An unknown node type or
    // a missing end makes load return false.
    const damage_case cases[]{
        { "intact", [&](no::io_stream& s) { valid(s, 2, 0, 1, true); }, true, { "bye" } },
        { "unknown node kind", [&](no::io_stream& s) { valid(s, 2, 17, 1, true); }, false, {} },
        { "negative node kind", [&](no::io_stream& s) { valid(s, 2, -1, 1, true); }, false, {} },
        { "ends before the entry", [&](no::io_stream& s) { valid(s, 2, 0, 1, false); }, false, {} },
        { "a node count far beyond the data", [&](no::io_stream& s) { valid(s, 0x7fffffff, 0, 1, true); }, true, { "bye" } },
        { "a link count far beyond the data", [&](no::io_stream& s) {
              s.write<int32_t>(4);
              s.write<int32_t>(1);
              s.write<int32_t>(0);
              s.write<int32_t>(0);
              // Nine floats make up the 36 bytes of a placement, so the number written after them
              // is read as the link count.
              for (int i{ 0 }; i < 9; i++) {
                  s.write<float>(0.0f);
              }
              s.write<int32_t>(0x7fffffff);
          },
          false, {} },
        { "a dangling link", [&](no::io_stream& s) { valid(s, 2, 0, 55, true); }, true, { "Oops, I encountered a bug. Gotta go!" } },
        { "empty", [](no::io_stream&) {}, false, {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        no::io_stream stream;
        test.write(stream);
        script_tree tree;
        test::log_capture log;
        EXPECT_EQ(tree.load(stream), test.loads);
        // A failed load leaves the id at -1 and no nodes, so no half-read script can be started by
        // mistake.
        EXPECT_EQ(tree.id, test.loads ? 4 : -1);
        if (!test.loads) {
            EXPECT_TRUE(tree.nodes.empty());
            continue;
        }
        conversation talk{ tree };
        tree.start();
        // The dangling link is left out, and the message that would then have no answers gets the
        // fallback.
        EXPECT_EQ(talk.choice_texts(), test.choices);
    }

    // Cycles through effects and conditions stop after the step bound, at start and after a choice.
    player p;
    script_tree tree;
    script_builder b{ tree, 9 };
    // The node gives a coin and links to itself, so the coins in the inventory count the steps
    // that were walked.
    const int32_t spin{ b.give(coins, 1) };
    b.then(spin, spin);
    b.entry(spin);
    p.lend(tree);
    conversation talk{ tree };
    test::log_capture log;
    tree.start();
    EXPECT_EQ(tree.current, -1);
    EXPECT_EQ(p.count(coins), max_script_steps);
    // The bound is reported once for the walk, not once for each step.
    ASSERT_EQ(log.find(no::debug::message_type::warning, "").size(), 1u);

    // A message whose every answer walks into a cycle of conditions still shows, with the fallback.
    script_tree looping;
    script_builder l{ looping, 9 };
    const int32_t hello{ l.message("hello") };
    const int32_t first{ l.var_exists(true, "a") };
    const int32_t second{ l.var_exists(true, "b") };
    // Both ways out lead to the other condition, so the loop closes whether or not the variables
    // exist.
    l.when(first, second, second);
    l.when(second, first, first);
    l.offer(hello, { first, first });
    l.entry(hello);
    p.lend(looping);
    conversation loop_talk{ looping };
    looping.start();
    // Both answers run into the step bound and are dropped, and the two together bring one
    // fallback, not one each.
    EXPECT_EQ(loop_talk.choices.size(), 1u);
    EXPECT_EQ(loop_talk.choices[0].node_id, -1);
    // Hitting the bound while collecting choices leaves the message current. In the walk from
    // start above, it ended the script.
    EXPECT_EQ(looping.current, hello);
}

TEST_F(scripts, missing_script_files_leave_the_tree_empty) {
    script_tree tree;
    // This overload finds the script by its id, and no game script uses 999. Whoever calls it can
    // recognise the failure by the id of -1.
    tree.load(999);
    EXPECT_EQ(tree.id, -1);
    EXPECT_TRUE(tree.nodes.empty());
}

TEST_F(scripts, the_index_lists_the_game_scripts_and_survives_damage) {
    load_script_index();
    EXPECT_EQ(script_list().scripts, game_script_index().scripts);
    // A fixed number as well as the comparison, so two lists that are both empty can't pass.
    // Adding a script means changing this and the bound in the loop below.
    EXPECT_EQ(script_list().scripts.size(), 4u);

    no::io_stream written;
    game_script_index().write(written);
    // Tries each length short of the whole, so the data ends once at each possible byte. What is
    // read must be the beginning of the real list: an entry cut in half may not be kept.
    for (std::size_t cut{ 0 }; cut < written.size(); cut++) {
        no::io_stream part{ written.data(), cut, no::io_stream::construct_by::shallow_copy };
        script_index index;
        index.read(part);
        EXPECT_LE(index.scripts.size(), 4u);
        for (std::size_t i{ 0 }; i < index.scripts.size(); i++) {
            EXPECT_EQ(index.scripts[i], game_script_index().scripts[i]);
        }
    }
    no::io_stream huge;
    huge.write<int32_t>(0);
    // A huge count with nothing behind it. The reader must stop at the end of the data and add no
    // empty entries.
    huge.write<int32_t>(0x7fffffff);
    script_index index;
    index.read(huge);
    EXPECT_TRUE(index.scripts.empty());
}

TEST_F(scripts, the_game_scripts_use_every_node_kind_and_every_link_lands) {
    std::set<script_node_type> used;
    for (const auto& script : game_scripts()) {
        SCOPED_TRACE(script.name);
        script_tree tree;
        tree.load(script.id); // the file the build wrote
        // An ASSERT, because the loops below would pass on an empty tree without checking
        // anything.
        ASSERT_EQ(tree.id, script.id);
        EXPECT_NE(tree.find_node(tree.entry), nullptr);
        for (const auto& [id, node] : tree.nodes) {
            used.insert(node->type());
            for (const auto& link : node->links) {
                // At run time a link without a target would just drop a choice, so a mistake in
                // the script data is caught here.
                EXPECT_NE(tree.find_node(link.target), nullptr) << "node " << id;
            }
        }
    }
    // Counts the distinct kinds over all scripts together, so a new kind of node fails this test
    // until some game script uses it.
    EXPECT_EQ(used.size(), static_cast<std::size_t>(script_node_type_count));
}

// Oswin's quest through the generated file, with a character holding 0, 2 and 3 trout when he
// comes back.
TEST_F(scripts, oswins_quest_with_0_2_and_3_trout) {
    for (const int64_t caught : { 0, 2, 3 }) {
        SCOPED_TRACE(std::to_string(caught) + " trout");
        player p;
        p.give(coins, 25);
        script_tree tree;
        tree.load(3);
        ASSERT_EQ(tree.id, 3);
        p.lend(tree);
        conversation talk{ tree };

        // First meeting: one of two greetings, by chance.
        for (const int32_t drawn : { 0, 99 }) {
            // A draw of 0 takes the first greeting and 99 the second. Both lead to the same
            // choices, so the rest of the test does not depend on chance.
            tree.roll = [drawn](int32_t) { return drawn; };
            tree.start();
            // Compares the opening alone, with the length matched to each text: five characters
            // for "Ahoy " and four for "Mind".
            EXPECT_EQ(talk.message.substr(0, drawn == 0 ? 5 : 4), drawn == 0 ? "Ahoy " : "Mind");
            EXPECT_EQ(talk.choice_texts(), (std::vector<std::string>{ "Do you need any help?", "Goodbye." }));
        }
        // Two greetings were shown by now, and neither may have started the quest. That happens
        // when the offer is accepted.
        EXPECT_EQ(p.global("oswin_quest"), "(none)");
        talk.pick("Do you need any help?");
        talk.pick("I'll catch three trout for you.");
        EXPECT_EQ(p.global("oswin_quest"), "1");
        // 0 and not -1: accepting creates the entries for both required tasks. Without them
        // is_done would ignore the tasks and call the quest done too early.
        EXPECT_EQ(p.steps(1, 1), 0);
        EXPECT_EQ(p.steps(1, 2), 0);
        talk.pick("I'll be back.");
        EXPECT_EQ(tree.current, -1);

        // Back at the lake with the catch.
        p.give(trout, caught);
        // Starting again walks from the entry, and the stored "1" now leads to the question about
        // the trout and no longer to a greeting.
        tree.start();
        EXPECT_EQ(talk.message, "Back already? Have you got my three trout?");
        const std::vector<std::string> expected_answers[]{
            { "Not yet." },
            { "I have some, but not three yet.", "Not yet." },
            { "Here are your three trout.", "Not yet." },
        };
        // Maps the catch to its row: 0 trout to the first, 2 to the second, 3 to the third. "Not
        // yet." is offered in all of them.
        EXPECT_EQ(talk.choice_texts(), expected_answers[caught == 0 ? 0 : caught == 2 ? 1 : 2]);
        if (caught < 3) {
            talk.pick("Not yet.");
            talk.pick("Goodbye.");
            EXPECT_EQ(tree.current, -1);
            // Turning back must leave everything as it was, so that the player can return later
            // with the full catch.
            EXPECT_EQ(p.count(trout), caught);
            EXPECT_EQ(p.count(coins), 25);
            EXPECT_EQ(p.global("oswin_quest"), "1");
            EXPECT_EQ(p.steps(1, 1), 0);
            continue;
        }
        talk.pick("Here are your three trout.");
        EXPECT_EQ(talk.message, "Wonderful, they're beauties! Here, take these coins, and my lucky hook.");
        EXPECT_EQ(p.count(trout), 0);
        EXPECT_EQ(p.count(coins), 25 + oswin_coin_reward);
        EXPECT_EQ(p.count(lucky_hook), 1);
        // The variable marks the stage: missing before the offer, "1" once accepted, "2" after
        // delivery.
        EXPECT_EQ(p.global("oswin_quest"), "2");
        // Local to scope 3, the script's own id, unlike the global stage above.
        EXPECT_EQ(p.local(3, "trout_given"), "3");
        EXPECT_EQ(p.steps(1, 1), 3);
        EXPECT_EQ(p.steps(1, 2), 1);
        // Both required tasks have their steps, 3 and 1, and the optional one is left out of the
        // question here.
        EXPECT_TRUE(is_done(*get_or_start(p.quests, 1), false));
        EXPECT_EQ(talk.choice_texts(), (std::vector<std::string>{ "Tell me about the lake.", "Could you ferry me across the lake?", "Goodbye." }));

        // The optional task, once: afterwards the lake is no longer offered.
        talk.pick("Tell me about the lake.");
        EXPECT_EQ(p.steps(1, 3), 1);
        EXPECT_EQ(p.local(3, "stories_told"), "1");
        EXPECT_TRUE(is_done(*get_or_start(p.quests, 1), true));
        talk.pick("Goodbye.");
        tree.start();
        EXPECT_EQ(talk.message, "Thanks again, friend! Is that lucky hook treating you well?");
        EXPECT_EQ(talk.choice_texts(), (std::vector<std::string>{ "Could you ferry me across the lake?", "Goodbye." }));

        // The ferry costs five coins and puts the player on the far shore.
        talk.pick("Could you ferry me across the lake?");
        EXPECT_EQ(talk.message, "Here we are, the eastern shore. Mind your step on the rocks!");
        // The coins held at the start plus the reward, minus one fare: a fare charged twice would
        // show.
        EXPECT_EQ(p.count(coins), 25 + oswin_coin_reward - ferry_fare);
        EXPECT_EQ(p.world.objects.get_object(p.object_id)->position.x, ferry_landing_x);
        EXPECT_EQ(p.world.objects.get_object(p.object_id)->position.z, ferry_landing_z);
        // Still 3: neither the second start nor the ferry may advance the delivered task again.
        EXPECT_EQ(p.steps(1, 1), 3);
    }
}

// The guard's quest runs on the same machinery: the promise is a local variable deleted once fed.
TEST_F(scripts, the_guards_lunch) {
    player p;
    script_tree tree;
    tree.load(5);
    ASSERT_EQ(tree.id, 5);
    p.lend(tree);
    conversation talk{ tree };
    tree.start();
    talk.pick("I could bring you something to eat.");
    EXPECT_EQ(p.local(5, "lunch_promised"), "1");
    talk.pick("Goodbye.");
    tree.start();
    // No bread yet, so the promise is remembered but there is nothing to hand over.
    EXPECT_EQ(talk.choice_texts(), std::vector<std::string>{ "Not yet." });
    p.give(bread, 2);
    // The choices were collected before the bread arrived, so the script has to start again for
    // the new one to appear.
    tree.start();
    talk.pick("Here, have some bread.");
    EXPECT_EQ(p.count(bread), 1);
    // This player begins without coins, so the total is the reward itself.
    EXPECT_EQ(p.count(coins), guard_coin_reward);
    EXPECT_EQ(p.local(5, "lunch_promised"), "(none)");
    EXPECT_EQ(p.steps(2, 1), 1);
    talk.pick("Goodbye.");

    // Taken just before the lessons, so experience from earlier steps can't blur the difference.
    const int64_t melee_before{ p.character->stats[stat_index::melee].experience };
    for (int visit{ 0 }; visit < 2; visit++) {
        tree.start();
        talk.pick("Can you teach me to fight?");
    }
    EXPECT_EQ(talk.message, "I've taught you all I can. The rest is practice.");
    // The choice can be picked on both visits, but the gain over the two together must be 200.
    EXPECT_EQ(p.character->stats[stat_index::melee].experience, melee_before + 200);
}

// The ferry's landing is walkable ground of the generated world, not the lake or a tree.
TEST_F(scripts, the_ferry_lands_on_open_ground) {
    world_state world;
    world.name = "main";
    // The world's ground plane is x and z, while the grid counts tiles in x and y, so z becomes
    // the tile's y. The cast drops the fraction: 178.5 would be tile 178.
    const int x{ static_cast<int>(ferry_landing_x) };
    const int y{ static_cast<int>(ferry_landing_z) };
    // The window is placed in chunks and not in tiles, hence the division.
    world.grid.load_window(x / chunk_size, y / chunk_size);
    // Stops the test here when the tile is not loaded, before tile_at is asked for it.
    ASSERT_FALSE(world.grid.is_out_of_bounds(x, y));
    const world_tile& landing{ world.grid.tile_at(x, y) };
    EXPECT_FALSE(landing.is_water());
    EXPECT_FALSE(landing.is_solid());
    // Depends on the landing's distance from the lake: moving the landing means changing the 21
    // too.
    EXPECT_TRUE(world.grid.tile_at(x - 21, y).is_water()); // the lake is where the world has it
}

// The review graph has every node and every link, and shows a link to nowhere instead of hiding it.
TEST_F(scripts, the_review_graph_shows_every_node_and_link) {
    // Moves on by one character after each match, so matches that overlap would be counted too.
    // The patterns used here can't overlap themselves.
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t found{ 0 };
        for (std::size_t at{ text.find(part) }; at != std::string::npos; at = text.find(part, at + 1)) {
            found++;
        }
        return found;
    };
    for (const auto& script : game_scripts()) {
        SCOPED_TRACE(script.name);
        script_tree tree;
        build_game_script(script.id, tree);
        std::ostringstream dot;
        write_script_dot(tree, script.name, dot);
        std::size_t links{ 0 };
        for (const auto& [id, node] : tree.nodes) {
            links += node->links.size();
            // The pattern runs past the number to " [shape=", or n1 would also match n10 and be
            // counted twice.
            EXPECT_EQ(count(dot.str(), "    n" + std::to_string(id) + " [shape="), 1u);
        }
        // Counts arrows in the whole text, so a label containing " -> " would upset the sum.
        EXPECT_EQ(count(dot.str(), " -> "), links + 1); // and the entry's arrow
        EXPECT_EQ(count(dot.str(), "missing"), 0u);
    }
    script_tree broken;
    script_builder b{ broken, 9 };
    const int32_t hello{ b.message("Say \"hi\"") };
    b.entry(hello);
    // No node has the id 42. The builder's first node has id 0, which is why the arrow below
    // starts at n0.
    b.link(hello, 42, 0);
    std::ostringstream dot;
    write_script_dot(broken, "broken", dot);
    EXPECT_NE(dot.str().find("n0 -> missing [color=red];"), std::string::npos) << dot.str();
    // Quotes inside the message must be escaped, or the label would end at the first of them and
    // the graph could not be parsed.
    EXPECT_NE(dot.str().find("label=\"0 message: Say \\\"hi\\\"\""), std::string::npos) << dot.str();
}
