// The schedule rules: which schedules are valid, the width limits of each relay, and the
// correction tick that slides the schedule to second 0, clamps widths and moves the view
// span. Values from an edited settings file may be extreme; every rule must still give a
// defined result and the correction must still reach its goal.

#include "ScheduleCases.h"
#include "schedule/Schedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Runs correction ticks until nothing moves any more; gives the number of ticks taken.
int CorrectUntilSettled(TSchedule& s, int limit)
{
    // Compares all PSLimit records and the view span after each tick rather than using the step's
    // result, which stays false when only the span moves.
    for (int tick = 1; tick <= limit; ++tick) {
        const TSchedule before = s;
        CorrectScheduleStep(s);
        bool moved = s.ViewSpanSecs != before.ViewSpanSecs;
        for (size_t k = 0; k < PSLimit; ++k)
            moved = moved || s.PS[k].On != before.PS[k].On || s.PS[k].Off != before.PS[k].Off;
        // The quiet tick is not counted: if ticks 1 to 3 move and tick 4 does not, 3 is returned;
        // a result equal to limit means the schedule may still be moving.
        if (!moved)
            return tick - 1;
    }
    return limit;
}

TEST(ScheduleDefaultsTest, NestsEightNamedRecords)
{
    const TColor colors[] = {0xFFC000, 0xFF00FF, 0x00C0FF, 0xA0A0A0,
                             0x3030FF, 0x30C030, 0xFF3030, 0x80FFF0};
    const TSchedule s;
    for (int32_t k = 0; k < PSLimit; ++k) {
        const TPData& p = s.PS[static_cast<size_t>(k)];
        EXPECT_EQ(p.Name, "PS" + std::to_string(k + 1));
        // PS(k+1) spans k to 16 - k, so widths fall 16, 14, 12 ... and each record sits one second
        // inside its outer neighbour on each side.
        EXPECT_EQ(p.On, k);
        EXPECT_EQ(p.Off, 16 - k);
        EXPECT_EQ(p.Color, colors[k]) << k;
        EXPECT_DOUBLE_EQ(p.TarV, 5.0);
        EXPECT_DOUBLE_EQ(p.TolV, 0.1);
    }
    EXPECT_EQ(s.PSCount, 6);
    EXPECT_EQ(s.RepeatCycleSecs, 900);
    // The target is RepeatCycleSecs times ViewCycles, saturated at the int32 limits, as the cases
    // {900, 2} to 1800 and {kMax, kMax} to kMax further down show.
    EXPECT_EQ(ViewSpanTarget(s), 1800);
}

TEST(ValidateScheduleTest, DefaultIsValidOnceTheSpanArrives)
{
    TSchedule s;
    // A fresh schedule's span differs from its 1800-second target, so it is still moving; storing
    // the target makes it ready.
    EXPECT_EQ(ValidateSchedule(s), ScheduleSpanMoving);
    s.ViewSpanSecs = 1800;
    EXPECT_EQ(ValidateSchedule(s), ScheduleReady);
}

