#include "server/server_network.hpp"
#include "server/background_thread.hpp"
#include "no/network.hpp"
#include "server/server_log.hpp"

#include <asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <malloc.h>
#include <system_error>

namespace {

using tcp = asio::ip::tcp;

// One receive buffer for all connections: a connection is read only once its socket has bytes, and
// what was read goes into its packetizer at once.
constexpr std::size_t receive_buffer_size{ 64 * 1024 };
// A connection's packetizer starts this small and grows only for a frame that does not fit, which
// the frame limit bounds (the unread part of one frame plus one read); it starts small again once
// such a frame is taken.
constexpr std::size_t frames_capacity{ 2 * 1024 };
// How often the freed memory of the process goes back to the system. Every tick's outboxes and the
// bursts of logins (a joining player hears of everyone) leave the allocator's heaps mostly free but
// resident (with 1,000 players: 58 MB held for 8 MB in use, and a trim took the process from 75 MB
// to 29 MB).
constexpr auto trim_interval = std::chrono::seconds{ 10 };
// An update refills the send queue whenever less than this is waiting.
constexpr std::size_t update_refill_level{ 256 * 1024 };

struct session : std::enable_shared_from_this<session> {
    session(tcp::socket socket, int id) : socket{ std::move(socket) }, id{ id } {
    }

    tcp::socket socket;
    int id{ -1 };
    std::string address;
    no::packetizer frames{ frames_capacity };
    std::deque<std::string> outbox;
    std::vector<std::string> in_flight;
    std::size_t pending_bytes{ 0 }; // outbox + in flight, without update chunks
    std::size_t pending_update_bytes{ 0 };
    bool writing{ false };
    bool closing{ false }; // close once the outbox is sent
    bool closed{ false };
    update_transfer update;
    std::chrono::steady_clock::time_point window_start{};
    int frames_in_window{ 0 };
};

}

struct server_network::implementation {
    server_settings settings;
    update_chunk_writer write_chunk;
    asio::io_context io;
    tcp::acceptor acceptor{ io };
    std::unique_ptr<char[]> receive_buffer{ new char[receive_buffer_size] };
    asio::steady_timer trim_timer{ io };
    std::thread thread;
    int bound_port{ 0 };
    int next_id{ 1 };
    // Touched only on the network thread.
    std::unordered_map<int, std::shared_ptr<session>> sessions;
    std::unordered_map<std::string, int> connections_by_address;

    std::mutex events_mutex;
    std::vector<network_event> events;

    void push_event(network_event event) {
        std::lock_guard lock{ events_mutex };
        events.push_back(std::move(event));
    }

