// Edge dragging: which edge the pointer grabs on the first displayed cycle, which second a
// pointer position stands for, and how moving one edge pushes the other relays so that
// every span stays nested and within its width limits, without hanging on a schedule that
// breaks them and without leaving the 32-bit seconds.

#include "ScheduleCases.h"
#include "schedule/EdgeDrag.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace {

using TSpans = std::array<std::pair<int32_t, int32_t>, 6>;

// Every relay in use closes after and opens before the next outer one, and every width
// lies within its limits.
testing::AssertionResult Nested(const TSchedule& s)
{
    for (int32_t k = 0; k < s.PSCount; ++k) {
        const TPData& p = s.PS[static_cast<size_t>(k)];
        const int64_t width = int64_t{p.Off} - p.On;
        if (width < SmallestWidth(s, k) || width > LargestWidth(k))
            return testing::AssertionFailure() << p.Name << " has width " << width;
        if (k == 0)
            continue;
        const TPData& outer = s.PS[static_cast<size_t>(k) - 1];
        if (outer.On >= p.On || outer.Off <= p.Off)
            return testing::AssertionFailure() << p.Name << " (" << p.On << ", " << p.Off
                                               << ") is not inside (" << outer.On << ", "
                                               << outer.Off << ")";
    }
    return testing::AssertionSuccess();
}

TEST(HitTestEdgeTest, FindsTheEdgeUnderThePointer)
{
    // Rows of 60 pixels with an amplitude of 20: relay i's band runs from y = 60i + 40 to
    // 60i + 80. At 10 pixels per second PS1's edges lie at x = 0 and 160 with a tolerance
    // of 40, PS3's at 20 and 140 with 30; PS6 is narrowed to (5, 6).
    TSchedule s = ReadySchedule();
    s.PS[5].Off = 6;
    struct TCase {
        const char* what;
        int32_t x, y;
        float p;
        int32_t r, a;
        std::optional<TEdgeHit> expected;
    };
    const TCase cases[] = {
        {"PS1 rise", 0, 60, 10, 60, 20, TEdgeHit{0, 0, 0}},
        {"PS1 rise, tolerance, open level", 40, 80, 10, 60, 20, TEdgeHit{0, 0, 40}},
        {"PS1 rise, one pixel beyond", 41, 60, 10, 60, 20, std::nullopt},
        {"PS1 fall, tolerance, closed level", 120, 40, 10, 60, 20, TEdgeHit{1, 0, -40}},
        {"PS1 fall, right tolerance", 200, 60, 10, 60, 20, TEdgeHit{1, 0, 40}},
        {"PS1 fall, one pixel beyond", 201, 60, 10, 60, 20, std::nullopt},
        {"PS3 rise, left of the diagram", -10, 180, 10, 60, 20, TEdgeHit{0, 2, -30}},
        {"PS3 fall, one pixel beyond", 171, 180, 10, 60, 20, std::nullopt},
        {"above PS1's band", 0, 39, 10, 60, 20, std::nullopt},
        {"below PS1's band", 0, 81, 10, 60, 20, std::nullopt},
        {"between rows, just above PS2", 10, 99, 10, 60, 20, std::nullopt},
        {"PS2 rise, top of its band", 10, 100, 10, 60, 20, TEdgeHit{0, 1, 0}},
        {"below the last relay's band", 50, 381, 10, 60, 20, std::nullopt},
        // PS7's record is not in use, though its rise lies at x = 60.
        {"the label row", 60, 400, 10, 60, 20, std::nullopt},
        {"short span, rise", 53, 360, 10, 60, 20, TEdgeHit{0, 5, 3}},
        {"short span, fall", 57, 360, 10, 60, 20, TEdgeHit{1, 5, -3}},
        {"short span, between the zones", 55, 360, 10, 60, 20, std::nullopt},
        {"overlapping zones, the rise wins", 6, 360, 1, 60, 20, TEdgeHit{0, 5, 1}},
        {"overlapping zones, beyond the rise", 7, 360, 1, 60, 20, TEdgeHit{1, 5, 1}},
        {"second cycle, PS1 rise", 9000, 60, 10, 60, 20, std::nullopt},
        {"second cycle, PS3 fall", 9140, 180, 10, 60, 20, std::nullopt},
        // PS2's edges at 0.5 and 7.5 pixels lie in columns 0 and 8, tolerance 2.
        {"ties to even, rise", -2, 120, 0.5f, 60, 20, TEdgeHit{0, 1, -2}},
        {"ties to even, fall", 10, 120, 0.5f, 60, 20, TEdgeHit{1, 1, 2}},
        {"no row height", 0, 0, 10, 0, 0, std::nullopt},
        {"no row height, below", 0, 60, 10, 0, 0, std::nullopt},
    };
    for (const TCase& c : cases) {
        const auto hit = HitTestEdge(s, c.x, c.y, c.r, c.p, c.a);
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.what;
        if (!hit)
            continue;
        EXPECT_EQ(hit->Edge, c.expected->Edge) << c.what;
        EXPECT_EQ(hit->Relay, c.expected->Relay) << c.what;
        EXPECT_EQ(hit->Offset, c.expected->Offset) << c.what;
    }
}

