#include "app/SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static_assert(SIGINT == 2 && SIGTERM == 15 && SIGHUP == 1);

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int signal)
{
    const char code = static_cast<char>(signal);
    (void)!::write(SignalPipe[1], &code, 1);
}

} // namespace

TSignalWatcher::TSignalWatcher(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), FOnSignal(std::move(onSignal))
{
    // A pipe is the cheapest file for the event loop to poll on every wake-up; non-blocking,
    // so that a flood of signals can never block the handler on a full pipe.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSignalWatcher::Arrived);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : EndingSignals)
        sigaction(signal, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher()
{
    for (int signal : EndingSignals)
        ::signal(signal, SIG_DFL);
    delete FNotifier;
    if (SignalPipe[0] >= 0) {
        ::close(SignalPipe[0]);
        ::close(SignalPipe[1]);
        SignalPipe[0] = SignalPipe[1] = -1;
    }
}

void TSignalWatcher::Arrived()
{
    char code = 0;
    if (::read(SignalPipe[0], &code, 1) == 1)
        FOnSignal(code);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}