TEST(ValidateScheduleTest, RejectsBrokenSchedules)
{
    struct TCase {
        const char* what;
        void (*change)(TSchedule&);
        ScheduleState expected;
    };
    // Each case edits a ready schedule once: a record needs a strictly later On and a strictly
    // earlier Off than the one outside it, PS1 may be at most 300 seconds wide, and the cycle must
    // be longer than PS1's Off.
    const TCase cases[] = {
        {"PS1 closes late", [](TSchedule& s) { s.PS[0].On = 1; }, ScheduleInvalid},
        {"PS1 opens at the cycle end", [](TSchedule& s) { s.RepeatCycleSecs = 16; },
         ScheduleInvalid},
        {"PS1 opens one before the end",
         [](TSchedule& s) {
             s.RepeatCycleSecs = 17;
             // 34 is twice the 17-second cycle here, keeping the span on target so the state is
             // ready rather than moving.
             s.ViewSpanSecs = 34;
         },
         ScheduleReady},
        {"equal On of neighbours", [](TSchedule& s) { s.PS[2].On = 1; }, ScheduleInvalid},
        {"inner On before outer", [](TSchedule& s) { s.PS[3].On = 1; }, ScheduleInvalid},
        {"equal Off of neighbours", [](TSchedule& s) { s.PS[4].Off = 13; }, ScheduleInvalid},
        {"outer span of 301", [](TSchedule& s) { s.PS[0].Off = 301; }, ScheduleInvalid},
        {"outer span of 300", [](TSchedule& s) { s.PS[0].Off = 300; }, ScheduleReady},
        {"innermost span of 0",
         [](TSchedule& s) {
             s.PSCount = 8;
             s.PS[7].Off = 7;
         },
         ScheduleInvalid},
        {"relay beyond the count is ignored", [](TSchedule& s) { s.PS[6].On = -50; },
         ScheduleReady},
        {"one relay, no upper width limit",
         [](TSchedule& s) {
             s.PSCount = 1;
             // With one relay, validation sets no upper width, so 400 passes; the correction tick
             // still clamps it to 300.
             s.PS[0].Off = 400;
         },
         ScheduleReady},
        {"one relay, empty span",
         [](TSchedule& s) {
             s.PSCount = 1;
             s.PS[0].Off = 0;
         },
         ScheduleInvalid},
        {"span not at target", [](TSchedule& s) { s.ViewCycles = 3; }, ScheduleSpanMoving},
        // A wrapped product would miss the stored span and leave the state at 1.
        {"span target saturates",
         [](TSchedule& s) {
             s.ViewCycles = kMax;
             s.ViewSpanSecs = kMax;
         },
         ScheduleReady},
        {"count beyond the records", [](TSchedule& s) { s.PSCount = 100; }, ScheduleReady},
        {"count below one", [](TSchedule& s) { s.PSCount = 0; }, ScheduleReady},
    };
    for (const TCase& c : cases) {
        TSchedule s = ReadySchedule();
        c.change(s);
        EXPECT_EQ(ValidateSchedule(s), c.expected) << c.what;
    }
}

TEST(WidthLimitTest, SixRelaysInUse)
{
    TSchedule s;
    s.PSCount = 6;
    const int32_t smallest[] = {11, 9, 7, 5, 3, 1};
    const int32_t largest[] = {300, 298, 296, 294, 292, 290};
    for (int32_t k = 0; k < 6; ++k) {
        // The smallest width is 2 × (PSCount - 1 - k) + 1, leaving room for the inner relays one
        // second inside on each side; the largest is 300 - 2k whatever the count.
        EXPECT_EQ(SmallestWidth(s, k), smallest[k]) << k;
        EXPECT_EQ(LargestWidth(k), largest[k]) << k;
    }
    s.PSCount = 1;
    EXPECT_EQ(SmallestWidth(s, 0), 1);
}

TEST(WidthLimitTest, MovesTheOtherEdgeOnly)
{
    TSchedule s;
    s.PSCount = 6;
    TPData& p = s.PS[2]; // limits 7 and 296

    SetSpan(p, 10, 12);
    // LimitWidthFromOn keeps On and moves Off into On + 7 .. On + 296: 10..12 becomes 10..17,
    // 10..400 becomes 10..306, and 10..50 stays.
    LimitWidthFromOn(s, 2);
    EXPECT_EQ(p.On, 10);
    EXPECT_EQ(p.Off, 17);

    SetSpan(p, 10, 400);
    LimitWidthFromOn(s, 2);
    EXPECT_EQ(p.Off, 306);

    SetSpan(p, 10, 50);
    LimitWidthFromOn(s, 2);
    EXPECT_EQ(p.Off, 50);

    SetSpan(p, 10, 12);
    // LimitWidthFromOff moves On instead: 12 - 7 gives 5, and 12 - 296 gives -284.
    LimitWidthFromOff(s, 2);
    EXPECT_EQ(p.On, 5);
    EXPECT_EQ(p.Off, 12);

    SetSpan(p, -400, 12);
    LimitWidthFromOff(s, 2);
    EXPECT_EQ(p.On, -284);

    // Edges at the 32-bit limits saturate instead of wrapping.
    SetSpan(p, kMax - 2, kMax - 2);
    // kMax - 2 + 7 would pass the int32 maximum, so Off stops at kMax.
    LimitWidthFromOn(s, 2);
    EXPECT_EQ(p.Off, kMax);
    SetSpan(p, kMin, kMax);
    LimitWidthFromOff(s, 2);
    // kMin to kMax is far wider than 296, so On rises to kMax - 296.
    EXPECT_EQ(p.On, kMax - 296);
    SetSpan(p, kMin + 1, kMin + 1);
    LimitWidthFromOff(s, 2);
    // kMin + 1 - 7 is below the int32 minimum, so On stops at kMin.
    EXPECT_EQ(p.On, kMin);
}

