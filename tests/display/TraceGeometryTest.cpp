// A trace worked out column by column must cover exactly the pixels that drawing every
// segment of every displayed cycle covers, whatever the edges, cycle length, count and
// zoom, including the stops at the right edge and seconds held at the 32-bit limits. The
// column times it rests on must invert TimeToX exactly.
#include "display/DiagramLayout.h"
#include "display/TraceGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMin32 = INT32_MIN;
constexpr int64_t kMax32 = INT32_MAX;

TEST(TColumnTimesTest, InvertsTimeToXAtEveryColumn)
{
    const struct {
        int32_t Width;
        float P;
        int64_t From, To; // seconds that span the columns
    } cases[] = {
        {60, 0.43611112f, -300, 300}, // the start-up diagram: 785 pixels over 1800 s
        {40, 7.85f, -20, 20},         // several columns per second
        {30, 1.0f, -40, 40},
        {25, 0.5f, -80, 80},          // ties fall on every odd second
        {12, 2.5f, -10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.P);
        const TColumnTimes times(c.Width, c.P);
        ASSERT_EQ(times.Width(), c.Width);
        for (int32_t x = -1; x < c.Width; ++x) {
            int64_t expected = c.From - 1;
            for (int64_t t = c.From; t <= c.To; ++t) {
                if (TimeToX(static_cast<double>(t), c.P) <= x)
                    expected = t;
            }
            ASSERT_LT(expected, c.To) << "widen the seconds of this case";
            EXPECT_EQ(times.LastSecondAt(x), expected) << "column " << x;
        }
    }
}

TEST(TColumnTimesTest, HoldsAtTheThirtyTwoBitLimits)
{
    // A tiny P puts every 32-bit second within three columns; a huge one leaves no second
    // left of column 0 but -1.
    const float tiny = 2.0f / INT32_MAX;
    const TColumnTimes coarse(3, tiny);
    EXPECT_EQ(coarse.LastSecondAt(2), kMax32);
    const int64_t left = coarse.LastSecondAt(-1);
    EXPECT_EQ(TimeToX(static_cast<double>(left), tiny), -1);
    EXPECT_EQ(TimeToX(static_cast<double>(left + 1), tiny), 0);

    const TColumnTimes fine(4, 3840.0f);
    EXPECT_EQ(fine.LastSecondAt(-1), -1);
    EXPECT_EQ(fine.LastSecondAt(3), 0);

    const TColumnTimes flat(2, 0.0f);
    EXPECT_EQ(flat.LastSecondAt(-1), kMin32 - 1);
    EXPECT_EQ(flat.LastSecondAt(0), kMax32);
}