TEST(HitTestEdgeTest, SpanBeyondThirtyTwoBits)
{
    // A span from the first to the last 32-bit second, as an edited settings file may
    // give: neither the width nor the tolerance may wrap.
    TSchedule s = ReadySchedule();
    s.PS[0].On = kMin;
    s.PS[0].Off = kMax;

    // One pixel per second: the tolerance is 2^30 pixels, the edges 2^31 pixels away.
    EXPECT_FALSE(HitTestEdge(s, 0, 60, 60, 1, 20));
    const auto nearRise = HitTestEdge(s, kMin + 5, 60, 60, 1, 20);
    ASSERT_TRUE(nearRise);
    EXPECT_EQ(nearRise->Edge, 0);
    EXPECT_EQ(nearRise->Offset, 5);

    // At 1800 pixels per second the tolerance covers the whole screen; the rise's column
    // saturates, and so does the offset to it.
    const auto wide = HitTestEdge(s, 100, 60, 60, 1800, 20);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->Edge, 0);
    EXPECT_EQ(wide->Offset, kMax);
}

TEST(DraggedSecondTest, MapsThePointerBackToASecond)
{
    const float widest = static_cast<float>(1800.0 / kMax); // about 1.2 million s a pixel
    const struct {
        const char* what;
        int32_t x, dragOffset;
        float p;
        int32_t expected;
    } cases[] = {
        {"whole", 150, 0, 10, 15},
        {"less the grab offset", 155, 3, 10, 15},
        {"tie down to even", 25, 0, 10, 2},
        {"tie up to even", 35, 0, 10, 4},
        {"negative tie", -25, 0, 10, -2},
        // An edge at 11 s lies in column 3 at 0.3 pixels per second; column 3 maps to 10 s.
        {"under one pixel per second", 3, 0, 0.3f, 10},
        {"widest span, far right", 1'000'000, 0, widest, kMax},
        {"widest span, far left", -1'000'000, 0, widest, kMin},
        {"pixel difference beyond 32 bits", kMax, kMin, 1, kMax},
        {"negative difference beyond 32 bits", kMin, kMax, 1, kMin},
        {"no width, at the grab point", 5, 5, 0, 0},
        {"no width, right of it", 6, 5, 0, kMax},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DraggedSecond(c.x, c.dragOffset, c.p), c.expected) << c.what;
}

TEST(MoveEdgeTest, PushesTheOtherRelaysAlong)
{
    const struct {
        const char* what;
        int32_t relay;
        uint8_t edge;
        int32_t second;
        TSpans expected;
    } cases[] = {
        {"PS2 rise before PS1's rise", 1, 0, -3,
         {{{-4, 16}, {-3, 15}, {2, 14}, {3, 13}, {4, 12}, {5, 11}}}},
        {"PS2 fall beyond PS1's fall", 1, 1, 20,
         {{{0, 21}, {1, 20}, {2, 14}, {3, 13}, {4, 12}, {5, 11}}}},
        {"PS1 fall inward cascades", 0, 1, 12,
         {{{0, 12}, {1, 11}, {2, 10}, {3, 9}, {4, 8}, {5, 7}}}},
        {"PS1 rise inward cascades", 0, 0, 3,
         {{{3, 16}, {4, 15}, {5, 14}, {6, 13}, {7, 12}, {8, 11}}}},
        {"PS1 below its smallest width pulls its rise and the inner relays'", 0, 1, 5,
         {{{-6, 5}, {-5, 4}, {-4, 3}, {-3, 2}, {-2, 1}, {-1, 0}}}},
        {"PS6 rise past its fall pushes every fall", 5, 0, 20,
         {{{0, 26}, {1, 25}, {2, 24}, {3, 23}, {4, 22}, {20, 21}}}},
        {"PS3 rise beyond its largest width", 2, 0, -400,
         {{{-402, -102}, {-401, -103}, {-400, -104}, {-110, -105}, {-109, -106}, {-108, -107}}}},
    };
    for (const auto& c : cases) {
        TSchedule s = ReadySchedule();
        EXPECT_TRUE(MoveEdge(s, c.relay, c.edge, c.second)) << c.what;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(s.PS[k].On, c.expected[k].first) << c.what << ", PS" << k + 1;
            EXPECT_EQ(s.PS[k].Off, c.expected[k].second) << c.what << ", PS" << k + 1;
        }
        EXPECT_TRUE(Nested(s)) << c.what;
        // Records beyond the count are left alone.
        EXPECT_EQ(s.PS[6].On, 6) << c.what;
        EXPECT_EQ(s.PS[7].Off, 9) << c.what;
    }
}