TEST(CorrectScheduleStepTest, SlidesHalfWayBackToSecondZero)
{
    const struct {
        int32_t start;
        std::vector<int32_t> ons;
    } cases[] = {
        {5, {2, 1, 0}},
        {-3, {-1, 0}},
        {1, {0}},
        {-1, {0}},
    };
    // Each tick moves the records in use by half of PS1's distance from 0, rounded away from zero:
    // from 5 by 3, 1, 1 and from -3 by 2, 1, so a distance of 1 still closes.
    for (const auto& c : cases) {
        TSchedule s = ReadySchedule();
        for (int32_t k = 0; k < 6; ++k) {
            s.PS[static_cast<size_t>(k)].On += c.start;
            s.PS[static_cast<size_t>(k)].Off += c.start;
        }
        for (int32_t on : c.ons) {
            EXPECT_TRUE(CorrectScheduleStep(s));
            EXPECT_EQ(s.PS[0].On, on) << "from " << c.start;
            for (int32_t k = 0; k < 6; ++k) {
                const TPData& p = s.PS[static_cast<size_t>(k)];
                // Every record moves by the same amount, so the offsets from PS1 and the widths 16
                // - 2k survive each tick.
                EXPECT_EQ(p.On - s.PS[0].On, k);
                EXPECT_EQ(p.Off - p.On, 16 - 2 * k);
            }
        }
        EXPECT_EQ(ValidateSchedule(s), ScheduleReady);
        EXPECT_FALSE(CorrectScheduleStep(s));
        // Records beyond the count stay where they were.
        EXPECT_EQ(s.PS[6].On, 6);
        EXPECT_EQ(s.PS[7].Off, 9);
    }
}

TEST(CorrectScheduleStepTest, ClampsWidthsByMovingOff)
{
    TSchedule s = ReadySchedule();
    SetSpan(s.PS[5], 8, 8);
    // PS6's width of 0 is below its smallest width of 1, so Off moves to 9 while On stays.
    EXPECT_TRUE(CorrectScheduleStep(s));
    EXPECT_EQ(s.PS[5].On, 8);
    EXPECT_EQ(s.PS[5].Off, 9);

    s = ReadySchedule();
    s.PSCount = 2;
    s.PS[0].Off = 3;
    SetSpan(s.PS[1], 1, 2);
    EXPECT_EQ(ValidateSchedule(s), ScheduleReady);
    EXPECT_FALSE(CorrectScheduleStep(s));
    s.PS[0].Off = 2;
    SetSpan(s.PS[1], 1, 2);
    // With two relays PS1 needs a width of at least 3, so its Off moves from 2 back to 3.
    EXPECT_TRUE(CorrectScheduleStep(s));
    EXPECT_EQ(s.PS[0].Off, 3);

    // A single relay may pass validation with 400 seconds, but the tick clamps it to 300.
    s = ReadySchedule();
    s.PSCount = 1;
    s.PS[0].Off = 400;
    EXPECT_EQ(ValidateSchedule(s), ScheduleReady);
    EXPECT_TRUE(CorrectScheduleStep(s));
    EXPECT_EQ(s.PS[0].Off, 300);
}

TEST(CorrectScheduleStepTest, LeavesTheOrderOfRelaysAlone)
{
    TSchedule s = ReadySchedule();
    s.PS[2].On = 1;
    s.PS[2].Off = 14;
    const TSchedule before = s;
    // PS3 shares PS2's On; the tick reorders nothing, moves nothing and returns false.
    EXPECT_FALSE(CorrectScheduleStep(s));
    for (size_t k = 0; k < PSLimit; ++k) {
        EXPECT_EQ(s.PS[k].On, before.PS[k].On);
        EXPECT_EQ(s.PS[k].Off, before.PS[k].Off);
    }
    EXPECT_EQ(ValidateSchedule(s), ScheduleInvalid);
}