TEST(EdgeTimeTest, SaturatesInsteadOfWrapping)
{
    const struct {
        int64_t Cycle;
        int32_t CycleSecs, Secs, Expected;
    } cases[] = {
        {0, 900, 16, 16},
        {3, 900, 5, 2705},
        {2, 900, -5, 1795},
        {2, INT32_MAX, 0, INT32_MAX},
        {1, INT32_MAX, INT32_MAX, INT32_MAX},
        {5, -900, 0, -4500},
        {3, INT32_MIN, 0, INT32_MIN},
        {int64_t{1} << 40, 1, INT32_MIN, INT32_MAX},
        {-(int64_t{1} << 40), 1, INT32_MAX, INT32_MIN},
        {int64_t{1} << 40, 0, 7, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EdgeTime(c.Cycle, c.CycleSecs, c.Secs), c.Expected) << c.Cycle << " x " << c.CycleSecs;
}

// The reference: the trace's pen lines one by one, each leaving out its end point, onto a
// grid of W columns and the rows 0 (closed), 1 .. 2A - 1 (between) and 2A (open).
class TLiteralTrace {
public:
    TLiteralTrace(int32_t w, int32_t a) : FW(w), FA(a), FPixels(static_cast<size_t>(w) * (2 * a + 1), '.') {}

    void Draw(const TColumnTimes& times, float p, const TTraceEdges& e)
    {
        const int32_t open = 2 * FA;
        FX = 0;
        FY = open;
        bool stopped = false;
        for (int64_t o = 0; o < e.Cycles && !stopped; ++o) {
            int32_t x = TimeToX(EdgeTime(o, e.CycleSecs, e.On), p);
            LineTo(x, open);
            if (x >= FW) {
                stopped = true;
                break;
            }
            LineTo(x, 0);
            x = TimeToX(EdgeTime(o, e.CycleSecs, e.Off), p);
            LineTo(x, 0);
            if (x >= FW) {
                stopped = true;
                break;
            }
            LineTo(x, open);
        }
        if (!stopped)
            LineTo(FW, open);
        ASSERT_EQ(times.Width(), FW);
    }

    // One text row per pixel row, closed level first.
    std::string Rows() const { return Format(FPixels); }

    std::string Rows(const TTraceCover& cover) const
    {
        std::string pixels(FPixels.size(), '.');
        const auto mark = [&](const std::vector<TColumnRun>& runs, int32_t first, int32_t last) {
            for (const TColumnRun& run : runs) {
                EXPECT_LE(run.First, run.Last);
                EXPECT_GE(run.First, 0);
                EXPECT_LT(run.Last, FW);
                for (int32_t y = first; y <= last; ++y) {
                    for (int32_t x = run.First; x <= run.Last; ++x)
                        pixels[Index(x, y)] = '#';
                }
            }
        };
        mark(cover.Closed, 0, 0);
        mark(cover.Between, 1, 2 * FA - 1);
        mark(cover.Open, 2 * FA, 2 * FA);
        return Format(pixels);
    }

private:
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * FW + x; }

    void Set(int64_t x, int64_t y)
    {
        if (x >= 0 && x < FW)
            FPixels[Index(static_cast<int32_t>(x), static_cast<int32_t>(y))] = '#';
    }

    void LineTo(int32_t x, int32_t y)
    {
        if (y == FY) {
            // Only the part inside the grid matters; the end point is left out.
            const int64_t from = x > FX ? FX : int64_t{x} + 1;
            const int64_t to = x > FX ? int64_t{x} - 1 : FX;
            for (int64_t i = std::max<int64_t>(from, -1); i <= std::min<int64_t>(to, FW); ++i)
                Set(i, y);
        } else {
            ASSERT_EQ(x, FX) << "a trace line is horizontal or vertical";
            for (int32_t i = FY; i != y; i += y > FY ? 1 : -1)
                Set(x, i);
        }
        FX = x;
        FY = y;
    }

    std::string Format(const std::string& pixels) const
    {
        std::string rows;
        for (int32_t y = 0; y <= 2 * FA; ++y)
            rows += pixels.substr(Index(0, y), static_cast<size_t>(FW)) + "\n";
        return rows;
    }

    int32_t FW;
    int32_t FA;
    std::string FPixels;
    int32_t FX = 0;
    int32_t FY = 0;
};

void ExpectLiteral(int32_t w, int32_t a, int32_t viewSpanSecs, const TTraceEdges& e)
{
    const float p = static_cast<float>(static_cast<double>(w) / viewSpanSecs);
    const TColumnTimes times(w, p);
    TLiteralTrace literal(w, a);
    literal.Draw(times, p, e);
    ASSERT_EQ(literal.Rows(TraceCover(times, a, e)), literal.Rows())
        << "W " << w << " A " << a << " span " << viewSpanSecs << " On " << e.On << " Off " << e.Off << " cycle "
        << e.CycleSecs << " cycles " << e.Cycles;
}

