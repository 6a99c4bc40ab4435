// A peer on loopback floods small frames; the main thread synchronises the socket at 60 Hz and
// measures packets/s delivered to a packet listener and the delay from send to delivery. The
// baseline is a plain TCP copy of the same kind of stream over loopback in the same run. A second,
// paced run (one frame a millisecond) shows the delay that the 60 Hz cadence alone adds.

#include "no/network.hpp"
#include "no/socket.hpp"

#include "support/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto flood_time = std::chrono::seconds{ 2 };
constexpr int frames_per_send{ 512 };
constexpr std::size_t payload_size{ 32 };

int64_t now_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

// Sends batches of frames stamped with their send time until the flood time is over. The batch is
// framed once; only the stamps change, so the peer outpaces the receiver.
// With a gap, batches of one frame are sent that far apart instead (a paced stream, as in play).
std::size_t flood(test::tcp_peer& peer, std::chrono::microseconds gap = {}) {
    const int frames_per_batch{ gap.count() > 0 ? 1 : frames_per_send };
    no::io_stream frame;
    no::begin_packet(frame);
    frame.write<uint16_t>(1);
    frame.write<int64_t>(0);
    const char padding[payload_size - 10]{};
    frame.write_raw(padding, sizeof(padding));
    no::finish_packet(frame);
    std::vector<uint8_t> batch;
    for (int i{ 0 }; i < frames_per_batch; i++) {
        batch.insert(batch.end(), frame.data(), frame.data() + frame.size());
    }
    constexpr std::size_t stamp_offset{ no::packet_header_size + 2 };
    std::size_t sent{ 0 };
    const auto end = clock_type::now() + flood_time;
    while (clock_type::now() < end) {
        const int64_t stamp{ now_nanoseconds() };
        for (std::size_t at{ stamp_offset }; at < batch.size(); at += frame.size()) {
            std::memcpy(batch.data() + at, &stamp, sizeof(stamp));
        }
        if (!peer.send(batch)) {
            break;
        }
        sent += static_cast<std::size_t>(frames_per_batch);
        if (gap.count() > 0) {
            std::this_thread::sleep_for(gap);
        }
    }
    return sent;
}

double raw_tcp_bytes_per_second() {
    test::tcp_peer peer;
    const int client{ ::socket(AF_INET, SOCK_STREAM, 0) };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(peer.port()));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || !peer.accept()) {
        return 0.0;
    }
    std::atomic<std::size_t> received{ 0 };
    std::thread reader{ [&] {
        std::vector<char> buffer(262'144);
        ssize_t count;
        while ((count = ::recv(client, buffer.data(), buffer.size(), 0)) > 0) {
            received += static_cast<std::size_t>(count);
        }
    } };
    const auto start = clock_type::now();
    flood(peer);
    peer.close();
    reader.join();
    ::close(client);
    return static_cast<double>(received) / std::chrono::duration<double>(clock_type::now() - start).count();
}

struct socket_run {
    std::size_t sent{ 0 };
    std::vector<int64_t> delays;
    std::size_t receives{ 0 };
    int synchronisations{ 0 };
    double seconds{ 0.0 };

    double delay_percentile(double p) const {
        return delays.empty() ? 0.0 : static_cast<double>(delays[static_cast<std::size_t>(p * static_cast<double>(delays.size() - 1))]) / 1e6;
    }
};

// A peer streams frames to one socket while the main thread synchronises it at 60 Hz.
socket_run run_through_socket_layer(std::chrono::microseconds gap) {
    socket_run run;
    test::tcp_peer peer;
    const int id{ no::open_socket("127.0.0.1", peer.port()) };
    if (!no::is_socket_connected(id) || !peer.accept()) {
        std::printf("error: no loopback connection\n");
        return run;
    }
    run.delays.reserve(50'000'000);
    bool disconnected{ false };
    auto& events = no::socket_events(id);
    events.packet.listen([&](const no::io_stream& packet) {
        no::io_stream view{ packet.data(), packet.size(), no::io_stream::construct_by::shallow_copy };
        view.read<uint16_t>();
        run.delays.push_back(now_nanoseconds() - view.read<int64_t>());
    });
    events.stream.listen([&](const no::io_stream&) { run.receives++; });
    events.disconnect.listen([&](const int&) { disconnected = true; });

    std::thread sender{ [&] {
        run.sent = flood(peer, gap);
        peer.close();
    } };
    const auto start = clock_type::now();
    const auto tick = std::chrono::nanoseconds{ 1'000'000'000 / 60 };
    auto next_tick = start;
    while (!disconnected || no::queued_on_socket(id).packets > 0) {
        next_tick += tick;
        std::this_thread::sleep_until(next_tick);
        no::synchronise_socket(id);
        run.synchronisations++;
        if (clock_type::now() - start > flood_time * 5) {
            break;
        }
    }
    run.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    sender.join();
    no::destroy_socket(id);
    std::sort(run.delays.begin(), run.delays.end());
    return run;
}

}

int main() {
    no::start_network();
    const socket_run flooded{ run_through_socket_layer({}) };
    const socket_run paced{ run_through_socket_layer(std::chrono::microseconds{ 1000 }) };
    no::stop_network();
    const double raw{ raw_tcp_bytes_per_second() };

    const double frame_bytes{ static_cast<double>(payload_size + no::packet_header_size) };
    const double packets_per_second{ static_cast<double>(flooded.delays.size()) / flooded.seconds };
    std::printf("loopback: frames of %.0f bytes, socket synchronised at 60 Hz\n", frame_bytes);
    std::printf("  flood: %zu of %zu frames delivered in %d synchronisations, %zu receives\n",
                flooded.delays.size(), flooded.sent, flooded.synchronisations, flooded.receives);
    std::printf("  socket layer      %8.2f M packets/s  %8.1f MiB/s  delay median %.2f ms, p99 %.2f ms\n",
                packets_per_second / 1e6, packets_per_second * frame_bytes / (1024.0 * 1024.0),
                flooded.delay_percentile(0.5), flooded.delay_percentile(0.99));
    std::printf("  baseline raw TCP  %8.2f M frames/s   %8.1f MiB/s\n", raw / frame_bytes / 1e6, raw / (1024.0 * 1024.0));
    std::printf("  paced, one frame a millisecond: %zu of %zu delivered, delay median %.2f ms, p99 %.2f ms\n",
                paced.delays.size(), paced.sent, paced.delay_percentile(0.5), paced.delay_percentile(0.99));
    return flooded.delays.size() == flooded.sent && paced.delays.size() == paced.sent ? 0 : 1;
}
