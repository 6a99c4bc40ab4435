/*
 * Runs a real server as a child process and talks to it over a loopback socket. A temporary folder
 * holds the server's database, updates and log; accounts are written to the database directly, and
 * the port learnt at launch is the one a client connects to. The client's listeners fill an inbox
 * and a closed flag, and its waits repeat a cycle of polling the socket, checking that state and
 * sleeping briefly until a deadline.
 */
#include "server_harness.hpp"
#include "no/network.hpp"
#include "server/password.hpp"
#include "no/socket.hpp"
#include "support/server_launcher.hpp"
#include "server/storage.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The socket layer's worker threads end with the test program.
struct network_environment : ::testing::Environment {
    void TearDown() override {
        no::stop_network();
    }
};

// Initialising this variable registers the environment before the tests run; GoogleTest then owns
// the object and deletes it.
[[maybe_unused]] auto* const network_teardown = ::testing::AddGlobalTestEnvironment(new network_environment);

}

namespace test {

temporary_folder::temporary_folder() {
    std::random_device random;
    // The process id and a random number keep apart the folders of parallel test programs and of
    // several tests in one program.
    root = std::filesystem::temp_directory_path() / ("brakmor-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(root);
}

temporary_folder::~temporary_folder() {
    std::error_code error;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(root, error);
}

void add_test_account(const std::string& database, const std::string& name, const std::string& password) {
    initialise_passwords();
    storage accounts;
    accounts.open(database);
    accounts.add_account(name, hash_password(password, password_cost::minimal).value());
}

server_process::server_process(const temporary_folder& folder, std::vector<std::string> extra_arguments) {
    log_file = folder / "server.log";
    std::vector<std::string> arguments{ "--port", "0", "--db", folder / "brakmor.db", "--updates", folder / "updates" };
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    const launched_server server{ launch_server("./brakmor-server", arguments, log_file) };
    child = server.pid;
    listening_port = server.port;
}

server_process::~server_process() {
    stop();
}

int server_process::stop() {
    const int status{ stop_server(child) };
    child = -1;
    return status;
}

void server_process::kill() {
    // A pid of -1 would make kill signal every process the user may signal, so the call is made
    // only for a real child.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        child = -1;
    }
}

std::string server_process::log() const {
    std::ifstream file{ log_file };
    return { std::istreambuf_iterator<char>{ file }, std::istreambuf_iterator<char>{} };
}

no::io_stream received_message::fields() const {
    // The stream takes a mutable pointer, hence the const_cast. It borrows the payload, so this
    // message must outlive it.
    return { const_cast<char*>(payload.data()), payload.size(), no::io_stream::construct_by::shallow_copy };
}

server_client::server_client(int port) {
    if (!no::is_network_running()) {
        no::start_network();
    }
    id = no::open_socket("127.0.0.1", port);
    no::socket_events(id).packet.listen([this](const no::io_stream& packet) {
        no::io_stream view{ packet.data(), packet.size(), no::io_stream::construct_by::shallow_copy };
        received_message message;
        // Reading the type moves the view two bytes on, so a 10-byte packet leaves 8 bytes of
        // payload.
        message.type = view.read<uint16_t>();
        message.payload.assign(view.at_read(), view.size_left_to_read());
        inbox.push_back(std::move(message));
    });
    no::socket_events(id).disconnect.listen([this](const int&) { closed = true; });
}

server_client::~server_client() {
    no::destroy_socket(id);
}

void server_client::poll() {
    no::synchronise_socket(id);
}

void server_client::send_frame(no::io_stream frame) {
    no::queue_send(id, std::move(frame));
    poll();
}

void server_client::send_raw(const std::string& bytes) {
    no::io_stream stream;
    stream.write_raw(bytes.data(), bytes.size());
    no::socket_send(id, stream);
}

bool server_client::wait_for(uint16_t type, received_message& message, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        poll();
        for (auto it = inbox.begin(); it != inbox.end(); ++it) {
            if (it->type == type) {
                message = std::move(*it);
                inbox.erase(it);
                return true;
            }
        }
        // The deadline is tested after the search, so even a timeout of zero polls and looks once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{ 2 });
    }
}

std::vector<received_message> server_client::collect(uint16_t type, std::chrono::milliseconds duration) {
    std::vector<received_message> found;
    received_message message;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        // Short waits let the outer deadline be noticed: with a duration of 100 ms, a wait begun
        // at 99 ms ends near 119 ms. Messages already in the inbox count too.
        if (wait_for(type, message, std::chrono::milliseconds{ 20 })) {
            found.push_back(std::move(message));
        }
    }
    return found;
}

bool server_client::is_closed() {
    poll();
    return closed;
}

bool server_client::wait_closed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!is_closed()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{ 2 });
    }
    return true;
}

bool server_client::log_in(const std::string& name, const std::string& password) {
    send(to_server::login{ name, password });
    to_client::login_result result;
    // False both when no result comes within the default five seconds and when the server answers
    // with another status.
    return wait_for(result) && result.status == to_client::login_accepted;
}

bool server_client::join(received_message& own_character) {
    send(to_server::join_game{});
    // Takes the oldest type 0 message in the inbox, even one that came before the request.
    return wait_for(0, own_character);
}

}
