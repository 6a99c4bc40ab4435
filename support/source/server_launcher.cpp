/*
 * Runs a server program as a child process: launch_server spawns it with standard output on a pipe
 * and reads one line from there to learn the port, and stop_server ends and reaps it by its pid.
 */
#include "support/server_launcher.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

launched_server launch_server(const std::string& executable, const std::vector<std::string>& arguments, const std::string& log_path) {
    std::vector<std::string> command{ executable };
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers lead into command's strings, so command must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    launched_server server;
    int output[2];
    if (::pipe(output) != 0) {
        return server;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid{ -1 };
    if (posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        server.pid = pid;
    }
    // The parent's write end is closed next, or the read loop would never see end of file after
    // the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    // Reading ends at the newline, or at end of file when the server exits before listening.
    std::string line;
    char c{ 0 };
    while (::read(output[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(output[0]);
    // The 6 is the length of " port ": "Listening on ADDR port 4000" gives 4000.
    const auto at = line.rfind(" port ");
    if (at != std::string::npos) {
        server.port = std::atoi(line.c_str() + at + 6);
    }
    return server;
}

int stop_server(int pid) {
    // Zero and negative pids would make kill signal a whole group of processes.
    if (pid <= 0) {
        return -1;
    }
    ::kill(pid, SIGTERM);
    int status{ 0 };
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
