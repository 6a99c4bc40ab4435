// Feeds the input to a packetizer in chunks whose sizes the input chooses, cutting frames after
// every chunk as the socket layer does. Every payload must lie inside the bytes written so far.

#include "no/network.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Small, so that growth with views outstanding is exercised and runs stay fast.
    no::packetizer packetizer{ 256 };
    std::size_t position{ 0 };
    while (position < size) {
        const std::size_t chunk{ std::min<std::size_t>(1 + data[position] % 64, size - position) };
        packetizer.write(data + position, chunk);
        position += chunk;
        while (true) {
            const std::size_t unread_before{ packetizer.unread_size() };
            no::io_stream packet{ packetizer.next() };
            if (packet.size() > 0) {
                const char* buffer_begin{ packetizer.buffer().data() };
                const char* buffer_end{ packetizer.buffer().at_write() };
                if (packet.data() < buffer_begin || packet.data() + packet.size() > buffer_end) {
                    __builtin_trap();
                }
                packet.read<uint16_t>();
            }
            if (packetizer.unread_size() == unread_before) {
                break;
            }
        }
        if (data[position - 1] % 3 == 0) {
            packetizer.discard_taken();
        }
    }
    return 0;
}
