#pragma once

// End-to-end helpers for the dev server: the real brakmor-server process on a free port with a
// temporary folder (database, update folder, log), and a client built on the client's own socket
// layer and the message catalogue.

#include "no/io_stream.hpp"
#include "game/protocol.hpp"

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// A fresh folder under the system's temporary folder, removed with its contents at destruction.
class temporary_folder {
public:
    temporary_folder();
    ~temporary_folder();
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;
    const std::filesystem::path& path() const { return root; }
    std::string operator/(const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

// Adds an account with a cheap hash straight into the database (tests create many).
void add_test_account(const std::string& database, const std::string& name, const std::string& password);

class server_process {
public:
    // Starts ./brakmor-server --port 0 --db ... --updates ... plus the extra arguments, and waits
    // for its "Listening" line. The log (standard error) goes to log_path().
    server_process(const temporary_folder& folder, std::vector<std::string> extra_arguments = {});
    ~server_process();
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    int port() const { return listening_port; }
    int pid() const { return child; }
    // SIGTERM and wait; the exit status, or -1.
    int stop();
    // SIGKILL and wait: the server gets no chance to save.
    void kill();
    std::string log() const;

private:
    int child{ -1 };
    int listening_port{ 0 };
    std::string log_file;
};

struct received_message {
    uint16_t type{ 0 };
    std::string payload; // after the type
    no::io_stream fields() const; // a view over payload
};

class server_client {
public:
    explicit server_client(int port);
    ~server_client();
    server_client(const server_client&) = delete;
    server_client& operator=(const server_client&) = delete;

    template<typename Message>
    void send(const Message& message) {
        send_frame(make_packet(message));
    }
    void send_frame(no::io_stream frame);
    // Bytes as they are, through the socket layer's immediate send.
    void send_raw(const std::string& bytes);

    // The first message of the type that arrives (earlier ones of other types are kept).
    bool wait_for(uint16_t type, received_message& message, std::chrono::milliseconds timeout = std::chrono::seconds{ 5 });
    template<typename Message>
    bool wait_for(Message& message, std::chrono::milliseconds timeout = std::chrono::seconds{ 5 }) {
        received_message received;
        if (!wait_for(Message::type, received, timeout)) {
            return false;
        }
        no::io_stream fields{ received.fields() };
        message.read(fields);
        return true;
    }
    // All messages of the type received within the time.
    std::vector<received_message> collect(uint16_t type, std::chrono::milliseconds duration);
    bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds{ 5 });
    bool is_closed();

    // version_check for the current version, login, join_game; false unless accepted.
    bool log_in(const std::string& name, const std::string& password);
    bool join(received_message& own_character);

private:
    void poll();

    int id{ -1 };
    bool closed{ false };
    std::deque<received_message> inbox;
};

}
