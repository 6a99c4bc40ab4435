/*
 * Describes four dialogues as graphs of nodes, one function per dialogue, each working on a
 * script_builder. The functions create nodes, keep the returned ids and wire them: then() sets
 * what follows, when() the two ways out of a condition, offer() what may come after a message, and
 * chain() a row of steps. build_game_script picks the function by id and fills the caller's tree,
 * while game_scripts supplies the names and ids for game_script_index. What a talk must remember
 * sits in variables and quest tasks; the global oswin_quest links Oswin's talk to the villagers'.
 */
#include "game_scripts.hpp"

#include "game/character.hpp"
#include "game/gamevar.hpp"
#include "script_builder.hpp"

// Sections: ids the scripts share - villager (2) - Fisherman Oswin (3) - guard (5) - well (10).

namespace {

// ---------------------------------------------------------------------- ids the scripts share

namespace item {
constexpr int32_t coins{ 0 };
constexpr int32_t trout{ 10 };
constexpr int32_t bread{ 11 };
constexpr int32_t lucky_hook{ 12 };
}

namespace quest {
constexpr int32_t fishermans_friend{ 1 };
// Task ids count within their own quest, which is why catch_trout and bring_bread can both be 1.
// Pass them only with the matching quest id.
constexpr int32_t catch_trout{ 1 };
constexpr int32_t bring_trout{ 2 };
constexpr int32_t ask_about_lake{ 3 }; // optional

constexpr int32_t guards_lunch{ 2 };
constexpr int32_t bring_bread{ 1 };
}

constexpr bool global{ true };
constexpr bool local{ false };

// The player's standing with Oswin, shared with the villagers' talk: "1" while the trout are owed,
// "2" once they were brought.
const std::string oswin_quest{ "oswin_quest" };

// ---------------------------------------------------------------------------------- villager (2)

void villager(script_builder& b) {
    // The entry is a random node with the three greetings attached, so the talk opens on one of
    // them without a choice by the player.
    const int32_t pick_greeting{ b.random() };
    b.entry(pick_greeting);
    const int32_t weather{ b.message("Morning! Lovely weather, isn't it?") };
    const int32_t goblins{ b.message("Have you seen the goblins to the south-west? Nasty lot. Keep your sword handy.") };
    const int32_t market{ b.message("The market has fresh bread today, if you're hungry.") };
    b.offer(pick_greeting, { weather, goblins, market });

    const int32_t news{ b.choice("Any news from the village?") };
    const int32_t bye{ b.choice("Goodbye.") };
    for (const int32_t greeting : { weather, goblins, market }) {
        b.offer(greeting, { news, bye });
    }

    // What the village says depends on what the player has done and can do.
    const int32_t helped_oswin{ b.var_check(global, oswin_quest, game_variable_equal, "2") };
    const int32_t thanks{ b.message("So you're the one who helped old Oswin! The whole village is eating trout tonight.") };
    const int32_t seasoned{ b.stat_check(stat_index::fishing, 0, 5) };
    const int32_t angler{ b.message("You look like you know your way around a fishing rod. Oswin by the lake could use someone like you.") };
    const int32_t rumour{ b.message("Old Oswin by the lake has been muttering about trout all week. He's just east of here.") };
    const int32_t owed{ b.var_exists(global, oswin_quest) };
    // Trace for news: without oswin_quest, owed fails and leads to seasoned; with "1",
    // helped_oswin fails and leads there too; with "2" the player hears thanks. Existence is
    // tested first, so the comparison runs only on a variable that is there.
    b.then(news, owed);
    b.when(owed, helped_oswin, seasoned);
    b.when(helped_oswin, thanks, seasoned);
    b.when(seasoned, angler, rumour);
    for (const int32_t answer : { thanks, angler, rumour }) {
        b.offer(answer, { bye });
    }
}

// --------------------------------------------------------------------------- Fisherman Oswin (3)

void oswin(script_builder& b) {
    const int32_t bye{ b.choice("Goodbye.") };

    // A stranger meets Oswin with one of two greetings; anyone who took the quest is past them.
    const int32_t met_before{ b.var_exists(global, oswin_quest) };
    b.entry(met_before);
    const int32_t greeting{ b.chance(50) };
    const int32_t hello_lake{ b.message("Ahoy there, stranger! Name's Oswin. Forty years I've fished Lake Lumen.") };
    const int32_t hello_nets{ b.message("Mind the nets! I'm Oswin, the fisherman. Not many visitors come down to the shore.") };
    b.when(greeting, hello_lake, hello_nets);
    const int32_t offer_help{ b.choice("Do you need any help?") };
    b.offer(hello_lake, { offer_help, bye });
    b.offer(hello_nets, { offer_help, bye });

    const int32_t request{ b.message("My old hands can't hold a rod steady any more. Could you catch three trout for me?") };
    b.then(offer_help, request);
    const int32_t accept{ b.choice("I'll catch three trout for you.") };
    const int32_t decline{ b.choice("Maybe another time.") };
    b.offer(request, { accept, decline });
    const int32_t declined{ b.message("Suit yourself. The fish aren't going anywhere.") };
    b.then(decline, declined);
    b.offer(declined, { bye });

    // Taking the quest starts its two required tasks at zero steps.
    const int32_t accepted{ b.message("Splendid! Three trout, mind you. The best spots are along the shore.") };
    // Accepting creates the variable and starts both tasks in one run, ahead of the answer. A
    // player who leaves at request has no oswin_quest and is greeted as a stranger next time;
    // without the variable, the accepted quest would be offered again.
    b.chain({ accept, b.create_var(global, game_variable_integer, oswin_quest, "1"),
              b.advance_task(quest::fishermans_friend, quest::catch_trout, 0),
              b.advance_task(quest::fishermans_friend, quest::bring_trout, 0), accepted });
    const int32_t be_back{ b.choice("I'll be back.") };
    b.offer(accepted, { be_back });

    const int32_t quest_over{ b.quest_done(quest::fishermans_friend, false) };
    const int32_t waiting{ b.message("Back already? Have you got my three trout?") };
    const int32_t thankful{ b.message("Thanks again, friend! Is that lucky hook treating you well?") };
    // Two conditions tell three states apart: no oswin_quest gives a greeting, the variable with
    // an unfinished quest gives waiting, and a finished quest gives thankful.
    b.when(met_before, quest_over, greeting);
    b.when(quest_over, thankful, waiting);

    // While the trout are owed: "here they are" only with three in the bag, "some" with one or two.
    const int32_t hand_over{ b.choice("Here are your three trout.") };
    const int32_t some{ b.choice("I have some, but not three yet.") };
    const int32_t not_yet{ b.choice("Not yet.") };
    const int32_t holds_three{ b.has_item(item::trout, 3) };
    const int32_t holds_one{ b.has_item(item::trout, 1) };
    b.when(holds_three, hand_over, holds_one);
    // The -1 leaves that way out empty, so no choice appears. With two trout holds_three fails and
    // holds_one shows some; with none both fail and only not_yet is left.
    b.when(holds_one, some, -1);
    b.offer(waiting, { holds_three, not_yet });
    const int32_t keep_at_it{ b.message("Almost there! Three, remember. The fish bite best near the reeds.") };
    b.then(some, keep_at_it);
    b.then(not_yet, keep_at_it);
    b.offer(keep_at_it, { bye });

    // The trout are checked again when handed over: the bag may have changed since they were offered.
    const int32_t still_three{ b.has_item(item::trout, 3) };
    const int32_t miscounted{ b.message("Hmm, that's not three trout. Count again, friend.") };
    const int32_t reward{ b.message("Wonderful, they're beauties! Here, take these coins, and my lucky hook.") };
    b.then(hand_over, still_three);
    // The trout are taken first, then the tasks get their counts, 3 caught and 1 brought, and the
    // rewards follow. Setting oswin_quest to "2" relies on the variable created on acceptance and
    // is what makes the villagers say thanks. The id chain() returns serves as the branch target
    // here.
    b.when(still_three,
           b.chain({ b.take(item::trout, 3), b.advance_task(quest::fishermans_friend, quest::catch_trout, 3),
                     b.advance_task(quest::fishermans_friend, quest::bring_trout, 1), b.give(item::coins, oswin_coin_reward),
                     b.give(item::lucky_hook, 1), b.modify_var(global, oswin_quest, game_variable_set, "2"),
                     b.create_var(local, game_variable_integer, "trout_given", "3"), reward }),
           miscounted);
    b.offer(miscounted, { bye });

    // After the quest: the lake's story (the optional task, offered until asked) and the ferry.
    const int32_t ask_lake{ b.choice("Tell me about the lake.") };
    const int32_t ferry{ b.choice("Could you ferry me across the lake?") };
    const int32_t heard_story{ b.task_done(quest::fishermans_friend, quest::ask_about_lake) };
    // Here the true side is the empty one: a finished task yields nothing and an unfinished one
    // the question, so the choice disappears once the story is told.
    b.when(heard_story, -1, ask_lake);
    b.offer(reward, { heard_story, ferry, bye });
    b.offer(thankful, { heard_story, ferry, bye });

    const int32_t story{ b.message("Lake Lumen is older than the village. On still nights you can see lights under the water, "
                                   "where the old tower drowned.") };
    // Advancing the optional task is what hides ask_lake from then on. stories_told is created at
    // "0" before "1" is added, so the addition has a variable to work on.
    b.chain({ ask_lake, b.advance_task(quest::fishermans_friend, quest::ask_about_lake, 1),
              b.create_var(local, game_variable_integer, "stories_told", "0"),
              b.modify_var(local, "stories_told", game_variable_add, "1"), story });
    b.offer(story, { ferry, bye });

    const int32_t can_pay{ b.has_item(item::coins, ferry_fare) };
    const int32_t landed{ b.message("Here we are, the eastern shore. Mind your step on the rocks!") };
    const int32_t no_fare{ b.message("The crossing costs five coins. Come back when you have them.") };
    // The coins are counted after ferry is chosen, so the choice shows even to a player who can't
    // pay, who then learns the price. That price is spelled out in the text of no_fare and does
    // not follow ferry_fare; change both together.
    b.then(ferry, can_pay);
    b.when(can_pay, b.chain({ b.take(item::coins, ferry_fare), b.warp(ferry_landing_x, ferry_landing_z), landed }), no_fare);
    b.offer(landed, { bye });
    b.offer(no_fare, { bye });
}

// ------------------------------------------------------------------------------------- guard (5)

void guard(script_builder& b) {
    const int32_t bye{ b.choice("Goodbye.") };
    const int32_t fed{ b.task_done(quest::guards_lunch, quest::bring_bread) };
    b.entry(fed);

    const int32_t promised{ b.var_exists(local, "lunch_promised") };
    const int32_t hungry{ b.message("Halt! Oh, a friendly face. I've been on watch since dawn and haven't eaten a thing.") };
    const int32_t waiting{ b.message("Did you bring me something to eat?") };
    const int32_t grateful{ b.message("Thanks for the bread, friend. Keep out of trouble.") };
    // The handover deletes lunch_promised, so fed has to be the test that recognises a guard who
    // has eaten; promised alone would send the player back to hungry.
    b.when(fed, grateful, promised);
    b.when(promised, waiting, hungry);

    const int32_t offer_food{ b.choice("I could bring you something to eat.") };
    const int32_t good_luck{ b.choice("Good luck with that.") };
    b.offer(hungry, { offer_food, good_luck });
    const int32_t bread_please{ b.message("Would you? Some bread from the market would do nicely.") };
    b.chain({ offer_food, b.create_var(local, game_variable_boolean, "lunch_promised", "1"),
              b.advance_task(quest::guards_lunch, quest::bring_bread, 0), bread_please });
    b.offer(bread_please, { bye });

    const int32_t give_bread{ b.choice("Here, have some bread.") };
    const int32_t not_yet{ b.choice("Not yet.") };
    const int32_t has_bread{ b.has_item(item::bread, 1) };
    b.when(has_bread, give_bread, -1);
    b.offer(waiting, { has_bread, not_yet });
    // Answers both not_yet and a handover without bread, so its text must suit either case.
    const int32_t still_hungry{ b.message("My stomach is growling louder than a goblin.") };
    b.then(not_yet, still_hungry);
    b.offer(still_hungry, { bye });

    const int32_t thanks{ b.message("Ah, fresh bread! You're a life saver. Here, a few coins for your trouble.") };
    const int32_t still_has_bread{ b.has_item(item::bread, 1) };
    b.then(give_bread, still_has_bread);
    // The second bread check guards the whole chain: a player whose bread is gone by now loses
    // nothing, gets no coins and leaves the task open.
    b.when(still_has_bread,
           b.chain({ b.take(item::bread, 1), b.advance_task(quest::guards_lunch, quest::bring_bread, 1),
                     b.delete_var(local, "lunch_promised"), b.give(item::coins, guard_coin_reward), thanks }),
           still_hungry);
    b.offer(thanks, { bye });

    // Once fed, the guard shares a few sword moves, once.
    const int32_t train{ b.choice("Can you teach me to fight?") };
    const int32_t trained{ b.var_exists(global, "guard_training") };
    const int32_t lesson{ b.message("Keep your guard up and strike when they overreach. There, you'll fare better against the goblins.") };
    const int32_t practice{ b.message("I've taught you all I can. The rest is practice.") };
    b.offer(grateful, { train, bye });
    b.then(train, trained);
    // The experience and guard_training come in the same chain, so the 200 points are earned once;
    // on the next request trained holds and practice is shown.
    b.when(trained, practice,
           b.chain({ b.experience(stat_index::melee, 200), b.create_var(global, game_variable_boolean, "guard_training", "1"), lesson }));
    b.offer(lesson, { bye });
    b.offer(practice, { bye });
}

// -------------------------------------------------------------------------------------- well (10)

void well(script_builder& b) {
    // The restoring node is itself the entry, so the drink takes effect before any text or choice
    // appears.
    const int32_t drink{ b.restore(stat_index::life, 1) };
    b.entry(drink);
    const int32_t refreshed{ b.message("You draw a bucket of cool, clear water and drink. You feel refreshed.") };
    b.then(drink, refreshed);
    b.offer(refreshed, { b.choice("Leave the well.") });
}

}

const std::vector<game_script>& game_scripts() {
    // Each id here needs its case in build_game_script. The list is built on the first call and
    // shared by reference afterwards.
    static const std::vector<game_script> scripts{
        { "Villager", 2 },
        { "Fisherman Oswin", 3 },
        { "Guard", 5 },
        { "Well", 10 },
    };
    return scripts;
}

bool build_game_script(int32_t script_id, script_tree& tree) {
    // The builder is tied to the tree before the id is known to exist, so the default case resets
    // the tree's id to -1 to mark it as no script.
    script_builder builder{ tree, script_id };
    switch (script_id) {
    case 2: villager(builder); return true;
    case 3: oswin(builder); return true;
    case 5: guard(builder); return true;
    case 10: well(builder); return true;
    default:
        tree.id = -1;
        return false;
    }
}

script_index game_script_index() {
    script_index index;
    for (const auto& script : game_scripts()) {
        index.scripts.push_back({ script.name, script.id });
    }
    return index;
}
