#pragma once

#include "run/RunState.h"

#include <cstdint>

// The timing settings a run tick reads.
struct TRunTiming {
    int64_t Frequency = 1;       // counter ticks per second
    float CounterPeriod = 1;     // seconds per tick, as a 32-bit float
    int32_t RepeatCycleSecs = 1; // above 0
    int32_t CountdownTotalSecs = 0;
    int32_t LogDivisor = 1;
};

// What one tick's clock step found, for the caller to show and act on.
struct TClockStep {
    bool Refresh = false;     // the done labels must be rewritten
    bool LeftChanged = false; // OverallLeftSecs changed
    bool Wrapped = false;     // a cycle was completed
    bool LogNow = false;      // write the pending log row now
    bool Ended = false;       // the overall time is used up
};

// Sets the clocks and the log cadence for a new run: the first cycle is logged in the
// middle of the last relay's closed span, from onOfLast to offOfLast.
void StartRunClock(TRunState& r, const TRunTiming& t, int32_t onOfLast, int32_t offOfLast, int64_t now);

// The clock part of a run tick: measures the time since the last tick, counting at most
// 0.1 s, and unless the run is halted advances the cycle and the countdown, wraps at most
// one cycle, and tells when a log row is due and when the run has ended.
TClockStep AdvanceRunClock(TRunState& r, const TRunTiming& t, int64_t now);

// Restarts the current cycle at second 0; with resetOverall also the countdown.
void RestartCycle(TRunState& r, const TRunTiming& t, bool resetOverall);

// Whole seconds of the countdown used, for the progress bar.
int32_t ElapsedWholeSeconds(const TRunState& r, const TRunTiming& t);