    void accept() {
        acceptor.async_accept([this](const asio::error_code& error, tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                opened(std::move(socket));
            } else {
                SERVER_LOG("accept failed: " << error.message());
            }
            accept();
        });
    }

    // On the network thread, so that the tick does not pay for the walk over the heaps.
    void trim_later() {
        trim_timer.expires_after(trim_interval);
        trim_timer.async_wait([this](const asio::error_code& error) {
            if (error) {
                return;
            }
            ::malloc_trim(0);
            trim_later();
        });
    }

    void opened(tcp::socket socket) {
        asio::error_code error;
        const auto remote = socket.remote_endpoint(error);
        if (error) {
            return; // gone already
        }
        if (sessions.size() >= max_connections) {
            SERVER_LOG("connection from " << remote.address().to_string() << " refused: " << max_connections << " connections open");
            socket.close(error);
            return;
        }
        const std::string address{ remote.address().to_string() };
        int& from_address{ connections_by_address[address] };
        if (from_address >= settings.connections_per_address) {
            SERVER_LOG("connection from " << address << " refused: " << from_address << " connections open from that address");
            socket.close(error);
            return;
        }
        from_address++;
        socket.set_option(tcp::no_delay{ true }, error);
        socket.non_blocking(true, error); // read when ready, into the shared receive buffer
        // A peer that vanished without a word (a pulled cable, a dead machine) is noticed within
        // about two minutes instead of hours: probes after 60 s of silence, every 10 s, 6 unanswered.
        socket.set_option(asio::socket_base::keep_alive{ true }, error);
        const int native{ socket.native_handle() };
        for (const auto& [option, value] : { std::pair{ TCP_KEEPIDLE, 60 }, std::pair{ TCP_KEEPINTVL, 10 }, std::pair{ TCP_KEEPCNT, 6 } }) {
            ::setsockopt(native, IPPROTO_TCP, option, &value, sizeof(value));
        }
        auto connection = std::make_shared<session>(std::move(socket), next_id++);
        connection->address = address;
        connection->window_start = std::chrono::steady_clock::now();
        sessions[connection->id] = connection;
        SERVER_LOG("connection " << connection->id << " opened from " << connection->address << ":" << remote.port());
        push_event({ network_event::kind::connected, connection->id, connection->address });
        receive(connection);
    }

    // Waits until the socket has bytes and only then reads them, so that a connection holds no
    // receive buffer of its own while it waits (as nearly all do nearly all the time).
    void receive(const std::shared_ptr<session>& connection) {
        connection->socket.async_wait(tcp::socket::wait_read, [this, connection](const asio::error_code& error) {
            if (connection->closed) {
                return;
            }
            if (error) {
                close(connection, error.message());
                return;
            }
            asio::error_code read_error;
            const std::size_t size{ connection->socket.read_some(asio::buffer(receive_buffer.get(), receive_buffer_size), read_error) };
            if (read_error == asio::error::would_block || read_error == asio::error::try_again) {
                receive(connection);
                return;
            }
            if (read_error) {
                close(connection, read_error == asio::error::eof ? "closed by the client" : read_error.message());
                return;
            }
            if (received(*connection, size)) {
                receive(connection);
            }
        });
    }

    // Cuts the complete frames out of what arrived. False when the connection was closed for it.
    bool received(session& connection, std::size_t size) {
        connection.frames.write(receive_buffer.get(), size);
        const auto now = std::chrono::steady_clock::now();
        const auto shared = connection.shared_from_this();
        while (true) {
            // This server closes a connection that sends damage instead of resynchronising byte by
            // byte: the header is judged as soon as it has arrived.
            no::packetizer::checked_frame frame{ connection.frames.take_checked(max_frame_payload) };
            using status = no::packetizer::frame_status;
            if (frame.status == status::incomplete) {
                break;
            }
            if (frame.status == status::wrong_magic) {
                close(shared, "rejected: frame with a wrong magic number " + std::to_string(frame.magic));
                return false;
            }
            if (frame.status == status::too_large) {
                close(shared, "rejected: frame of " + std::to_string(frame.length) + " bytes (limit " + std::to_string(max_frame_payload) + ")");
                return false;
            }
            if (now - connection.window_start >= std::chrono::seconds{ 1 }) {
                connection.window_start = now;
                connection.frames_in_window = 0;
            }
            if (++connection.frames_in_window > max_frames_per_second) {
                close(shared, "rejected: more than " + std::to_string(max_frames_per_second) + " frames in one second");
                return false;
            }
            // The one copy: the payload leaves the receive buffer for the tick's thread.
            push_event({ network_event::kind::packet, connection.id, std::string{ frame.payload.data(), frame.payload.size() } });
        }
        connection.frames.shrink_to(frames_capacity);
        return true;
    }

    void close(const std::shared_ptr<session>& connection, const std::string& reason) {
        if (connection->closed) {
            return;
        }
        connection->closed = true;
        asio::error_code error;
        connection->socket.shutdown(tcp::socket::shutdown_both, error);
        connection->socket.close(error);
        sessions.erase(connection->id);
        const auto from_address = connections_by_address.find(connection->address);
        if (from_address != connections_by_address.end() && --from_address->second <= 0) {
            connections_by_address.erase(from_address);
        }
        SERVER_LOG("connection " << connection->id << " closed: " << reason);
        push_event({ network_event::kind::closed, connection->id, {} });
    }

    void queue(const std::shared_ptr<session>& connection, std::string bytes) {
        if (connection->closed || connection->closing) {
            return;
        }
        // A connection with nothing on its way is written at once: nearly always the socket takes
        // everything, and then no asynchronous write (its operation, its completion handler) is
        // made for it. With thousands of clients the tick sends to a thousand of them 30 times a
        // second. What the socket does not take goes the asynchronous way below.
        if (!connection->writing && connection->outbox.empty() && connection->update.finished()) {
            const ssize_t sent{ ::send(connection->socket.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) };
            if (sent == static_cast<ssize_t>(bytes.size())) {
                return;
            }
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                close(connection, "send failed: " + std::error_code{ errno, std::system_category() }.message());
                return;
            }
            if (sent > 0) {
                bytes.erase(0, static_cast<std::size_t>(sent));
            }
        }
        connection->pending_bytes += bytes.size();
        if (connection->pending_bytes > max_pending_send) {
            close(connection, "disconnected: the client does not read (" + std::to_string(connection->pending_bytes) + " bytes unsent)");
            return;
        }
        connection->outbox.push_back(std::move(bytes));
        write(connection);
    }

    void refill_update(session& connection) {
        while (!connection.update.finished() && connection.pending_update_bytes < update_refill_level) {
            no::io_stream frame;
            write_chunk(connection.update.next(), frame);
            connection.pending_update_bytes += frame.size();
            // Update chunks are kept apart from pending_bytes: their pace is set here.
            connection.outbox.emplace_back(frame.data(), frame.size());
            connection.pending_bytes += frame.size();
        }
    }

    void write(const std::shared_ptr<session>& connection) {
        if (connection->writing || connection->closed) {
            return;
        }
        refill_update(*connection);
        if (connection->outbox.empty()) {
            if (connection->closing) {
                close(connection, "closed after its last message");
            }
            return;
        }
        connection->writing = true;
        connection->in_flight.clear();
        std::vector<asio::const_buffer> buffers;
        while (!connection->outbox.empty()) {
            connection->in_flight.push_back(std::move(connection->outbox.front()));
            connection->outbox.pop_front();
        }
        buffers.reserve(connection->in_flight.size());
        for (const auto& bytes : connection->in_flight) {
            buffers.emplace_back(asio::buffer(bytes));
        }
        asio::async_write(connection->socket, buffers, [this, connection](const asio::error_code& error, std::size_t size) {
            connection->writing = false;
            if (connection->closed) {
                return;
            }
            if (error) {
                close(connection, "send failed: " + error.message());
                return;
            }
            connection->pending_bytes -= std::min(size, connection->pending_bytes);
            connection->pending_update_bytes -= std::min(size, connection->pending_update_bytes);
            connection->in_flight.clear();
            write(connection);
        });
    }

    std::shared_ptr<session> find(int id) {
        const auto found = sessions.find(id);
        return found == sessions.end() ? nullptr : found->second;
    }
};

