// Writes the game's dialogue scripts into the asset folder at build time: the index scripts.meta
// and one scripts/<id>.tzd per script, from the description in game_scripts.cpp.
// Usage: script_generator ASSET_FOLDER

#include "game_scripts.hpp"

#include "no/io_stream.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: script_generator ASSET_FOLDER\n");
        return 2;
    }
    const std::string folder{ argv[1] };
    try {
        for (const auto& script : game_scripts()) {
            script_tree tree;
            build_game_script(script.id, tree);
            no::io_stream stream;
            tree.write(stream);
            no::write_file(folder + "/" + script_file_name(script.id), stream);
        }
        no::io_stream index;
        game_script_index().write(index);
        no::write_file(folder + "/scripts.meta", index);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "script_generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
