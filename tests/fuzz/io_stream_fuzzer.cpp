// Drives an io_stream view over the input through a sequence of reads chosen by the input itself:
// every read must stay inside the written data and give defaults past its end.

#include "no/io_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t operation_count{ std::min<std::size_t>(data[0], 64) };
    std::string bytes{ reinterpret_cast<const char*>(data) + 1, size - 1 };
    no::io_stream view{ bytes.data(), bytes.size(), no::io_stream::construct_by::shallow_copy };
    for (std::size_t i{ 0 }; i < operation_count; i++) {
        const auto operation = view.read<uint8_t>() % 12;
        switch (operation) {
        case 0: view.read<int8_t>(); break;
        case 1: view.read<uint16_t>(); break;
        case 2: view.read<int32_t>(); break;
        case 3: view.read<int64_t>(); break;
        case 4: view.read<float>(); break;
        case 5: view.read<double>(); break;
        case 6: view.read<bool>(); break;
        case 7: view.read<std::string>(); break;
        case 8: view.move_read_position(view.read<int8_t>()); break;
        case 9: view.set_read_position(view.read<uint16_t>()); break;
        case 10: {
            struct record { int32_t a{ 1 }; float b{ 2.0f }; int64_t c{ 3 }; };
            view.read<record>();
            break;
        }
        case 11: {
            // An owning copy must behave the same as the view, and survive growth and compaction.
            no::io_stream copy{ view.at_read(), view.size_left_to_read(), no::io_stream::construct_by::copy };
            copy.write(copy.read<std::string>());
            copy.shift_read_to_front();
            copy.write<uint64_t>(copy.size());
            break;
        }
        }
        if (view.read_position() > view.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
