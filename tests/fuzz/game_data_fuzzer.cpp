// The game's data decoders, one fuzz target each (selected at compile time by BRAKMOR_DECODER):
// quests.data, items.data, chunk files, game variables, quest progress and a character's saved
// state. Every decoder must take any bytes, read what they hold and never run past them.

#include "game/character.hpp"
#include "game/gamevar.hpp"
#include "no/io_stream.hpp"
#include "game/item.hpp"
#include "game/quest.hpp"
#include "game/world.hpp"
#include "game/world_files.hpp"
#include "game/world_objects.hpp"
#include "game/object.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void decode(no::io_stream& stream) {
#if BRAKMOR_DECODER == 1
    quest_definition_list list;
    list.read(stream);
#elif BRAKMOR_DECODER == 2
    load_item_definitions(stream);
#elif BRAKMOR_DECODER == 3
    static world_chunk chunk;
    chunk = {};
    read_chunk(stream, chunk);
#elif BRAKMOR_DECODER == 4
    game_variable_map variables;
    variables.read(stream);
    for (auto& variable : variables.globals) {
        for (int32_t operation{ 0 }; operation < 5; operation++) {
            game_variable copy{ variable };
            modify(copy, variable.value, operation);
        }
        for (int32_t comparison{ 0 }; comparison < 6; comparison++) {
            compare(variable, variable.name, comparison);
        }
    }
#elif BRAKMOR_DECODER == 5
    std::vector<quest_instance> quests;
    read_quest_progress(stream, quests);
    for (auto& quest : quests) {
        is_done(quest, true);
    }
#elif BRAKMOR_DECODER == 6
    character_object character{ 0 };
    character.read(stream);
    character.combat_level();
#elif BRAKMOR_DECODER == 7
    load_object_definitions(stream);
    get_definition(3);
#elif BRAKMOR_DECODER == 8
    // The objects file of a world, against definitions where id 1 is a character and 2 is not.
    static const bool defined{ [] {
        std::vector<object_definition> definitions(3);
        for (int32_t id{ 0 }; id < 3; id++) {
            definitions[id].id = id;
        }
        definitions[1].type = character_object_type;
        no::io_stream written;
        write_object_definitions(written, definitions);
        load_object_definitions(written);
        return true;
    }() };
    static_cast<void>(defined);
    world_objects objects;
    objects.load(stream);
    objects.update();
#else
#error "BRAKMOR_DECODER selects the decoder"
#endif
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string bytes{ reinterpret_cast<const char*>(data), size };
    no::io_stream stream{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
    decode(stream);
    if (stream.read_position() > stream.size()) {
        __builtin_trap();
    }
    return 0;
}
