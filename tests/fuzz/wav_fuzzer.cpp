// read_wav over arbitrary bytes: a source whose samples fit in the input, or a refusal with a reason.

#include "no/wav.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string error;
    const auto source = no::read_wav(data, size, error);
    if (source) {
        const bool consistent{ source->size() <= size && source->channels() >= 1 && source->channels() <= no::max_wav_channels &&
                               source->samples().size() % static_cast<std::size_t>(source->channels()) == 0 };
        if (!consistent || !error.empty()) {
            __builtin_trap();
        }
        no::pcm_stream stream{ &*source, true };
        float buffer[64];
        stream.fill(no::pcm_format::floating_point, buffer, sizeof(buffer), source->channels());
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
