// The server's connection limits, in process: the network layer alone, driven through raw sockets.

#include "server/server_network.hpp"
#include "no/network.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A plain blocking TCP client on the loopback address. It owns its descriptor and closes it when
// destroyed, which is why it cannot be copied: two copies would close the same number twice.
class raw_client {
public:
    explicit raw_client(int port, int receive_buffer = 0) {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connecting, since the receive window is negotiated with the connection. Zero
        // keeps the system's default.
        if (receive_buffer > 0) {
            ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Success means the kernel completed the handshake, which can happen before the server has
        // accepted or refused the client. Tests therefore wait for the server's event or read
        // until the end.
        connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~raw_client() {
        ::close(socket);
    }
    raw_client(const raw_client&) = delete;
    raw_client& operator=(const raw_client&) = delete;

    // The bytes that arrive within the time; ended is set when the server closed the connection.
    std::string read_for(std::chrono::milliseconds duration) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // Polls in slices of 20 ms so that the blocking recv is reached only when there is
            // something to read and the deadline is checked in between. Data does not end the
            // wait: the full duration passes unless the connection ends.
            pollfd readable{ socket, POLLIN, 0 };
            if (::poll(&readable, 1, 20) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t size{ ::recv(socket, buffer, sizeof(buffer), 0) };
            // Zero is an orderly close and a negative size an error such as a reset; both count as
            // ended. The flag is never cleared, so later reads return empty at once.
            if (size <= 0) {
                ended = true;
            } else {
                bytes.append(buffer, static_cast<std::size_t>(size));
            }
        }
        return bytes;
    }

    void send_all(const std::string& bytes) const {
        for (std::size_t sent{ 0 }; sent < bytes.size();) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error instead of a SIGPIPE that would kill the test
            // process.
            const ssize_t size{ ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL) };
            if (size <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(size);
        }
    }

    int socket{ -1 };
    bool connected{ false };
    bool ended{ false };
};

// A frame around the payload, as every message travels.
std::string framed(const std::string& payload) {
    // The payload must be written between begin_packet and finish_packet. The result is built from
    // pointer and size, so zero bytes inside the frame are kept.
    no::io_stream frame;
    no::begin_packet(frame);
    frame.write_raw(payload.data(), payload.size());
    no::finish_packet(frame);
    return { frame.data(), frame.size() };
}

// Runs a real server_network and takes its events on the test's thread. Clients are locals of the
// test body, so they are closed before TearDown stops the network.
class network_fixture : public ::testing::Test {
protected:
    void start(server_settings settings) {
        settings.bind_address = "127.0.0.1";
        // Port 0 lets the system choose a free port, which tests read back with port(), so
        // parallel runs do not collide.
        settings.port = 0;
        network = std::make_unique<server_network>(settings, [](const update_chunk&, no::io_stream&) {});
        ASSERT_TRUE(network->listen());
        network->start();
    }

    void TearDown() override {
        if (network) {
            network->stop();
        }
    }