TEST(MoveEdgeTest, ChangesNothingWithoutAMove)
{
    const TSchedule ready = ReadySchedule();
    const auto unchanged = [&ready](const TSchedule& s) {
        for (size_t k = 0; k < PSLimit; ++k)
            if (s.PS[k].On != ready.PS[k].On || s.PS[k].Off != ready.PS[k].Off)
                return false;
        return true;
    };
    for (int32_t k = 0; k < ready.PSCount; ++k) {
        const TPData& p = ready.PS[static_cast<size_t>(k)];
        TSchedule s = ready;
        EXPECT_FALSE(MoveEdge(s, k, 0, p.On)) << k;
        EXPECT_FALSE(MoveEdge(s, k, 1, p.Off)) << k;
        EXPECT_TRUE(unchanged(s)) << k;
    }
    TSchedule s = ready;
    EXPECT_FALSE(MoveEdge(s, 6, 0, 100)); // a record beyond the count
    EXPECT_FALSE(MoveEdge(s, -1, 0, 100));
    EXPECT_FALSE(MoveEdge(s, 0, 2, 100));
    EXPECT_TRUE(unchanged(s));

    // An edge already held at the margin does not move further out.
    s.PS[0].On = kMax - PushMargin;
    EXPECT_FALSE(MoveEdge(s, 0, 0, kMax));
    s.PS[0].Off = kMin + PushMargin;
    EXPECT_FALSE(MoveEdge(s, 0, 1, kMin));
}

TEST(MoveEdgeTest, DragAtTheWidestSpanStaysWithin32Bits)
{
    // At the widest span the pointer's travel stands for more seconds than 32 bits hold.
    const float widest = static_cast<float>(1800.0 / kMax);
    const struct {
        const char* what;
        int32_t relay;
        uint8_t edge;
        int32_t x;
    } drags[] = {
        {"PS1 rise far right", 0, 0, 1'000'000},
        {"PS1 fall far left", 0, 1, -1'000'000},
        {"PS6 fall far right", 5, 1, 1'000'000},
        {"PS6 rise far left", 5, 0, -1'000'000},
        {"PS3 rise far left", 2, 0, -1'000'000},
    };
    for (const auto& d : drags) {
        TSchedule s = ReadySchedule();
        EXPECT_TRUE(MoveEdge(s, d.relay, d.edge, DraggedSecond(d.x, 0, widest))) << d.what;
        EXPECT_TRUE(Nested(s)) << d.what;
        const TPData& p = s.PS[static_cast<size_t>(d.relay)];
        EXPECT_EQ(d.edge == 0 ? p.On : p.Off, d.x > 0 ? kMax - PushMargin : kMin + PushMargin)
            << d.what;

        // The correction brings it all back to second 0, still nested.
        int ticks = 0;
        while (CorrectScheduleStep(s) && ticks < 100)
            ++ticks;
        EXPECT_LT(ticks, 100) << d.what;
        EXPECT_EQ(ValidateSchedule(s), ScheduleReady) << d.what;
    }
}

