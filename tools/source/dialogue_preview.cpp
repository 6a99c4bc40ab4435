// Runs a dialogue script in the terminal against a character given on the command line, or writes
// its graph as Graphviz dot text. Reads the scripts and definitions from the asset folder "assets"
// in the working folder (run it from build/bin).
//
// Usage: dialogue_preview SCRIPT_ID [options]
//   --dot                  write the script's graph as dot text to standard output and exit
//   --item ID:COUNT        put COUNT items of definition ID into the inventory (repeatable)
//   --equip ID             equip one item of definition ID
//   --global NAME=VALUE[:TYPE], --local NAME=VALUE[:TYPE]
//                          a variable (TYPE 0 text, 1 integer, 2 decimal, 3 boolean; default 1)
//   --quest QUEST:TASK:STEPS
//                          progress on a quest task (repeatable)
//   --stat STAT:LEVEL      a stat's level, with full points
//   --roll N               every random draw gives N (clamped to the draw's range)
// Answers are read as numbers from standard input, one a line; the end of input leaves the script.
// At the end the character's inventory, variables, quests and position are printed.
//
//   dialogue_preview 3 --item 10:3 --global oswin_quest=1 --quest 1:1:0
//   dialogue_preview 3 --dot | dot -Tpng -o oswin.png

#include "script_graph.hpp"

#include "game/character.hpp"
#include "game/definitions.hpp"
#include "game/quest.hpp"
#include "game/script.hpp"
#include "game/world.hpp"
#include "no/debug.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The state of one run: main fills it from the options and hands its members to
// make_script_player, and print_state reads it once the dialogue is over. object_id is -1 until
// main has added the object to the world.
struct preview_player {
    world_state world;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    int32_t object_id{ -1 };
};

bool starts_with(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can only match at the very start, so the rest of the
    // text is never scanned.
    return text.rfind(prefix, 0) == 0;
}

// NAME=VALUE[:TYPE]
game_variable parse_variable(const std::string& text) {
    game_variable variable;
    variable.type = game_variable_integer;
    // Without '=' the whole text becomes the name and the value stays empty: "flag" gives an
    // integer variable flag with value "".
    const std::size_t equals{ text.find('=') };
    variable.name = text.substr(0, equals);
    std::string value{ equals == std::string::npos ? "" : text.substr(equals + 1) };
    // The last colon splits off the type, so "greeting=a:b:0" gives the value "a:b" with type 0. A
    // value that itself contains a colon therefore needs its type written out. The type is read
    // before resize cuts it off.
    if (const std::size_t colon{ value.rfind(':') }; colon != std::string::npos) {
        variable.type = std::atoi(value.c_str() + colon + 1);
        value.resize(colon);
    }
    variable.value = value;
    return variable;
}

