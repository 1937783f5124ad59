#pragma once

// Starting a child that is to be killed at a random moment of its work: the kill tests'
// children each write one byte to standard output once their work is under way.
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Starts program with its one argument and waits at most timeoutMs for its first byte.
// Gives its pid, or -1 (a child that never got under way is killed and reaped).
inline pid_t StartChildUnderWay(const std::string& program, const std::string& argument, int timeoutMs)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char started = 0;
    pollfd ready{out[0], POLLIN, 0};
    const bool ok = spawned == 0 && ::poll(&ready, 1, timeoutMs) == 1 && ::read(out[0], &started, 1) == 1;
    ::close(out[0]);
    if (!ok && spawned == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return ok ? pid : -1;
}