TEST(MoveEdgeTest, EndsOnSchedulesThatBreakTheLimits)
{
    // PS2 is wider than PS1 may be: each pass pushes PS1's fall beyond PS2's, its largest
    // width drags its rise past PS2's, and the next pass assigns the same values again.
    TSchedule wide = ReadySchedule();
    wide.PSCount = 3;
    SetSpan(wide.PS[0], 0, 100);
    SetSpan(wide.PS[1], 1, 1001);
    SetSpan(wide.PS[2], 2, 14);
    EXPECT_TRUE(MoveEdge(wide, 2, 0, 3));
    EXPECT_EQ(wide.PS[0].On, 702);
    EXPECT_EQ(wide.PS[0].Off, 1002);
    EXPECT_EQ(wide.PS[1].On, 1);
    EXPECT_EQ(wide.PS[1].Off, 1001);
    EXPECT_EQ(wide.PS[2].On, 3);

    // PS2 spans the whole 32-bit range: every push of PS1 saturates.
    TSchedule huge = ReadySchedule();
    huge.PSCount = 3;
    SetSpan(huge.PS[1], kMin, kMax);
    EXPECT_TRUE(MoveEdge(huge, 2, 0, 3));
    EXPECT_EQ(huge.PS[0].On, kMax - 300);
    EXPECT_EQ(huge.PS[0].Off, kMax);
}

// One random valid schedule with 1 to 8 relays in use, PS1 closing at 0.
TSchedule RandomValidSchedule(std::mt19937& rng)
{
    const auto uniform = [&rng](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    };
    TSchedule s;
    s.PSMax = PSLimit;
    s.PSCount = uniform(1, PSLimit);
    const auto count = static_cast<size_t>(s.PSCount);
    // Widths from the innermost out, each at least 2 wider than the one inside it.
    std::array<int32_t, PSLimit> w{};
    for (size_t k = count; k-- > 0;) {
        const auto k32 = static_cast<int32_t>(k);
        w[k] = uniform(k + 1 < count ? w[k + 1] + 2 : SmallestWidth(s, k32), LargestWidth(k32));
    }
    s.PS[0].On = 0;
    s.PS[0].Off = w[0];
    for (size_t k = 1; k < count; ++k) {
        s.PS[k].On = s.PS[k - 1].On + uniform(1, w[k - 1] - w[k] - 1);
        s.PS[k].Off = s.PS[k].On + w[k];
    }
    s.RepeatCycleSecs = s.PS[0].Off + uniform(1, 1000);
    s.ViewSpanSecs = ViewSpanTarget(s);
    return s;
}

TEST(MoveEdgeTest, RandomDragsKeepTheSpansNested)
{
    std::mt19937 rng(20240609);
    const auto uniform = [&rng](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    };
    const float widest = static_cast<float>(1800.0 / kMax);
    const int32_t extremes[] = {kMin,       kMax,   kMin + PushMargin, kMax - PushMargin,
                                -(1 << 30), 1 << 30};
    for (int schedule = 0; schedule < 300; ++schedule) {
        TSchedule s = RandomValidSchedule(rng);
        ASSERT_EQ(ValidateSchedule(s), ScheduleReady);
        for (int drag = 0; drag < 20; ++drag) {
            const int32_t relay = uniform(0, s.PSCount - 1);
            const auto edge = static_cast<uint8_t>(uniform(0, 1));
            // A drag is several moves with the correction stopped.
            for (int32_t move = uniform(1, 4); move > 0; --move) {
                int32_t second = uniform(-1000, 1300);
                const int32_t kind = uniform(0, 19);
                if (kind == 0)
                    second = extremes[uniform(0, 5)];
                else if (kind == 1)
                    second = DraggedSecond(uniform(-1'000'000, 1'000'000), 0, widest);
                MoveEdge(s, relay, edge, second);
                ASSERT_TRUE(Nested(s)) << "schedule " << schedule << ", drag " << drag;
            }
            int ticks = 0;
            while ((CorrectScheduleStep(s) || s.ViewSpanSecs != ViewSpanTarget(s)) && ticks < 100)
                ++ticks;
            ASSERT_LT(ticks, 100);
            ASSERT_EQ(s.PS[0].On, 0);
            ASSERT_TRUE(Nested(s)) << "schedule " << schedule << ", drag " << drag;
            // A drag may push PS1's fall past the cycle's end; short of that it is ready.
            if (s.PS[0].Off < s.RepeatCycleSecs) {
                ASSERT_EQ(ValidateSchedule(s), ScheduleReady);
            }
        }
    }
}

} // namespace
