/*
 * Plays the far end of one TCP connection. The constructor listens, and accept takes the
 * connection and starts a thread in collect, which appends what arrives to bytes. The mutex guards
 * bytes between that thread and the callers of wait_for_received and received. Call accept before
 * send; close ends the thread.
 */
#include "support/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace test {

tcp_peer::tcp_peer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 4);
    socklen_t length{ sizeof(address) };
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listening_port = ntohs(address.sin_port);
}

tcp_peer::~tcp_peer() {
    close();
    if (listener != -1) {
        ::close(listener);
    }
}

int tcp_peer::port() const {
    return listening_port;
}

bool tcp_peer::accept(std::chrono::milliseconds timeout) {
    pollfd waiting{ listener, POLLIN, 0 };
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection == -1) {
        return false;
    }
    // Without this, small sends could be held back to be joined with later ones.
    int enable{ 1 };
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof(enable));
    collector = std::thread{ &tcp_peer::collect, this };
    return true;
}

bool tcp_peer::send(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        // The kernel may take only part: of 10 bytes it takes 4, and the loop goes on with 6.
        // MSG_NOSIGNAL turns a broken connection into an error instead of SIGPIPE.
        const ssize_t sent{ ::send(connection, at, size, MSG_NOSIGNAL) };
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void tcp_peer::close() {
    if (connection == -1) {
        return;
    }
    ::shutdown(connection, SHUT_RDWR);
    // The shutdown wakes the collector from recv, so the join can finish. The descriptor is closed
    // only afterwards, when no thread reads from it.
    if (collector.joinable()) {
        collector.join();
    }
    ::close(connection);
    connection = -1;
}

void tcp_peer::collect() {
    std::vector<uint8_t> chunk(65536);
    while (true) {
        const ssize_t count{ ::recv(connection, chunk.data(), chunk.size(), 0) };
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the stream, a negative count an error; both end the thread.
        if (count <= 0) {
            break;
        }
        std::lock_guard lock{ mutex };
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
        arrived.notify_all();
    }
}

std::vector<uint8_t> tcp_peer::wait_for_received(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock{ mutex };
    // bytes is never emptied, so count is a total: after 4 bytes were read, waiting for 6 more
    // means asking for 10.
    arrived.wait_for(lock, timeout, [&] { return bytes.size() >= count; });
    return bytes;
}

std::vector<uint8_t> tcp_peer::received() {
    std::lock_guard lock{ mutex };
    return bytes;
}

}
