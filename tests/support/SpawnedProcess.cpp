/*
 * Runs one child at a time with posix_spawn, with its standard input and error on /dev/null and
 * its output either discarded or piped back. FPid is positive only while a child is known to run;
 * Reap clears it and records the exit code once waitpid reports the end. Running, WaitForFinished
 * and the destructor all go through Reap. ReadLine collects pipe output in FBuffer and hands it
 * out one line at a time.
 */
#include "SpawnedProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

TSpawnedProcess::~TSpawnedProcess()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows returns and no
        // zombie is left.
        Reap(0);
    }
    if (FOutput >= 0)
        ::close(FOutput);
}

bool TSpawnedProcess::Start(const QString& program, const QStringList& args, const QString& dir, bool captureOutput)
{
    if (Running())
        return false; // one child at a time, so none is left behind
    // The previous child's pipe and leftover text are dropped so ReadLine sees only the new
    // child's output.
    if (FOutput >= 0) {
        ::close(FOutput);
        FOutput = -1;
        FBuffer.clear();
    }
    std::vector<std::string> words{program.toStdString()};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    // argv points into the strings of words, which must outlive the spawn call; the list ends with
    // the null the exec family needs.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child except the copy placed on its standard
    // output.
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string folder = dir.toStdString();
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The publisher ignores SIGPIPE in this process; the child gets the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) {
        ::close(pipeFds[1]);
        FOutput = pipeFds[0];
    }
    if (rc != 0)
        return false;
    FPid = pid;
    FExitCode = -1;
    return true;
}

void TSpawnedProcess::Reap(int options)
{
    int status = 0;
    if (FPid > 0 && ::waitpid(FPid, &status, options) == FPid) {
        // A child ended by a signal has no exit status, so ExitCode reads -1, the same as for a
        // child still running.
        FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FPid = -1;
    }
}

bool TSpawnedProcess::Running()
{
    // WNOHANG makes this a non-blocking check, and it is what reaps a child that has ended.
    Reap(WNOHANG);
    return FPid > 0;
}

void TSpawnedProcess::Signal(int signal)
{
    if (FPid > 0) // never kill(-1): that would reach every process of the user
        ::kill(FPid, signal);
}

bool TSpawnedProcess::WaitForFinished(int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // Checks every 10 ms, so a timeout of 100 ms gives about ten checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool TSpawnedProcess::ReadLine(std::string& line, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines already buffered are returned before any read, so several lines from one read come
        // out on successive calls without waiting.
        if (const size_t end = FBuffer.find('\n'); end != std::string::npos) {
            line = FBuffer.substr(0, end);
            FBuffer.erase(0, end + 1);
            return true;
        }
        if (FOutput < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fd{FOutput, POLLIN, 0};
        // The time left is recomputed each pass and clamped at zero, so after the deadline poll
        // returns at once; a timeout or poll error gives false and keeps any partial line in
        // FBuffer.
        if (::poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::read(FOutput, chunk, sizeof chunk);
        if (n <= 0)
            return false; // the child closed its output
        FBuffer.append(chunk, static_cast<size_t>(n));
    }
}
