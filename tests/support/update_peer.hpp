#pragma once

// A scripted game server for end-to-end tests of the updater and the login screen: it accepts the
// client's connections, plays a script on each once the version check arrived, and keeps the types
// of the messages that arrive after the script.

#include "game/protocol.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace client_test {

inline bool send_all(int connection, const no::io_stream& frame) {
    std::size_t sent{ 0 };
    while (sent < frame.write_position()) {
        const ssize_t result{ ::send(connection, frame.data() + sent, frame.write_position() - sent, MSG_NOSIGNAL) };
        if (result <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

template<typename Message>
bool send_message(int connection, const Message& message) {
    return send_all(connection, make_packet(message));
}

// Reads one frame; returns its payload (type first), or empty when the connection ended.
inline std::string read_frame(int connection) {
    const auto read_exactly = [connection](std::size_t count) {
        std::string bytes(count, '\0');
        std::size_t got{ 0 };
        while (got < count) {
            const ssize_t result{ ::recv(connection, bytes.data() + got, count - got, 0) };
            if (result <= 0) {
                return std::string{};
            }
            got += static_cast<std::size_t>(result);
        }
        return bytes;
    };
    const std::string header{ read_exactly(8) };
    if (header.size() != 8) {
        return {};
    }
    uint32_t length{ 0 };
    std::memcpy(&length, header.data() + 4, 4);
    return read_exactly(length);
}

// A payload's message type; 0 when it is too short to hold one.
inline uint16_t frame_type(const std::string& payload) {
    uint16_t type{ 0 };
    if (payload.size() >= sizeof(type)) {
        std::memcpy(&type, payload.data(), sizeof(type));
    }
    return type;
}

// Accepts any number of connections; each runs the script with its connection index (0 for the
// first start, 1 for the program after its restart) once the client's version_check arrived.
class update_peer {
public:
    using script = std::function<void(int connection, int index)>;

    explicit update_peer(script serve) : serve{ std::move(serve) } {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 4);
        socklen_t size{ sizeof(address) };
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        listening_port = ntohs(address.sin_port);
        acceptor = std::thread{ [this] { accept_connections(); } };
    }

    ~update_peer() {
        stopping = true;
        acceptor.join();
        {
            std::lock_guard lock{ mutex };
            for (const int connection : connections) {
                ::shutdown(connection, SHUT_RDWR);
            }
        }
        for (auto& server : servers) {
            server.join();
        }
        for (const int connection : connections) {
            ::close(connection);
        }
        ::close(listener);
    }

    int port() const { return listening_port; }
    int version_checks() const { return checks; }
    // How many messages of this type arrived after the scripts, on every connection.
    int received_after_script(uint16_t type) {
        std::lock_guard lock{ mutex };
        return static_cast<int>(std::count(later_types.begin(), later_types.end(), type));
    }
    bool assets_missing_reported() const { return assets_missing; }
    std::atomic<bool> go{ false };
    std::atomic<bool> stopping{ false };

private:
    void accept_connections() {
        while (!stopping) {
            pollfd waiting{ listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            const int connection{ ::accept(listener, nullptr, nullptr) };
            if (connection < 0) {
                continue;
            }
            std::lock_guard lock{ mutex };
            const int index{ static_cast<int>(connections.size()) };
            connections.push_back(connection);
            servers.emplace_back([this, connection, index] {
                std::string frame{ read_frame(connection) };
                no::io_stream fields{ frame.data(), frame.size(), no::io_stream::construct_by::shallow_copy };
                if (fields.read<uint16_t>() != to_server::version_check::type) {
                    return;
                }
                to_server::version_check check;
                check.read(fields);
                assets_missing = assets_missing || check.assets_missing;
                checks++;
                serve(connection, index);
                for (std::string later{ read_frame(connection) }; !later.empty(); later = read_frame(connection)) {
                    std::lock_guard lock{ mutex };
                    later_types.push_back(frame_type(later));
                }
            });
        }
    }

    script serve;
    int listener{ -1 };
    int listening_port{ 0 };
    std::thread acceptor;
    std::mutex mutex;
    std::vector<int> connections;
    std::vector<std::thread> servers;
    std::vector<uint16_t> later_types;
    std::atomic<int> checks{ 0 };
    std::atomic<bool> assets_missing{ false };
};

struct update_file {
    std::string name;
    std::string bytes;
};

// The files cut into chunks of at most chunk_size bytes, each chunk announcing the file count.
inline std::vector<to_client::update_file_chunk> cut(const std::vector<update_file>& files, std::size_t chunk_size) {
    std::vector<to_client::update_file_chunk> chunks;
    for (const auto& file : files) {
        std::size_t offset{ 0 };
        do {
            const std::size_t count{ std::min(chunk_size, file.bytes.size() - offset) };
            to_client::update_file_chunk chunk;
            chunk.file_name = file.name;
            chunk.total_files = static_cast<int32_t>(files.size());
            chunk.offset = static_cast<int64_t>(offset);
            chunk.file_size = static_cast<int64_t>(file.bytes.size());
            chunk.data.assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(offset), file.bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
            chunks.push_back(std::move(chunk));
            offset += count;
        } while (offset < file.bytes.size());
    }
    return chunks;
}

// An update as the service sends it: the manifest first and whole, then the files cut into chunks
// of at most chunk_size bytes; every chunk announces the manifest and the files together.
inline std::vector<to_client::update_file_chunk> cut_after_manifest(const update_file& manifest, const std::vector<update_file>& files,
                                                                    std::size_t chunk_size) {
    auto chunks = cut({ manifest }, manifest.bytes.size() + 1);
    for (auto& chunk : cut(files, chunk_size)) {
        chunks.push_back(std::move(chunk));
    }
    for (auto& chunk : chunks) {
        chunk.total_files = static_cast<int32_t>(files.size() + 1);
    }
    return chunks;
}

constexpr int32_t older_version{ client_version - 1 };


}
