// A peer on loopback floods small frames; the main thread synchronises the socket at 60 Hz and
// measures packets/s delivered to a packet listener and the delay from send to delivery. The
// baseline is a plain TCP copy of the same kind of stream over loopback in the same run.

#include "network.hpp"
#include "socket.hpp"

#include "tcp_peer.hpp"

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
std::size_t flood(test::tcp_peer& peer) {
    no::io_stream frame;
    no::begin_packet(frame);
    frame.write<uint16_t>(1);
    frame.write<int64_t>(0);
    const char padding[payload_size - 10]{};
    frame.write_raw(padding, sizeof(padding));
    no::finish_packet(frame);
    std::vector<uint8_t> batch;
    for (int i{ 0 }; i < frames_per_send; i++) {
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
        sent += frames_per_send;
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

}

int main() {
    no::start_network();
    test::tcp_peer peer;
    const int id{ no::open_socket("127.0.0.1", peer.port()) };
    if (!no::is_socket_connected(id) || !peer.accept()) {
        std::printf("error: no loopback connection\n");
        return 1;
    }
    std::vector<int64_t> delays;
    delays.reserve(50'000'000);
    bool disconnected{ false };
    no::socket_events(id).packet.listen([&](const no::io_stream& packet) {
        no::io_stream view{ packet.data(), packet.size(), no::io_stream::construct_by::shallow_copy };
        view.read<uint16_t>();
        delays.push_back(now_nanoseconds() - view.read<int64_t>());
    });
    std::size_t chunks{ 0 };
    no::socket_events(id).stream.listen([&](const no::io_stream&) { chunks++; });
    no::socket_events(id).disconnect.listen([&](const int&) { disconnected = true; });

    std::size_t sent{ 0 };
    std::thread flooder{ [&] {
        sent = flood(peer);
        peer.close();
    } };
    const auto start = clock_type::now();
    const auto tick = std::chrono::nanoseconds{ 1'000'000'000 / 60 };
    auto next_tick = start;
    int ticks{ 0 };
    while (!disconnected || no::queued_on_socket(id).packets > 0) {
        next_tick += tick;
        std::this_thread::sleep_until(next_tick);
        no::synchronise_socket(id);
        ticks++;
        if (clock_type::now() - start > flood_time * 5) {
            break;
        }
    }
    const double seconds{ std::chrono::duration<double>(clock_type::now() - start).count() };
    flooder.join();
    no::stop_network();

    const double raw{ raw_tcp_bytes_per_second() };
    std::sort(delays.begin(), delays.end());
    const auto percentile = [&](double p) {
        return delays.empty() ? 0.0 : static_cast<double>(delays[static_cast<std::size_t>(p * static_cast<double>(delays.size() - 1))]) / 1e6;
    };
    const double frame_bytes{ static_cast<double>(payload_size + no::packet_header_size) };
    const double packets_per_second{ static_cast<double>(delays.size()) / seconds };
    std::printf("loopback flood: %zu of %zu frames of %.0f bytes delivered in %d synchronisations at 60 Hz, %zu receives\n",
                delays.size(), sent, frame_bytes, ticks, chunks);
    std::printf("  socket layer      %8.2f M packets/s  %8.1f MiB/s  delay median %.2f ms, p99 %.2f ms\n",
                packets_per_second / 1e6, packets_per_second * frame_bytes / (1024.0 * 1024.0), percentile(0.5), percentile(0.99));
    std::printf("  baseline raw TCP  %8.2f M frames/s   %8.1f MiB/s\n", raw / frame_bytes / 1e6, raw / (1024.0 * 1024.0));
    return delays.size() == sent ? 0 : 1;
}
