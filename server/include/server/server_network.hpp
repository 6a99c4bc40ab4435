#pragma once

// The server's connections: an Asio acceptor and one session per TCP connection, all served by one
// network thread. Sessions cut frames with the shared packetizer and hand every payload, copied, to
// the world tick through take_events(); the tick answers with send(). The network thread never
// runs game code.
//
// Per-connection limits protect the rest of the server: a frame announcing a payload above
// max_frame_payload, a frame with a wrong magic, or more than max_frames_per_second frames within
// one second closes that connection; a connection whose unsent bytes pass max_pending_send (a
// client that does not read) is disconnected. An update is fed to the socket as it drains, so it
// never counts against that cap.

#include "server/connection_hub.hpp"
#include "server/server_settings.hpp"
#include "server/update_service.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace no {
class io_stream;
}

constexpr uint32_t max_frame_payload{ 64 * 1024 };
constexpr int max_frames_per_second{ 200 };
constexpr std::size_t max_pending_send{ 4 * 1024 * 1024 };
constexpr std::size_t max_connections{ 5000 };

// Writes one update_file_chunk message, framed, into the stream.
using update_chunk_writer = std::function<void(const update_chunk& chunk, no::io_stream& frame)>;

class server_network : public connection_hub {
public:
    server_network(const server_settings& settings, update_chunk_writer write_chunk);
    server_network(const server_network&) = delete;
    server_network& operator=(const server_network&) = delete;
    ~server_network() override;

    // Binds and listens; logs and returns false when that fails.
    bool listen();
    // The port actually bound (the chosen one when the setting was 0).
    int port() const;
    // Starts the network thread.
    void start();
    // Closes the acceptor and every connection and joins the network thread.
    void stop();

    // Any thread. bytes holds one or more complete frames. Unknown connections are ignored.
    void send(int connection, std::string bytes) override;
    // Any thread. The same for many connections at once (the tick's outboxes).
    void send(std::vector<std::pair<int, std::string>> outgoing) override;
    // Any thread. Sends what is queued, then closes (flush) or closes at once.
    void close(int connection, const std::string& reason, bool flush) override;
    // Any thread. Streams the files to the connection, chunk by chunk, as its socket drains.
    void start_update(int connection, std::shared_ptr<const std::vector<update_file>> files) override;

    // The events since the last call, in arrival order.
    std::vector<network_event> take_events() override;

    struct implementation;

private:
    std::unique_ptr<implementation> state;
};
