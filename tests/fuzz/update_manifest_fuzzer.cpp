// An update's manifest as a hostile server may send it: read strictly, then judged against the
// fixed fuzzing key (the seed's rotation statement is signed by it). Whatever the bytes, reading
// ends without a fault, a refusal says why, and what is read as signed is the text's beginning.

#include "no/signature.hpp"
#include "no/update_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string trusted{ no::signature_keys_from_seed(std::string(32, '\x01')).public_key };
    const std::string text{ reinterpret_cast<const char*>(data), size };
    std::string error;
    const auto manifest = no::read_update_manifest(text, error);
    if (!manifest) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    // What was read is exactly what was signed plus the signed line: nothing is skipped.
    if (manifest->signed_bytes.size() >= text.size() || text.compare(0, manifest->signed_bytes.size(), manifest->signed_bytes) != 0) {
        __builtin_trap();
    }
    no::manifest_is_trusted(*manifest, { trusted }, error);
    return 0;
}
