// The run's clocks: the 0.1 s clamp, one wrap per tick, the log cadence, the countdown
// seconds, and exact time over runs far longer than a 32-bit float sum could keep.
#include "run/RunClock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t Hz = 1'000'000;

TRunTiming Timing(int32_t cycle, int32_t total, int32_t logDivisor = 1)
{
    return {Hz, static_cast<float>(1.0 / Hz), cycle, total, logDivisor};
}

} // namespace

TEST(RunClock, StartsAtZeroWithTheFirstCycleLogged)
{
    TRunState r;
    r.CyclesCompleted = 9;
    StartRunClock(r, Timing(900, 3600, 3), 5, 11, 777);
    EXPECT_EQ(r.CyclesCompleted, 0);
    EXPECT_EQ(r.OverallLeftSecs, 3600);
    EXPECT_TRUE(r.LogDue);
    EXPECT_EQ(r.LogCountdown, 3);
    EXPECT_FLOAT_EQ(r.LogInstant, 8.0f);
    EXPECT_FLOAT_EQ(r.TimeToLog, 8.0f);
    EXPECT_EQ(r.LastTickCounter, 777);
    EXPECT_EQ(r.CheckNotBefore, 777);
}

TEST(RunClock, ALateTickCountsOneTenthOfASecond)
{
    TRunState r;
    const TRunTiming t = Timing(900, 3600);
    StartRunClock(r, t, 0, 16, 0);
    const TClockStep step = AdvanceRunClock(r, t, 2 * Hz);
    EXPECT_TRUE(step.Refresh);
    EXPECT_FLOAT_EQ(r.CycleTime, 0.1f);
    EXPECT_FLOAT_EQ(r.OverallElapsed, 0.1f);
    EXPECT_EQ(r.LastTickCounter, 2 * Hz);

    const TClockStep onTime = AdvanceRunClock(r, t, 2 * Hz + 15'000);
    EXPECT_FALSE(onTime.Refresh);
    EXPECT_FLOAT_EQ(r.CycleTime, 0.115f);
}

TEST(RunClock, HaltedTimeStandsStillAndIsNotCountedLater)
{
    TRunState r;
    const TRunTiming t = Timing(900, 3600);
    StartRunClock(r, t, 0, 16, 0);
    AdvanceRunClock(r, t, 50'000);
    r.Halted = true;
    const TClockStep step = AdvanceRunClock(r, t, 90'000);
    EXPECT_TRUE(step.Refresh);
    EXPECT_FLOAT_EQ(r.CycleTime, 0.05f);
    r.Halted = false;
    AdvanceRunClock(r, t, 100'000);
    EXPECT_FLOAT_EQ(r.CycleTime, 0.06f);
}

TEST(RunClock, CountdownShowsTheWholeSecondsLeftRoundedUp)
{
    TRunState r;
    const TRunTiming t = Timing(900, 3600);
    StartRunClock(r, t, 0, 16, 0);
    EXPECT_FALSE(AdvanceRunClock(r, t, 10'000).LeftChanged); // 3599.99 s left still shows 3600
    EXPECT_EQ(r.OverallLeftSecs, 3600);
    int64_t now = 10'000;
    while (r.OverallElapsed < 1.0f)
        AdvanceRunClock(r, t, now += 10'000);
    EXPECT_EQ(r.OverallLeftSecs, 3599);
    EXPECT_EQ(ElapsedWholeSeconds(r, t), 1);
}

TEST(RunClock, LogsCyclesOneThenEveryDivisorInTheMiddleOfTheLastSpan)
{
    TRunState r;
    const TRunTiming t = Timing(20, 1000, 3);
    StartRunClock(r, t, 4, 12, 0); // logged at second 8 of the cycle
    std::vector<int32_t> loggedInCycle;
    std::vector<float> loggedAt;
    int64_t now = 0;
    for (int i = 0; i < 20 * 8 * 100; ++i) {
        const TClockStep step = AdvanceRunClock(r, t, now += 10'000);
        if (step.LogNow) {
            loggedInCycle.push_back(r.CyclesCompleted + 1);
            loggedAt.push_back(r.CycleTime);
        }
    }
    EXPECT_EQ(loggedInCycle, (std::vector<int32_t>{1, 4, 7}));
    for (float at : loggedAt)
        EXPECT_NEAR(at, 8.0f, 0.011f);
}

TEST(RunClock, WrapsAtMostOneCyclePerTick)
{
    TRunState r;
    const TRunTiming t = Timing(2, 1000);
    StartRunClock(r, t, 0, 1, 0);
    r.CycleTicks = 2 * Hz + 5 * Hz; // as after a Reset of a longer cycle
    const TClockStep step = AdvanceRunClock(r, t, 10'000);
    EXPECT_TRUE(step.Wrapped);
    EXPECT_EQ(r.CyclesCompleted, 1);
    EXPECT_EQ(r.CycleTicks, 5 * Hz + 10'000);
}

// 15 ms steps summed into a 32-bit float drift by seconds per hour and stop advancing
// near 73 hours; the counted ticks must end each run within one tick of its time.
TEST(RunClock, LongRunsEndOnTimeWithTheirCycleCount)
{
    struct TCase {
        int32_t Cycle;
        int32_t Total;
    };
    for (const TCase c : {TCase{900, 3600}, TCase{900, 100 * 3600}}) {
        TRunState r;
        const TRunTiming t = Timing(c.Cycle, c.Total);
        StartRunClock(r, t, 0, 16, 0);
        int64_t now = 0;
        int64_t ticks = 0;
        TClockStep step;
        do {
            now += 15'000;
            ++ticks;
            step = AdvanceRunClock(r, t, now);
        } while (!step.Ended && ticks < int64_t{c.Total} * 100);
        EXPECT_TRUE(step.Ended) << c.Total;
        EXPECT_LE(now - int64_t{c.Total} * Hz, 15'000) << c.Total;
        EXPECT_GE(now, int64_t{c.Total} * Hz) << c.Total;
        EXPECT_EQ(r.CyclesCompleted, c.Total / c.Cycle) << c.Total;
    }
}
