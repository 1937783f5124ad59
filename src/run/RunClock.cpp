/*
 * Keeps a run's clocks in counter ticks and derives the float seconds shown after each change.
 * StartRunClock must come first; each AdvanceRunClock then adds the capped ticks since the last
 * call to the cycle, the log countdown and the overall time, wraps the cycle, counts down the log
 * divisor and flags a due row and the end. RestartCycle clears the cycle after a halt.
 */
#include "run/RunClock.h"

#include "platform/SafeInt.h"

#include <algorithm>

namespace {

float Seconds(int64_t ticks, int64_t frequency)
{
    return static_cast<float>(static_cast<double>(ticks) / static_cast<double>(frequency));
}

// The smallest integer not below a / b, for b > 0.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

void DeriveSeconds(TRunState& r, int64_t frequency)
{
    r.CycleTime = Seconds(r.CycleTicks, frequency);
    r.OverallElapsed = Seconds(r.OverallTicks, frequency);
    r.TimeToLog = Seconds(r.TimeToLogTicks, frequency);
}

} // namespace

void StartRunClock(TRunState& r, const TRunTiming& t, int32_t onOfLast, int32_t offOfLast, int64_t now)
{
    r.CyclesCompleted = 0;
    r.CycleTicks = 0;
    r.OverallTicks = 0;
    r.OverallLeftSecs = t.CountdownTotalSecs;
    r.LogDue = true;
    r.LogInstant = static_cast<float>(SatAdd32(onOfLast, offOfLast) * 0.5);
    // On and Off are summed in 64 bits before multiplying by Frequency, so the midpoint in ticks
    // cannot overflow.
    r.LogInstantTicks = (int64_t{onOfLast} + offOfLast) * t.Frequency / 2;
    r.TimeToLogTicks = r.LogInstantTicks;
    r.LogCountdown = t.LogDivisor;
    r.LastTickCounter = now;
    r.CheckNotBefore = now;
    r.Halted = false;
    DeriveSeconds(r, t.Frequency);
}

TClockStep AdvanceRunClock(TRunState& r, const TRunTiming& t, int64_t now)
{
    TClockStep step;
    // A counter that went backwards counts as no time.
    const int64_t ticks = std::max<int64_t>(now - r.LastTickCounter, 0);
    r.LastTickCounter = now;
    const float dt = static_cast<float>(static_cast<long double>(ticks) * t.CounterPeriod);
    // A stalled loop counts 0.1 s at most; the rest of the delay is lost.
    step.Refresh = static_cast<long double>(dt) > 0.1L;
    // A stall of 0.5 s at 1000 ticks per second counts only 100 ticks.
    const int64_t counted = step.Refresh ? t.Frequency / 10 : ticks;
    // While halted the counter still moves on, so the halt's time is never counted after Resume.
    if (r.Halted) {
        step.Refresh = true;
        return step;
    }

    r.CycleTicks += counted;
    if (r.LogDue)
        r.TimeToLogTicks -= counted;
    r.OverallTicks += counted;

    const int64_t totalTicks = int64_t{t.CountdownTotalSecs} * t.Frequency;
    const int32_t left = ClampTo32(CeilDiv(totalTicks - r.OverallTicks, t.Frequency));
    if (left != r.OverallLeftSecs) {
        r.OverallLeftSecs = left;
        step.LeftChanged = true;
    }

    const int64_t cycleTicks = int64_t{t.RepeatCycleSecs} * t.Frequency;
    if (r.CycleTicks >= cycleTicks) {
        r.CycleTicks -= cycleTicks;
        step.Refresh = true;
        step.Wrapped = true;
        if (--r.LogCountdown <= 0) {
            r.LogCountdown = t.LogDivisor;
            r.LogDue = true;
        }
        // After a wrap the next log row waits for the midpoint again, less the ticks already into
        // the new cycle.
        r.TimeToLogTicks = r.LogInstantTicks - r.CycleTicks;
        r.CyclesCompleted = SatAdd32(r.CyclesCompleted, 1);
    }

    if (r.LogDue && r.TimeToLogTicks <= 0) {
        r.LogDue = false;
        step.LogNow = true;
    }
    step.Ended = r.OverallTicks >= totalTicks;
    DeriveSeconds(r, t.Frequency);
    return step;
}

void RestartCycle(TRunState& r, const TRunTiming& t, bool resetOverall)
{
    if (resetOverall)
        r.OverallTicks = 0;
    r.CycleTicks = 0;
    r.Halted = false;
    DeriveSeconds(r, t.Frequency);
}

int32_t ElapsedWholeSeconds(const TRunState& r, const TRunTiming& t) { return ClampTo32(r.OverallTicks / t.Frequency); }
