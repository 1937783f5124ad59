#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into calls from the event loop, where the run can be
// ended safely; a signal handler itself may only write to a descriptor. One at a time: the
// handlers go back to the defaults when it is destroyed.
class TSignalWatcher : public QObject {
public:
    explicit TSignalWatcher(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TSignalWatcher() override;

private:
    void Arrived();

    std::function<void(int)> FOnSignal;
    QSocketNotifier* FNotifier = nullptr;
};

// The signals that end a run the way End does.
constexpr int EndingSignals[] = {2 /* SIGINT */, 15 /* SIGTERM */, 1 /* SIGHUP */};

// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
const char* SignalName(int signal);