// Numbers separated by ':'.
std::vector<long long> parse_numbers(const std::string& text) {
    // The result has at least one element, because empty text still yields a single 0. That is why
    // main reads numbers[0] without a size check but tests the size before using later elements.
    std::vector<long long> numbers;
    std::size_t start{ 0 };
    while (start <= text.size()) {
        const std::size_t colon{ text.find(':', start) };
        // With no colon left, colon - start is still larger than the remaining text, and substr
        // stops at the end. A trailing colon adds a 0: "3:" gives 3 and 0.
        numbers.push_back(std::atoll(text.substr(start, colon - start).c_str()));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return numbers;
}

void print_state(preview_player& player) {
    // The object must still be a character here, since the result is used without a null check;
    // main has left early if it was not one at the start.
    const character_object* character{ player.world.objects.find_character(player.object_id) };
    std::printf("\n-- Character after the script --\nInventory:");
    bool any{ false };
    for (const auto& item : character->inventory.items) {
        if (!item.is_empty()) {
            std::printf(" %lld x %s (%d);", static_cast<long long>(item.stack), item.definition().name.c_str(), item.definition_id);
            any = true;
        }
    }
    std::printf("%s\nEquipment:", any ? "" : " empty");
    for (const auto& item : character->equipment.items) {
        if (!item.is_empty()) {
            std::printf(" %s;", item.definition().name.c_str());
        }
    }
    std::printf("\nGlobals:");
    for (const auto& variable : player.variables.globals) {
        std::printf(" %s=\"%s\";", variable.name.c_str(), variable.value.c_str());
    }
    std::printf("\nLocals:");
    for (const auto& [scope, variables] : player.variables.locals) {
        for (const auto& variable : variables) {
            std::printf(" [%d] %s=\"%s\";", scope, variable.name.c_str(), variable.value.c_str());
        }
    }
    std::printf("\nQuests:");
    for (const auto& quest : player.quests) {
        // A quest whose definition is not found is still listed, with "?" in place of its name.
        const quest_definition* definition{ find_quest_definition(quest.quest_id) };
        std::printf(" %s%s [", definition ? definition->name.c_str() : "?", is_done(quest, false) ? " (done)" : "");
        for (const auto& entry : quest.progress) {
            std::printf(" task %d: %d", entry.task_id, entry.steps);
        }
        std::printf(" ];");
    }
    const game_object* object{ player.world.objects.get_object(player.object_id) };
    std::printf("\nPosition: (%.2f, %.2f)\n", object->position.x, object->position.z);
}

}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: dialogue_preview SCRIPT_ID [--dot] [--item ID:COUNT] [--equip ID] [--global NAME=VALUE[:TYPE]]\n"
                             "       [--local NAME=VALUE[:TYPE]] [--quest QUEST:TASK:STEPS] [--stat STAT:LEVEL] [--roll N]\n");
        return 2;
    }
    no::debug::set_html_pages(false);
    // The definitions have to be loaded before object 1 is added and before --item looks up a
    // stack size.
    load_game_definitions();
    const int32_t script_id{ std::atoi(argv[1]) };

    preview_player player;
    player.world.name = "main";
    player.object_id = player.world.objects.add_object(1);
    character_object* character{ player.world.objects.find_character(player.object_id) };
    if (!character) {
        std::fprintf(stderr, "dialogue_preview: object definition 1 is not a character; are the assets in ./assets?\n");
        return 1;
    }
    player.world.objects.get_object(player.object_id)->position = { 100.5f, 0.0f, 100.5f };

    script_tree tree;
    tree.load(script_id);
    // An id still at -1 after load is how a missing script shows.
    if (tree.id == -1) {
        std::fprintf(stderr, "dialogue_preview: no script %d in assets/%s\n", script_id, script_file_name(script_id).c_str());
        return 1;
    }

    bool dot{ false };
    for (int i{ 2 }; i < argc; i++) {
        const std::string option{ argv[i] };
        // The value is fetched before it is known whether the option takes one. --dot is handled
        // before the check below, so it may stand last on the command line; any other option there
        // is rejected.
        const std::string value{ i + 1 < argc ? argv[i + 1] : "" };
        if (option == "--dot") {
            dot = true;
            continue;
        }
        if (!starts_with(option, "--") || i + 1 >= argc) {
            std::fprintf(stderr, "dialogue_preview: unknown option %s\n", option.c_str());
            return 2;
        }
        // Steps over the value, so that the loop does not read it as the next option.
        i++;
        if (option == "--item") {
            const auto numbers = parse_numbers(value);
            const int64_t count{ numbers.size() > 1 ? numbers[1] : 1 };
            const int32_t id{ static_cast<int32_t>(numbers[0]) };
            // Stackable items go in as one stack and others one at a time: 10:3 makes one call
            // with a stack of 3, or three calls with 1 each. A count of 0 makes the step 0 for a
            // stackable item, but the loop then never starts.
            const int64_t per_stack{ get_item_definition(id).max_stack > 1 ? count : 1 };
            for (int64_t given{ 0 }; given < count; given += per_stack) {
                item_instance item{ id, per_stack };
                character->inventory.add(item);
            }
        } else if (option == "--equip") {
            character->equip({ std::atoi(value.c_str()), 1 });
        } else if (option == "--global") {
            player.variables.create_global(parse_variable(value));
        } else if (option == "--local") {
            player.variables.create_local(script_id, parse_variable(value));
        } else if (option == "--quest") {
            const auto numbers = parse_numbers(value);
            // A quest number alone starts the quest without progress; steps are added only when
            // all three numbers are given.
            if (quest_instance* quest{ get_or_start(player.quests, static_cast<int32_t>(numbers[0])) }; quest && numbers.size() > 2) {
                add_progress(*quest, static_cast<int32_t>(numbers[1]), static_cast<int32_t>(numbers[2]));
            }
        } else if (option == "--stat") {
            const auto numbers = parse_numbers(value);
            if (numbers[0] >= 0 && numbers[0] < character_stat_count && numbers.size() > 1) {
                character_stat& stat{ character->stats[numbers[0]] };
                stat.level = stat.current = static_cast<int32_t>(numbers[1]);
                // Experience is set along with the level so that the two agree.
                stat.experience = experience_for_level(stat.level);
            }
        } else if (option == "--roll") {
            const int32_t drawn{ std::atoi(value.c_str()) };
            // The number is captured by value because drawn goes out of scope before the script
            // runs. The argument is ignored here, and a later --roll replaces an earlier one.
            tree.roll = [drawn](int32_t) { return drawn; };
        } else {
            std::fprintf(stderr, "dialogue_preview: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    // The graph is written only after all options have been read, so a bad option still ends with
    // code 2 even when --dot came first.
    if (dot) {
        std::string name{ "script " + std::to_string(script_id) };
        for (const auto& entry : script_list().scripts) {
            if (entry.id == script_id) {
                name = entry.name;
            }
        }
        write_script_dot(tree, name, std::cout);
        return 0;
    }

    tree.lend(make_script_player(player.world, player.object_id, player.variables, player.quests));
    std::vector<choice_entry> choices;
    // Must be registered before start, as this listener is the only thing that fills choices and
    // the loop prints them straight after. Each event replaces the whole list, so the numbers
    // shown belong to the latest one.
    tree.listen([&](const choice_event& event) { choices = event.choices; });
    tree.start();
    while (tree.current != -1) {
        // The cast gives null both for a node that is not found and for one of another kind.
        const auto* message = dynamic_cast<const message_node*>(tree.find_node(tree.current));
        if (!message) {
            std::printf("(the script stands on node %d, which is not a message)\n", tree.current);
            break;
        }
        std::printf("\n%s\n", message->text.c_str());
        for (std::size_t i{ 0 }; i < choices.size(); i++) {
            std::printf("  %zu. %s\n", i + 1, choices[i].text.c_str());
        }
        std::printf("> ");
        std::fflush(stdout);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            std::printf("(end of input)\n");
            break;
        }
        const int picked{ std::atoi(answer.c_str()) };
        // Text that is not a number reads as 0 and is refused here like any other number out of
        // range; the same message is then shown again.
        if (picked < 1 || picked > static_cast<int>(choices.size())) {
            std::printf("(answer with a number from 1 to %zu)\n", choices.size());
            continue;
        }
        std::printf("%s\n", choices[picked - 1].text.c_str());
        // Kept to tell whether the choice moved the script to another node.
        const int32_t before{ tree.current };
        tree.select_choice(choices[picked - 1].node_id);
        if (tree.current == before && choices[picked - 1].node_id == -1) {
            break;
        }
    }
    print_state(player);
    return 0;
}