    // Collects events until one matches (or the time runs out); false on timeout.
    bool wait_for(network_event::kind type, int connection = -1, std::chrono::milliseconds timeout = 5s) {
        // A connection of -1 matches any. Tests open one client, wait for its connected event and
        // only then open the next, which keeps last_connection() unambiguous.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& event : network->take_events()) {
                seen.push_back(event);
                if (event.type == type && (connection == -1 || event.connection == connection)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    int last_connection() const {
        // Searches from the newest event backwards, so it has to be called before another client
        // connects.
        for (auto event = seen.rbegin(); event != seen.rend(); ++event) {
            if (event->type == network_event::kind::connected) {
                return event->connection;
            }
        }
        return -1;
    }

    std::unique_ptr<server_network> network;
    std::vector<network_event> seen;
};

TEST_F(network_fixture, one_address_holds_at_most_its_share_of_connections) {
    server_settings settings;
    settings.connections_per_address = 2;
    start(settings);
    raw_client first{ network->port() };
    ASSERT_TRUE(wait_for(network_event::kind::connected));
    const int first_id{ last_connection() };
    raw_client second{ network->port() };
    ASSERT_TRUE(wait_for(network_event::kind::connected));

    raw_client refused{ network->port() };
    // The handshake of a refused client may still succeed, so the refusal shows as a close while
    // reading. No connected event may be reported for it.
    refused.read_for(2s);
    EXPECT_TRUE(refused.ended);
    EXPECT_FALSE(wait_for(network_event::kind::connected, -1, 200ms));

    // A closed connection gives its place back.
    ::shutdown(first.socket, SHUT_RDWR);
    // The place is free only once the server has noticed the close; connecting earlier could be
    // refused.
    ASSERT_TRUE(wait_for(network_event::kind::closed, first_id));
    raw_client third{ network->port() };
    EXPECT_TRUE(wait_for(network_event::kind::connected));
    // ended changes only while reading, so a late refusal would go unnoticed without this read.
    third.read_for(200ms);
    EXPECT_FALSE(third.ended);
}

TEST_F(network_fixture, a_client_that_does_not_read_is_disconnected_and_the_others_are_still_served) {
    start({});
    raw_client stalled{ network->port(), 4096 };
    ASSERT_TRUE(wait_for(network_event::kind::connected));
    const int stalled_id{ last_connection() };
    raw_client reader{ network->port() };
    ASSERT_TRUE(wait_for(network_event::kind::connected));
    const int reader_id{ last_connection() };

    // Far more than the kernel's buffers and the queue cap can hold together.
    const std::string megabyte(1024 * 1024, 'x');
    // With a cap of 4 MiB, for example, this makes 3 * 4 + 16 = 28 sends of one MiB. The 16 keeps
    // the total large even when the cap is small.
    for (int i{ 0 }; i < 3 * static_cast<int>(max_pending_send / megabyte.size()) + 16; i++) {
        network->send(stalled_id, megabyte);
    }
    ASSERT_TRUE(wait_for(network_event::kind::closed, stalled_id, 10s));

    // send adds no frame of its own, so the reader must get exactly these bytes.
    network->send(reader_id, "still here");
    EXPECT_EQ(reader.read_for(1s), "still here");
    EXPECT_FALSE(reader.ended);
}

// A connection's buffer starts small: frames up to the limit still arrive whole, in one write or
// many, and the small ones after a large one too.
TEST_F(network_fixture, frames_of_any_size_up_to_the_limit_arrive_whole) {
    start({});
    raw_client client{ network->port() };
    ASSERT_TRUE(wait_for(network_event::kind::connected));
    const int id{ last_connection() };
    std::vector<std::string> payloads;
    std::string bytes;
    // Keeps the expected payloads and the bytes to send in the same order, which the final
    // comparison relies on.
    const auto add = [&](std::size_t size, char fill) {
        payloads.emplace_back(size, fill);
        bytes += framed(payloads.back());
    };
    add(max_frame_payload, 'a');
    for (int i{ 0 }; i < 100; i++) {
        // Sizes run from 100 to 199 and letters from b to u, starting again at b when i is 20.
        // Neighbouring frames thus differ in both, and a, y and z stay reserved for the others.
        add(100 + i, static_cast<char>('b' + i % 20));
    }
    add(max_frame_payload - 1, 'y');
    add(1, 'z');
    client.send_all(bytes);
    std::vector<std::string> arrived;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (arrived.size() < payloads.size() && !client.ended && std::chrono::steady_clock::now() < deadline) {
        // One batch can hold many packets and all are needed in order, whereas wait_for stops at
        // its first match.
        for (auto& event : network->take_events()) {
            ASSERT_NE(event.type, network_event::kind::closed) << "closed after " << arrived.size() << " frames";
            if (event.type == network_event::kind::packet && event.connection == id) {
                arrived.push_back(std::move(event.payload));
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    // Covers number, order, size and content of all 103 frames; after a timeout the missing ones
    // make it fail.
    EXPECT_EQ(arrived, payloads);
    client.read_for(100ms);
    EXPECT_FALSE(client.ended);
}

}
