// The socket layer over standalone Asio: the only place in the program that includes it.
//
// Sections:
//   module state    the log index of each thread
//   records         socket_record; the I/O context, its work guard, the two worker threads and the
//                   socket table in one object; reset, lookup
//   completions     receive and send completions on the worker threads
//   interface       the functions of socket.hpp
//
// Ownership: a posted operation owns its bytes (the receive buffer, the messages being written) and
// a share of the Asio socket, and is released when its completion handler runs or, after
// stop_network, when the I/O context is destroyed. Handlers reach their record through a pointer
// that stays valid until program exit (records are never moved or freed) and check the record's
// generation under its mutex, so a completion of a destroyed socket never touches the record that
// reuses the id.
//
// Each socket runs on a strand of its own: every use of the Asio socket - starting a receive or a
// write, the steps of a write that goes out in parts, closing - happens on that strand, never on
// two threads at once. Destroying a socket hands its close to the strand and drops the record's
// share; the socket object lives until the last operation that still uses it has ended.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include "no/socket.hpp"
#include "no/debug.hpp"
#include "no/network.hpp"

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace no {

namespace {

constexpr std::size_t receive_buffer_size{ 262'144 };

// Codes of the disconnect event.
constexpr int peer_closed_code{ 0 };
constexpr int connection_reset_code{ 1 };

// ---- module state --------------------------------------------------------------------------------

// Log index of the calling thread: 0 for the main thread, n + 1 for worker thread n.
thread_local int network_log{ 0 };

#define REPORT_SOCKET_ERROR(ERROR) print_socket_error((ERROR).value(), (ERROR).message(), __PRETTY_FUNCTION__, __LINE__, network_log)

// ---- records -------------------------------------------------------------------------------------

struct receive_operation {
    std::unique_ptr<char[]> buffer{ new char[receive_buffer_size] };
};

struct socket_record {
    // Guards every field below against the worker threads; send_queue is the main thread's alone.
    std::mutex mutex;
    // Bumped whenever the record is reset, so completions of an earlier socket recognise they are stale.
    uint64_t generation{ 0 };

    bool in_use{ false };
    std::shared_ptr<asio::ip::tcp::socket> handle;
    bool connected{ false };
    // Set once a disconnect code was queued: later sends and receives are not posted.
    bool closed{ false };
    std::unique_ptr<packetizer> received;
    std::vector<io_stream> send_queue;
    asio::ip::tcp::endpoint address;

    // Messages handed to socket_send while a write is in flight; written in order after it.
    std::vector<io_stream> waiting_sends;
    bool writing{ false };

    std::deque<io_stream> stream_queue;
    std::deque<io_stream> packet_queue;
    std::deque<int> disconnect_queue;
    struct socket_events events;
};

// One object, so that the records outlive the workers and the context whatever order the
// program's static objects are destroyed in.
struct network_state {
    std::unique_ptr<asio::io_context> context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> workers;
    // Only the main thread touches the table itself; workers hold record pointers.
    std::vector<std::unique_ptr<socket_record>> sockets;
};

network_state& network() {
    static network_state instance;
    return instance;
}

std::vector<std::unique_ptr<socket_record>>& socket_table() {
    return network().sockets;
}

// With the record's mutex held: closes the connection on the socket's strand (after a step of a
// write that may be running there) and lets go of the record's share of the socket.
void release_handle(socket_record& record) {
    if (!record.handle) {
        return;
    }
    std::shared_ptr<asio::ip::tcp::socket> handle{ std::move(record.handle) };
    record.handle.reset();
    asio::post(handle->get_executor(), [handle] {
        asio::error_code error;
        handle->close(error);
        if (error) {
            REPORT_SOCKET_ERROR(error);
        }
    });
}

// Called with the record's mutex held (or before any operation exists).
void reset_record(socket_record& record, bool in_use) {
    record.generation++;
    record.in_use = in_use;
    release_handle(record);
    record.connected = false;
    record.closed = false;
    record.received = in_use ? std::make_unique<packetizer>() : nullptr;
    record.send_queue.clear();
    record.address = {};
    record.waiting_sends.clear();
    record.writing = false;
    record.stream_queue.clear();
    record.packet_queue.clear();
    record.disconnect_queue.clear();
    record.events = {};
}

socket_record* find_record(int id) {
    auto& table = socket_table();
    if (id < 0 || id >= static_cast<int>(table.size()) || !table[id]->in_use) {
        return nullptr;
    }
    return table[id].get();
}

// ---- completions ---------------------------------------------------------------------------------

void post_receive(socket_record& record, std::unique_ptr<receive_operation> operation);
void start_write(socket_record& record);

void queue_disconnect(socket_record& record, const asio::error_code& error) {
    record.closed = true;
    record.disconnect_queue.push_back(error == asio::error::connection_reset ? connection_reset_code : peer_closed_code);
}

void complete_receive(socket_record& record, uint64_t generation, std::unique_ptr<receive_operation> operation,
                      const asio::error_code& error, std::size_t bytes) {
    std::lock_guard lock{ record.mutex };
    if (record.generation != generation || error == asio::error::operation_aborted) {
        return;
    }
    if (error || bytes == 0) {
        if (error && error != asio::error::eof && error != asio::error::connection_reset) {
            REPORT_SOCKET_ERROR(error);
        }
        queue_disconnect(record, error);
        return;
    }
    auto& received = *record.received;
    received.write(operation->buffer.get(), bytes);
    record.stream_queue.emplace_back(received.buffer().at_write() - bytes, bytes, io_stream::construct_by::shallow_copy);
    // Cut every complete frame now, also past a skipped byte or an empty payload, so that nothing
    // already received waits for the next chunk.
    while (true) {
        const std::size_t unread_before{ received.unread_size() };
        io_stream packet{ received.next() };
        if (packet.size() > 0) {
            record.packet_queue.push_back(std::move(packet));
        } else if (received.unread_size() == unread_before) {
            break;
        }
    }
    post_receive(record, std::move(operation));
}

void complete_send(socket_record& record, uint64_t generation, const asio::error_code& error, std::size_t bytes) {
    std::lock_guard lock{ record.mutex };
    if (record.generation != generation || error == asio::error::operation_aborted) {
        return;
    }
    record.writing = false;
    if (error || bytes == 0) {
        if (error && error != asio::error::eof && error != asio::error::connection_reset) {
            REPORT_SOCKET_ERROR(error);
        }
        record.waiting_sends.clear();
        queue_disconnect(record, error);
        return;
    }
    if (!record.waiting_sends.empty()) {
        start_write(record);
    }
}

// With the record's mutex held. Started on the socket's strand: at once when called there (the
// receive completion), otherwise queued to it.
void post_receive(socket_record& record, std::unique_ptr<receive_operation> operation) {
    std::shared_ptr<asio::ip::tcp::socket> handle{ record.handle };
    asio::dispatch(handle->get_executor(), [&record, handle, generation = record.generation, operation = std::move(operation)]() mutable {
        char* buffer{ operation->buffer.get() };
        handle->async_read_some(asio::buffer(buffer, receive_buffer_size),
            [&record, handle, generation, operation = std::move(operation)](const asio::error_code& error, std::size_t bytes) mutable {
                complete_receive(record, generation, std::move(operation), error, bytes);
            });
    });
}

// With the record's mutex held. One write per socket is in flight at a time, so that a partial
// write can never interleave the bytes of two messages; everything waiting goes out as one batch.
void start_write(socket_record& record) {
    auto batch = std::make_shared<std::vector<io_stream>>(std::move(record.waiting_sends));
    record.waiting_sends.clear();
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(batch->size());
    for (const auto& message : *batch) {
        buffers.emplace_back(message.data(), message.size());
    }
    record.writing = true;
    std::shared_ptr<asio::ip::tcp::socket> handle{ record.handle };
    // The write's later steps run on the strand too, as completions of the socket's own executor.
    asio::dispatch(handle->get_executor(), [&record, handle, generation = record.generation, batch, buffers = std::move(buffers)] {
        asio::async_write(*handle, buffers, [&record, handle, generation, batch](const asio::error_code& error, std::size_t bytes) {
            complete_send(record, generation, error, bytes);
        });
    });
}

// With the record's mutex held.
bool post_send(socket_record& record, io_stream&& message) {
    if (record.closed) {
        return false;
    }
    if (!record.handle) {
        REPORT_SOCKET_ERROR(asio::error_code{ asio::error::bad_descriptor });
        return false;
    }
    if (message.size() == 0) {
        return true;
    }
    record.waiting_sends.push_back(std::move(message));
    if (!record.writing) {
        start_write(record);
    }
    return true;
}

bool post_first_receive(socket_record& record) {
    if (record.closed) {
        return false;
    }
    if (!record.handle) {
        REPORT_SOCKET_ERROR(asio::error_code{ asio::error::bad_descriptor });
        return false;
    }
    post_receive(record, std::make_unique<receive_operation>());
    return true;
}

void network_thread(int number) {
    network_log = number + 1;
    network().context->run();
    INFO_X(network_log, "Leaving thread");
}

struct socket_events unknown_socket_events;

}

// ---- interface -----------------------------------------------------------------------------------

void start_network() {
    auto& state = network();
    if (state.context) {
        return;
    }
    MESSAGE("Initializing Asio networking");
    try {
        state.context = std::make_unique<asio::io_context>(2);
    } catch (const std::exception& error) {
        CRITICAL("Failed to create I/O context. Error: " << error.what());
        return;
    }
    state.work.emplace(state.context->get_executor());
    for (int number{ 0 }; number < 2; number++) {
        state.workers.emplace_back(network_thread, number);
    }
    // A program may end through exit() anywhere (a library's fatal error handler, for one) without
    // stopping the network; the workers would then still run while static objects are destroyed.
    // Registered after the log and this module's state exist, so it runs before either is destroyed.
    static const bool stop_at_exit{ std::atexit([] {
        if (is_network_running()) {
            stop_network();
        }
    }) == 0 };
    if (!stop_at_exit) {
        WARNING("Failed to register the network's stop at exit");
    }
}

void stop_network() {
    auto& state = network();
    if (state.context) {
        state.work.reset();
        state.context->stop();
    }
    for (auto& worker : state.workers) {
        // Only through exit() on a worker itself; that thread never comes back to the context.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
    state.workers.clear();
    // Sockets before the context they belong to; the context then frees the operations whose
    // completions never ran.
    for (auto& record : socket_table()) {
        std::lock_guard lock{ record->mutex };
        if (record->in_use || record->handle) {
            if (record->handle) {
                asio::error_code error;
                record->handle->close(error);
                if (error) {
                    REPORT_SOCKET_ERROR(error);
                }
            }
            reset_record(*record, false);
        }
    }
    state.context.reset();
    MESSAGE("Asio networking has been stopped.");
}

bool is_network_running() {
    return network().context != nullptr;
}

int open_socket(const std::string& host, int port) {
    const int id{ allocate_socket() };
    if (connect_socket(id, host, port)) {
        socket_receive(id);
    }
    return id;
}

int allocate_socket() {
    auto& table = socket_table();
    for (int id{ 0 }; id < static_cast<int>(table.size()); id++) {
        auto& record = *table[id];
        std::lock_guard lock{ record.mutex };
        if (!record.in_use) {
            reset_record(record, true);
            return id;
        }
    }
    auto& record = *table.emplace_back(std::make_unique<socket_record>());
    std::lock_guard lock{ record.mutex };
    reset_record(record, true);
    return static_cast<int>(table.size()) - 1;
}

bool connect_socket(int id, const std::string& host, int port) {
    auto* record = find_record(id);
    auto& state = network();
    if (!record || !state.context) {
        WARNING("Failed to get address info for " << host << ":" << port << "\nStatus: "
                << (record ? "networking is not running" : "no such socket"));
        return false;
    }
    asio::ip::tcp::resolver resolver{ *state.context };
    asio::error_code error;
    const auto results = resolver.resolve(asio::ip::tcp::v4(), host, std::to_string(port), error);
    if (error || results.empty()) {
        WARNING("Failed to get address info for " << host << ":" << port << "\nStatus: " << error.value()
                << " (" << (error ? error.message() : "no address") << ")");
        return false;
    }
    {
        std::lock_guard lock{ record->mutex };
        record->address = results.begin()->endpoint();
    }
    return connect_socket(id);
}

bool connect_socket(int id) {
    if (!create_socket(id)) {
        return false;
    }
    auto* record = find_record(id);
    std::lock_guard lock{ record->mutex };
    asio::error_code error;
    record->handle->connect(record->address, error);
    if (error) {
        REPORT_SOCKET_ERROR(error);
        return false;
    }
    // Messages are small and answered one by one; waiting to coalesce them only adds delay.
    record->handle->set_option(asio::ip::tcp::no_delay{ true }, error);
    record->connected = true;
    return true;
}

bool create_socket(int id) {
    auto* record = find_record(id);
    auto& state = network();
    if (!record || !state.context) {
        REPORT_SOCKET_ERROR(asio::error_code{ asio::error::not_socket });
        return false;
    }
    std::lock_guard lock{ record->mutex };
    if (record->handle) {
        return true;
    }
    auto handle = std::make_shared<asio::ip::tcp::socket>(asio::make_strand(*state.context));
    asio::error_code error;
    handle->open(asio::ip::tcp::v4(), error);
    if (error) {
        REPORT_SOCKET_ERROR(error);
        return false;
    }
    record->handle = std::move(handle);
    return true;
}

bool socket_receive(int id) {
    auto* record = find_record(id);
    if (!record) {
        REPORT_SOCKET_ERROR(asio::error_code{ asio::error::not_socket });
        return false;
    }
    std::lock_guard lock{ record->mutex };
    return post_first_receive(*record);
}

bool socket_send(int id, const io_stream& stream) {
    auto* record = find_record(id);
    if (!record) {
        REPORT_SOCKET_ERROR(asio::error_code{ asio::error::not_socket });
        return false;
    }
    std::lock_guard lock{ record->mutex };
    return post_send(*record, io_stream{ stream.data(), stream.size(), io_stream::construct_by::copy });
}

void queue_send(int id, io_stream&& packet) {
    if (auto* record = find_record(id)) {
        record->send_queue.push_back(std::move(packet));
    }
}

void synchronise_socket(int id) {
    auto* record = find_record(id);
    if (!record) {
        return;
    }
    std::lock_guard lock{ record->mutex };
    if (!record->disconnect_queue.empty()) {
        while (!record->disconnect_queue.empty()) {
            const int code{ record->disconnect_queue.front() };
            record->disconnect_queue.pop_front();
            record->events.disconnect.emit(code);
        }
        return;
    }
    if (record->connected) {
        for (const auto& chunk : record->stream_queue) {
            record->events.stream.emit(chunk);
        }
        record->stream_queue.clear();
        for (const auto& packet : record->packet_queue) {
            record->events.packet.emit(packet);
        }
        record->packet_queue.clear();
        record->received->discard_taken();
        // By index: listeners above may have queued more, and posting never calls them.
        for (std::size_t i{ 0 }; i < record->send_queue.size(); i++) {
            post_send(*record, std::move(record->send_queue[i]));
        }
    }
    record->send_queue.clear();
}

struct socket_events& socket_events(int id) {
    auto* record = find_record(id);
    if (!record) {
        WARNING("No socket " << id);
        unknown_socket_events = {};
        return unknown_socket_events;
    }
    return record->events;
}

void destroy_socket(int id) {
    auto* record = find_record(id);
    if (!record) {
        return;
    }
    std::lock_guard lock{ record->mutex };
    reset_record(*record, false);
}

bool reconnect_socket(int id, const std::string& host, int port) {
    auto* record = find_record(id);
    if (!record) {
        REPORT_SOCKET_ERROR(asio::error_code{ asio::error::not_socket });
        return false;
    }
    {
        std::lock_guard lock{ record->mutex };
        struct socket_events events{ std::move(record->events) };
        reset_record(*record, true);
        record->events = std::move(events);
    }
    return connect_socket(id, host, port) && socket_receive(id);
}

bool is_socket_connected(int id) {
    auto* record = find_record(id);
    if (!record) {
        return false;
    }
    std::lock_guard lock{ record->mutex };
    return record->connected;
}

socket_backlog queued_on_socket(int id) {
    auto* record = find_record(id);
    if (!record) {
        return {};
    }
    std::lock_guard lock{ record->mutex };
    return { record->stream_queue.size(), record->packet_queue.size(), record->disconnect_queue.size() };
}

void print_socket_error(int code, const std::string& text, const char* function, int line, int log) {
    std::ostringstream message;
    message << "Socket error " << code << " on line " << line << " in " << function << "\n" << text;
    debug::append(log, debug::message_type::critical, __FILE__, function, line, message.str());
}

}
