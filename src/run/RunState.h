#pragma once

#include <cstdint>

// What recovery does once the relays have reached their target.
using TPendingAction = uint8_t;
constexpr TPendingAction PendingNothing = 0;
constexpr TPendingAction PendingStart = 1;
constexpr TPendingAction PendingEnd = 2;
constexpr TPendingAction PendingHalt = 3;

// The variables of a run. The clocks are counted exactly in counter ticks; the 32-bit
// float seconds that the labels, the diagram and the log show are derived from them, so a
// run of any length keeps time and ends when its time is used up.
struct TRunState {
    int32_t CyclesCompleted = 0;
    int32_t OverallLeftSecs = 0; // whole seconds of the countdown left, as shown
    bool LogDue = false;         // a log row is pending in this cycle
    int32_t LogCountdown = 0;    // cycles left until the next logged cycle
    int64_t LastTickCounter = 0;
    int64_t CheckNotBefore = 0; // counter value before which volts are not compared
    bool Halted = false;
    TPendingAction PendingAction = PendingNothing;

    int64_t CycleTicks = 0;      // into the current cycle
    int64_t OverallTicks = 0;    // of the countdown used
    int64_t TimeToLogTicks = 0;  // until the pending row; may fall below 0
    int64_t LogInstantTicks = 0; // the second of the cycle at which a row is logged

    float CycleTime = 0;      // seconds into the current cycle
    float OverallElapsed = 0; // seconds of the countdown used
    float TimeToLog = 0;
    float LogInstant = 0;
};
