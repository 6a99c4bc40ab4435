// Dialogue script files and the script index, from any bytes (BRAKMOR_SCRIPT_TARGET 1: a script
// file, 2: scripts.meta). A script that loads is also run: started, then answered with the choices
// the input's last bytes pick, against a player with items, variables and quests, so the walk's
// step bound and every node kind's evaluation see damaged graphs.

#include "game/character.hpp"
#include "game/quest.hpp"
#include "game/script.hpp"
#include "game/world.hpp"
#include "no/io_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

#if BRAKMOR_SCRIPT_TARGET == 1
struct fuzz_player {
    world_state world;
    game_variable_map variables;
    std::vector<quest_instance> quests;
    int32_t object_id{ -1 };

    fuzz_player() {
        // Definition 0 is a character, so the player's object gets items and stats.
        std::vector<object_definition> definitions(1);
        definitions[0].id = 0;
        definitions[0].type = character_object_type;
        no::io_stream stream;
        write_object_definitions(stream, definitions);
        load_object_definitions(stream);
        quest_definition_list quests_defined;
        quests_defined.quests.push_back({ "Quest", 1, {}, 0, { { "Task", 1, 3, false }, { "Optional", 2, 1, true } } });
        set_quest_definitions(quests_defined);
        object_id = world.objects.add_object(0);
    }

    script_player reset() {
        variables = {};
        variables.create_global({ game_variable_integer, "a", "1", true });
        variables.create_local(0, { game_variable_text, "b", "x", true });
        quests.clear();
        character_object& character{ *world.objects.find_character(object_id) };
        for (auto& item : character.inventory.items) {
            item = {};
        }
        character.inventory.items[0] = { 0, 25 };
        character.inventory.items[1] = { 1, 3 };
        return make_script_player(world, object_id, variables, quests);
    }
};
#endif

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    no::io_stream stream{ reinterpret_cast<char*>(const_cast<uint8_t*>(data)), size, no::io_stream::construct_by::shallow_copy };
#if BRAKMOR_SCRIPT_TARGET == 1
    static fuzz_player player;
    script_tree tree;
    if (!tree.load(stream)) {
        return 0;
    }
    tree.lend(player.reset());
    uint32_t draws{ 0 };
    tree.roll = [&](int32_t bound) { return static_cast<int32_t>((draws++ * 2654435761u) % static_cast<uint32_t>(bound)); };
    std::vector<choice_entry> choices;
    tree.listen([&](const choice_event& event) { choices = event.choices; });
    tree.start();
    for (std::size_t answer{ 0 }; answer < 8 && tree.current != -1 && !choices.empty(); answer++) {
        const uint8_t pick{ size > answer ? data[size - 1 - answer] : uint8_t{ 0 } };
        tree.select_choice(choices[pick % choices.size()].node_id);
    }
#else
    script_index index;
    index.read(stream);
#endif
    return 0;
}
