#pragma once

// What the world tick needs from the connections: the events since the last tick, and the ways to
// answer. server_network is the real one (sockets and a network thread); tests and fuzz targets
// put a recording stand-in in its place and drive the tick themselves.
//
// Contract for every implementation: connection ids are never reused; a connection the server
// closed may still deliver the packets that were already on their way, and then one closed event;
// sends to unknown or closed connections are ignored.

#include "server/update_service.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct network_event {
    enum class kind { connected, packet, closed };
    kind type{ kind::packet };
    int connection{ -1 };
    std::string payload; // packet: the payload (type and fields); connected: the peer's address
};

class connection_hub {
public:
    virtual ~connection_hub() = default;

    // The events since the last call, in arrival order.
    virtual std::vector<network_event> take_events() = 0;
    // bytes holds one or more complete frames.
    virtual void send(int connection, std::string bytes) = 0;
    // The same for many connections at once (the tick's outboxes).
    virtual void send(std::vector<std::pair<int, std::string>> outgoing) = 0;
    // Sends what is queued, then closes (flush) or closes at once.
    virtual void close(int connection, const std::string& reason, bool flush) = 0;
    // Streams the files to the connection, chunk by chunk.
    virtual void start_update(int connection, std::shared_ptr<const std::vector<update_file>> files) = 0;
};
