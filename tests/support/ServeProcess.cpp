/*
 * Starts the server tool as a child process, learns its address from the first line it prints, and
 * ends it when the object is destroyed. The constructor ties the child's standard output to a pipe
 * and reads until a newline, the end of output or a timeout. The address is set only from a
 * complete line, while the process id is kept after every successful spawn, so the destructor also
 * stops a child that never reported an address.
 */
#include "support/ServeProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace test {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 10000;

} // namespace

ServeProcess::ServeProcess(const std::vector<std::string> &toolArguments) {
#ifndef ORBELUNE_SERVE_PATH
    (void)toolArguments;
    ADD_FAILURE() << "this test program was not given orbelune-serve";
    return;
#else
    int out[2];
    if (pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> arguments = {ORBELUNE_SERVE_PATH};
    arguments.insert(arguments.end(), toolArguments.begin(), toolArguments.end());
    // These pointers refer into the strings of `arguments`, so they are taken only once that
    // vector is complete and will not move its elements.
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&m_pid, ORBELUNE_SERVE_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read() reports the end of output when the child exits
    // early instead of waiting on.
    close(out[1]);
    if (spawned != 0) {
        // The id is not meaningful after a failed spawn; -1 tells the destructor there is nothing
        // to stop.
        m_pid = -1;
        close(out[0]);
        return;
    }
    // The first line is "127.0.0.1:<port>" once the server listens.
    std::string line;
    pollfd waiting{out[0], POLLIN, 0};
    // The timeout applies to each wait for more output, not to the whole start.
    while (line.find('\n') == std::string::npos && poll(&waiting, 1, kStartTimeoutMs) > 0) {
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, n);
    }
    close(out[0]);
    const size_t end = line.find('\n');
    if (end != std::string::npos)
        m_address = "http://" + line.substr(0, end);
#endif
}

ServeProcess::~ServeProcess() {
    // Also keeps -1 away from kill(), where it would address every process the test may signal.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // A server that ignores the request must not hold the test for ever.
    int status = 0;
    for (int waited = 0; waited < kStopTimeoutMs; waited += 10) {
        // WNOHANG returns 0 while the child still runs; getting its id back means it has ended and
        // has been reaped.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            return;
        usleep(10 * 1000);
    }
    ADD_FAILURE() << "orbelune-serve did not stop on SIGTERM";
    kill(m_pid, SIGKILL);
    // SIGKILL cannot be ignored, so this wait may block; it reaps the child.
    waitpid(m_pid, &status, 0);
}

} // namespace test
