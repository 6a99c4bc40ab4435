// The updater's handling of update_file_chunk messages from a hostile server: the input is a
// sequence of chunk payloads, each behind a 16-bit length. Whatever arrives, nothing may be written
// outside the program folder and its asset folder, and memory must follow the bytes that came.
// The receiver trusts the fixed fuzzing key (update_fuzzing_seed), so a seed whose manifest that
// key signed leads the fuzzer past the manifest to the files it lists.

#include "game/protocol.hpp"
#include "client/update_receiver.hpp"
#include "no/signature.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const fs::path root{ fs::temp_directory_path() / ("brakmor_fuzz_update_" + std::to_string(getpid())) };
    static const fs::path program{ root / "box" / "program" };
    fs::remove_all(root);
    fs::create_directories(program / "assets");

    static const std::string trusted{ no::signature_keys_from_seed(std::string(32, '\x01')).public_key };
    update_receiver receiver{ { trusted }, program.string() + "/", (program / "assets").string() + "/" };
    std::string bytes{ reinterpret_cast<const char*>(data), size };
    no::io_stream input{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
    while (input.size_left_to_read() >= 2) {
        const auto length = std::min<std::size_t>(input.read<uint16_t>(), input.size_left_to_read());
        no::io_stream payload{ input.at_read(), length, no::io_stream::construct_by::shallow_copy };
        input.move_read_position(static_cast<int64_t>(length));
        to_client::update_file_chunk chunk;
        chunk.read(payload);
        receiver.add_chunk(chunk);
    }

    for (const auto& entry : fs::directory_iterator{ root }) {
        if (entry.path().filename() != "box") {
            __builtin_trap();
        }
    }
    for (const auto& entry : fs::directory_iterator{ root / "box" }) {
        if (entry.path().filename() != "program") {
            __builtin_trap();
        }
    }
    return 0;
}
