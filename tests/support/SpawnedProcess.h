#pragma once

// A child program for tests whose own process runs threads: started with posix_spawn, so
// the child runs only the C library's code until it execs. QProcess runs its own child code
// in the parent's memory (a vfork-like clone) and calls functions ThreadSanitizer
// intercepts there, which leaves the parent's thread state broken for the tool: every lock
// taken afterwards goes unseen and every shared access looks like a race.
#include <QString>
#include <QStringList>

#include <string>
#include <sys/types.h>

class TSpawnedProcess {
public:
    TSpawnedProcess() = default;
    TSpawnedProcess(const TSpawnedProcess&) = delete;
    TSpawnedProcess& operator=(const TSpawnedProcess&) = delete;
    // Kills a child still running and waits for it.
    ~TSpawnedProcess();

    // Starts program (looked up in PATH) in dir (empty: this process's), its standard
    // output in a pipe when captureOutput, else discarded like its standard error.
    // False when it could not be started, or the last child still runs.
    bool Start(const QString& program, const QStringList& args, const QString& dir = {}, bool captureOutput = false);

    pid_t Pid() const { return FPid; }
    bool Running();
    void Signal(int signal);
    // True once the child has ended, waiting at most timeoutMs.
    bool WaitForFinished(int timeoutMs);
    // The exit status of a child that ended normally, or -1.
    int ExitCode() const { return FExitCode; }

    // The next whole line of output without its newline, waiting at most timeoutMs for one.
    bool ReadLine(std::string& line, int timeoutMs);

private:
    void Reap(int options);

    pid_t FPid = -1;
    int FOutput = -1;
    int FExitCode = -1;
    std::string FBuffer;
};
