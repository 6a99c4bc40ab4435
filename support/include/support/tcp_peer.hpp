#pragma once

// A TCP peer on the loopback interface for tests and measurements: listens on a free port, accepts
// one connection, sends what it is given and collects what arrives. Plain POSIX sockets, so that it
// shares nothing with the socket layer under test.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace test {

class tcp_peer {
public:
    tcp_peer();
    ~tcp_peer();
    tcp_peer(const tcp_peer&) = delete;
    tcp_peer& operator=(const tcp_peer&) = delete;

    int port() const;

    // Waits for the one connection (the kernel completes it before this is called) and starts
    // collecting what it sends. False when none came in time.
    bool accept(std::chrono::milliseconds timeout = std::chrono::seconds{ 5 });

    // Blocking: returns once every byte was handed to the kernel.
    bool send(const void* data, std::size_t size);
    bool send(const std::vector<uint8_t>& data) { return send(data.data(), data.size()); }

    // An orderly close: the other side reads the end of the stream.
    void close();

    // Waits until at least count bytes arrived; returns everything received so far.
    std::vector<uint8_t> wait_for_received(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds{ 5 });
    std::vector<uint8_t> received();

private:
    void collect();

    int listener{ -1 };
    int connection{ -1 };
    int listening_port{ 0 };
    std::thread collector;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint8_t> bytes;
};

// Polls condition every millisecond until it holds or timeout passes; returns its last value.
template<typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds{ 5 }) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{ 1 });
    }
    return true;
}

}
