// Writes the game's synthesised sounds as 16-bit PCM WAV files: FOLDER/<name>.wav for each.
// Usage: sound_generator FOLDER

#include "no/platform.hpp"
#include "no/wav.hpp"
#include "tools/sound_synthesis.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: sound_generator FOLDER\n");
        return 2;
    }
    const std::string folder{ argv[1] };
    for (const auto& sound : synthesise_sounds()) {
        no::write_file(folder + "/" + sound.name + ".wav", no::write_wav(sound.source));
    }
    return 0;
}