TEST(TraceCoverTest, ShowsRisesFallsAndStops)
{
    // 20 columns over 20 s, A = 1: rows closed, between, open.
    const struct {
        const char* Name;
        TTraceEdges Edges;
        const char* Rows;
    } cases[] = {
        {"two cycles, open to the edge", {2, 6, 10, 2},
         "..#####.....#####...\n"
         "..#...#.....#...#...\n"
         "###...#######...####\n"},
        {"a fall beyond the edge stays closed", {2, 25, 10, 2},
         "..##################\n"
         "..#.................\n"
         "###.................\n"},
        {"a rise at the edge ends open", {0, 5, 20, 2},
         "######..............\n"
         "#....#..............\n"
         "#....###############\n"},
        {"closing before second 0 marks column 0", {-3, 4, 20, 1},
         "#####...............\n"
         "....#...............\n"
         "#...################\n"},
        {"a fall before its rise", {8, 4, 20, 1},
         "....#####...........\n"
         "....#...#...........\n"
         "####################\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TColumnTimes times(20, 1.0f);
        TLiteralTrace literal(20, 1);
        literal.Draw(times, 1.0f, c.Edges);
        EXPECT_EQ(literal.Rows(), c.Rows) << "the reference itself";
        EXPECT_EQ(literal.Rows(TraceCover(times, 1, c.Edges)), c.Rows);
    }
}

TEST(TraceCoverTest, MatchesTheLiteralDrawingAtAnyZoom)
{
    const struct {
        int32_t W, A, Span;
        TTraceEdges Edges;
    } cases[] = {
        {785, 3, 1800, {0, 16, 900, 2}},            // the start-up view
        {785, 3, 2700, {1, 15, 900, 2}},            // span still widening
        {785, 3, 1000, {2, 14, 900, 2}},            // span still narrowing: a stop
        {785, 2, 600000, {0, 16, 20, 30000}},       // thousands of cycles per 785 columns
        {785, 2, 600000, {7, 9, 20, 30000}},        // a one-second pulse per cycle
        {300, 2, 2000000, {3, 13, 20, 100000}},
        {97, 1, 99991, {0, 1, 7, 14284}},
        {785, 2, 60000, {-5, 11, 20, 3000}},        // sliding back to second 0
        {785, 2, 60000, {0, 35, 20, 3000}},         // closed longer than the cycle
        {785, 2, 60000, {10, 4, 20, 3000}},         // falls before its rise
        {785, 2, 60000, {4, 4, 20, 3000}},
        {785, 2, 60000, {0, 16, 0, 3000}},          // no cycle length at all
        {785, 2, 600, {590, 595, -3, 3000}},        // a negative cycle walks leftwards
        {785, 2, 10, {0, 16, 900, 200000}},         // columns beyond 32 bits
        {785, 2, INT32_MAX, {0, INT32_MAX, 1 << 30, 4}},
        {785, 2, INT32_MAX, {INT32_MIN, INT32_MAX, INT32_MAX, 3}},
        {5, 0, 100, {10, 30, 40, 3}},               // rows too low for any vertical
        {1, 2, 1, {0, 1, 2, 1}},
        {40, 2, 100, {10, 30, 40, 0}},              // no cycle drawn
    };
    for (const auto& c : cases)
        ExpectLiteral(c.W, c.A, c.Span, c.Edges);
}

TEST(TraceCoverTest, MatchesTheLiteralDrawingForRandomTraces)
{
    std::mt19937 random(20240607);
    const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    for (int i = 0; i < 4000; ++i) {
        const int32_t w = pick(1, 120);
        const int32_t a = pick(0, 3);
        const int32_t cycle = pick(0, 9) == 0 ? pick(-30, 0) : pick(1, 400);
        const int32_t on = pick(-200, 400);
        const int32_t off = pick(0, 4) == 0 ? pick(-200, 400) : on + pick(0, 900);
        int32_t cycles = pick(0, 6) == 0 ? pick(0, 3) : pick(1, 2000);
        int32_t span = pick(0, 3) == 0 ? pick(1, 200) : pick(1, 400000);
        if (i % 2 == 0 && cycle > 0) {
            // Around one cycle per column, where columns begin to hold whole cycles; the
            // displayed cycles end inside the view or beyond it.
            span = w * std::max(1, cycle * pick(3, 40) / 10);
            cycles = std::max(1, span / cycle * pick(3, 15) / 10);
        }
        ExpectLiteral(w, a, span, {on, off, cycle, cycles});
        if (HasFatalFailure())
            return;
    }
}

} // namespace
