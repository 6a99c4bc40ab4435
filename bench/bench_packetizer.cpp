// Cuts 1,000,000 small frames (payloads of 10 to 64 bytes) out of one buffer, next to a plain memcpy
// of the same bytes measured in the same run.

#include "no/network.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

}

int main() {
    constexpr int frame_count{ 1'000'000 };
    constexpr int repetitions{ 5 };

    no::io_stream frames;
    for (int i{ 0 }; i < frame_count; i++) {
        no::io_stream frame;
        no::begin_packet(frame);
        const auto payload_size = static_cast<std::size_t>(10 + (i * 37) % 55);
        frame.write(static_cast<uint16_t>(i % 100));
        for (std::size_t b{ 2 }; b < payload_size; b++) {
            frame.write(static_cast<uint8_t>(b));
        }
        no::finish_packet(frame);
        frames.write_raw(frame.data(), frame.size());
    }
    const std::size_t total{ frames.size() };

    double best_write{ 1e9 };
    double best_cut{ 1e9 };
    double best_memcpy{ 1e9 };
    std::size_t checksum{ 0 };
    std::vector<char> copy(total);
    // One packetizer for all runs, as on a socket: after the first run its buffer has grown to fit
    // and discard_taken() empties it, so the best run shows the steady state.
    no::packetizer packetizer;
    for (int r{ 0 }; r < repetitions; r++) {
        auto start = clock_type::now();
        std::memcpy(copy.data(), frames.data(), total);
        best_memcpy = std::min(best_memcpy, seconds_since(start));
        checksum += static_cast<unsigned char>(copy[total / 2]);

        start = clock_type::now();
        packetizer.write(frames.data(), total);
        best_write = std::min(best_write, seconds_since(start));

        start = clock_type::now();
        int cut{ 0 };
        while (true) {
            no::io_stream packet{ packetizer.next() };
            if (packet.size() == 0) {
                break;
            }
            checksum += packet.size();
            cut++;
        }
        best_cut = std::min(best_cut, seconds_since(start));
        packetizer.discard_taken();
        if (cut != frame_count) {
            std::printf("error: cut %d frames, expected %d\n", cut, frame_count);
            return 1;
        }
    }

    const double mib{ static_cast<double>(total) / (1024.0 * 1024.0) };
    std::printf("packetizer: %d frames, %.1f MiB, best of %d runs (checksum %zu)\n", frame_count, mib, repetitions, checksum);
    std::printf("  next() cutting        %10.1f M frames/s  %8.1f MiB/s\n", frame_count / best_cut / 1e6, mib / best_cut);
    std::printf("  write() appending     %10s              %8.1f MiB/s\n", "", mib / best_write);
    std::printf("  baseline memcpy       %10s              %8.1f MiB/s\n", "", mib / best_memcpy);
    return 0;
}
