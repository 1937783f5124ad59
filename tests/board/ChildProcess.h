#pragma once

// A helper program (socat, a Python server) for a test, started with plain fork and exec:
// QProcess starts children in a way ThreadSanitizer cannot follow, which shows as false
// races in the device threads of the same test program.
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TChildProcess {
public:
    explicit TChildProcess(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        FPid = fork();
        if (FPid == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }

    ~TChildProcess()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }

    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return FPid > 0; }
    // True once the child has ended (then it is reaped).
    bool Ended()
    {
        if (FPid <= 0)
            return true;
        if (waitpid(FPid, nullptr, WNOHANG) != FPid)
            return false;
        FPid = -1;
        return true;
    }

private:
    pid_t FPid = -1;
};