server_network::server_network(const server_settings& settings, update_chunk_writer write_chunk) : state{ std::make_unique<implementation>() } {
    state->settings = settings;
    state->write_chunk = std::move(write_chunk);
}

server_network::~server_network() {
    stop();
}

bool server_network::listen() {
    asio::error_code error;
    const auto address = asio::ip::make_address(state->settings.bind_address, error);
    if (error) {
        SERVER_LOG("cannot listen: bad bind address " << state->settings.bind_address << ": " << error.message());
        return false;
    }
    const tcp::endpoint endpoint{ address, static_cast<unsigned short>(state->settings.port) };
    state->acceptor.open(endpoint.protocol(), error);
    if (!error) {
        state->acceptor.set_option(tcp::acceptor::reuse_address{ true }, error);
        state->acceptor.bind(endpoint, error);
    }
    if (!error) {
        state->acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        SERVER_LOG("cannot listen on " << state->settings.bind_address << ":" << state->settings.port << ": " << error.message());
        return false;
    }
    state->bound_port = state->acceptor.local_endpoint(error).port();
    return true;
}

int server_network::port() const {
    return state->bound_port;
}

void server_network::start() {
    state->accept();
    state->trim_later();
    state->thread = std::thread{ [this] {
        become_background_thread();
        state->io.run();
    } };
}

void server_network::stop() {
    if (!state->thread.joinable()) {
        return;
    }
    asio::post(state->io, [this] {
        asio::error_code error;
        state->acceptor.close(error);
        state->trim_timer.cancel();
        auto sessions = state->sessions;
        for (auto& [id, connection] : sessions) {
            state->close(connection, "the server is stopping");
        }
    });
    // Run until the closes above have gone out; the handlers left then only see closed sessions.
    asio::post(state->io, [this] { state->io.stop(); });
    state->thread.join();
}

void server_network::send(int connection, std::string bytes) {
    asio::post(state->io, [this, connection, bytes = std::move(bytes)]() mutable {
        if (auto found = state->find(connection)) {
            state->queue(found, std::move(bytes));
        }
    });
}

void server_network::send(std::vector<std::pair<int, std::string>> outgoing) {
    if (outgoing.empty()) {
        return;
    }
    asio::post(state->io, [this, outgoing = std::move(outgoing)]() mutable {
        for (auto& [connection, bytes] : outgoing) {
            if (auto found = state->find(connection)) {
                state->queue(found, std::move(bytes));
            }
        }
    });
}

void server_network::close(int connection, const std::string& reason, bool flush) {
    asio::post(state->io, [this, connection, reason, flush] {
        if (auto found = state->find(connection)) {
            if (flush) {
                SERVER_LOG("connection " << connection << " closing: " << reason);
                found->closing = true;
                state->write(found);
            } else {
                state->close(found, reason);
            }
        }
    });
}

void server_network::start_update(int connection, std::shared_ptr<const std::vector<update_file>> files) {
    asio::post(state->io, [this, connection, files = std::move(files)] {
        if (auto found = state->find(connection)) {
            found->update = update_transfer{ files };
            state->write(found);
        }
    });
}

std::vector<network_event> server_network::take_events() {
    std::vector<network_event> taken;
    std::lock_guard lock{ state->events_mutex };
    taken.swap(state->events);
    return taken;
}
