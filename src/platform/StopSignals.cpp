/*
 * The handler can reach only file-scope state, so the signal number and the eventfd live there;
 * the constructor makes the eventfd before installing the handlers.
 */
#include "platform/StopSignals.h"

#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

int WakeFdOfProcess = -1;
volatile sig_atomic_t StopSignal = 0;

void OnSignal(int signal)
{
    StopSignal = signal;
    // Each write raises the eventfd counter, which makes it readable to poll; a failed write is
    // ignored because the handler cannot act on it.
    const uint64_t one = 1;
    (void)!::write(WakeFdOfProcess, &one, sizeof one);
}

} // namespace

TStopSignals::TStopSignals()
{
    WakeFdOfProcess = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

TStopSignals::~TStopSignals()
{
    ::close(WakeFdOfProcess);
    WakeFdOfProcess = -1;
}

int TStopSignals::WakeFd() const { return WakeFdOfProcess; }

int TStopSignals::Signal() const { return StopSignal; }
