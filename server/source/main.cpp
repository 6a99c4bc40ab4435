// brakmor-server: the dev game server. See server_settings.hpp for the command line.

#include "server/game_server.hpp"
#include "server/password.hpp"
#include "server/server_log.hpp"
#include "server/server_settings.hpp"
#include "server/storage.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Written by the signal handler and read by the running server, hence atomic.
std::atomic<bool> stop_requested{ false };

// Does nothing but set the flag, since very little is allowed inside a signal handler. The actual
// shutdown happens outside it.
void request_stop(int) {
    stop_requested = true;
}

int run_server(const server_settings& settings) {
    server_log::set_verbose(settings.verbose);
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the other end has closed then fails with an error instead of ending
    // the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    game_server server{ settings };
    if (!server.start()) {
        SERVER_LOG("the server could not start");
        return 1;
    }
    SERVER_LOG("listening on " << settings.bind_address << ":" << server.port());
    // The one line on standard output: scripts and tests read the port from it.
    std::printf("Listening on %s port %d\n", settings.bind_address.c_str(), server.port());
    // Output to a pipe is buffered in blocks, so without the flush a script waiting for the port
    // would not see the line.
    std::fflush(stdout);
    server.run(stop_requested);
    return 0;
}

// account add NAME: the password comes from standard input (its first line), so it never shows in
// the process list or the shell history.
int add_account(const command_line& command) {
    // The result is the exit status: 0 for success, 1 for a failure inside, 2 for a bad name or
    // password and 3 for a name already taken.
    const std::string& name{ command.account_name };
    if (!is_valid_account_name(name)) {
        std::fprintf(stderr, "Invalid account name: 1 to 32 printable ASCII characters, no leading or trailing space.\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    // getline removes only the newline, so input with CR LF line ends would leave a '\r' as part
    // of the password.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (!is_acceptable_new_password(password)) {
        std::fprintf(stderr, "The password on standard input must have %zu to %zu bytes.\n", min_new_password_size, max_password_size);
        return 2;
    }
    // Comes before hash_password, and after the input checks, so bad input is refused without this
    // work and without opening the database.
    if (!initialise_passwords()) {
        std::fprintf(stderr, "Cannot initialise password hashing.\n");
        return 1;
    }
    storage database;
    if (!database.open(command.settings.database)) {
        return 1;
    }
    const auto hash = hash_password(password);
    if (!hash) {
        SERVER_LOG("account add: hashing failed (out of memory)");
        return 1;
    }
    switch (database.add_account(name, *hash)) {
    case add_account_result::added: SERVER_LOG("account added: " << name); return 0;
    case add_account_result::name_taken: SERVER_LOG("account add: the name " << name << " is taken"); return 3;
    case add_account_result::failed: return 1;
    }
    // Reached only if the result matches none of the cases; it counts as a failure.
    return 1;
}

}

int main(int argc, char** argv) {
    // Leaves out argv[0], the program's own name.
    std::vector<std::string> arguments{ argv + 1, argv + argc };
    const command_line command{ parse_command_line(arguments) };
    switch (command.command) {
    case server_command::help:
        // Help that was asked for goes to standard output with status 0; after a bad command line
        // the same text goes to standard error with status 2.
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    case server_command::invalid:
        std::fprintf(stderr, "brakmor-server: %s\n\n%s", command.error.c_str(), usage_text().c_str());
        return 2;
    case server_command::account_add:
        return add_account(command);
    case server_command::run:
        break;
    }
    return run_server(command.settings);
}
