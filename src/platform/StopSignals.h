#pragma once

// SIGINT and SIGTERM for a program that runs its own wait loop (the watcher, the lab
// server): the handler notes the signal and wakes an eventfd that the loop waits on, so a
// signal ends the wait at once. One at a time per process.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Readable once a signal came; for poll() beside the loop's own descriptors.
    int WakeFd() const;
    // The signal that came, or 0.
    int Signal() const;
};