TEST(CorrectScheduleStepTest, MovesTheViewSpanHalfWayPerTick)
{
    const struct {
        int32_t repeat, cycles, start;
        std::vector<int32_t> spans;
    } cases[] = {
        {900, 4, 1800, {2700, 3150, 3375, 3488, 3544, 3572, 3586, 3593, 3597, 3599, 3600}},
        {900, 1, 3600, {2250, 1575, 1237, 1068, 984, 942, 921, 910, 905, 902, 901, 900}},
    };
    for (const auto& c : cases) {
        TSchedule s = ReadySchedule();
        s.RepeatCycleSecs = c.repeat;
        s.ViewCycles = c.cycles;
        s.ViewSpanSecs = c.start;
        // From 1800 to 3600 the span moves half the remaining distance, rounded away from zero:
        // +900, +450, +225, then 112.5 becomes +113, and the last 1.5 and 0.5 become 2 and 1.
        for (int32_t span : c.spans) {
            EXPECT_EQ(ValidateSchedule(s), ScheduleSpanMoving);
            EXPECT_FALSE(CorrectScheduleStep(s)); // the span is not a saved setting
            EXPECT_EQ(s.ViewSpanSecs, span) << "from " << c.start;
        }
        EXPECT_EQ(ValidateSchedule(s), ScheduleReady);
    }
}

TEST(CorrectScheduleStepTest, SettlesFromExtremeStoredValues)
{
    // PS1 far out at either end: the slide still halves the distance each tick.
    for (int32_t start : {kMax, kMin, kMax - 1, kMin + 1}) {
        TSchedule s = ReadySchedule();
        for (size_t k = 0; k < PSLimit; ++k) {
            // Every record starts at the edge with zero width, so the slide covers about 2^31
            // seconds while the widths are clamped.
            s.PS[k].On = start;
            s.PS[k].Off = start;
        }
        // Halving about 2^31 needs some 32 ticks, so 100 leaves room yet catches a slide that
        // stops short.
        EXPECT_LT(CorrectUntilSettled(s, 100), 100) << start;
        EXPECT_EQ(s.PS[0].On, 0) << start;
        EXPECT_EQ(s.PS[0].Off, SmallestWidth(s, 0)) << start;
    }

    // The span crosses the whole 32-bit range in either direction.
    const struct {
        int32_t repeat, cycles, start, target;
    } spans[] = {
        {kMax, kMax, kMin, kMax},
        {kMax, kMin, kMax, kMin},
        {kMin, kMax, kMax, kMin},
        {kMax, 2, kMin + 1, kMax},
        {900, 2, kMin, 1800},
        {900, 2, kMax, 1800},
    };
    // In the first three cases start and target lie nearly 2^32 apart, more than an int32 holds,
    // yet the span must land exactly on the target.
    for (const auto& c : spans) {
        TSchedule s = ReadySchedule();
        s.RepeatCycleSecs = c.repeat;
        s.ViewCycles = c.cycles;
        s.ViewSpanSecs = c.start;
        EXPECT_EQ(ViewSpanTarget(s), c.target);
        EXPECT_LT(CorrectUntilSettled(s, 100), 100) << c.start << " to " << c.target;
        EXPECT_EQ(s.ViewSpanSecs, c.target);
    }
}

TEST(CorrectScheduleStepTest, ReportsNoChangeWhenAClampSaturates)
{
    // PS2 closes at the last second: its Off cannot move further, so nothing is dirty,
    // and the schedule stays invalid until the operator repairs it.
    TSchedule s = ReadySchedule();
    SetSpan(s.PS[1], kMax, kMax);
    EXPECT_FALSE(CorrectScheduleStep(s));
    EXPECT_EQ(s.PS[1].Off, kMax);
    EXPECT_EQ(ValidateSchedule(s), ScheduleInvalid);
}

TEST(CorrectScheduleStepTest, HoldsARecordCountOutsideTheArray)
{
    // For counts below one or above the eight records, a tick still slides PS1 half way, On 4 to
    // 2, and the schedule is not ready.
    for (int32_t count : {kMin, -1, 0, 9, kMax}) {
        TSchedule s = ReadySchedule();
        s.PSCount = count;
        s.PS[0].On = 4;
        CorrectScheduleStep(s);
        EXPECT_EQ(s.PS[0].On, 2) << count;
        EXPECT_NE(ValidateSchedule(s), ScheduleReady) << count;
    }
}

} // namespace
