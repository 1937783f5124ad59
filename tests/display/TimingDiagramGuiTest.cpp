// The timing diagram as the operator sees it: the grid ladder and its labels for each
// span, the current-time line during a run under the traces, and traces that stop at the
// right edge or run open to it. The drawing merges what falls into one pixel column, so
// it is checked pixel for pixel against drawing every line and every segment of every
// displayed cycle one by one, from two cycles up to a hundred million.
#include "display/Colors.h"
#include "display/DiagramLayout.h"
#include "display/ScanBitmaps.h"
#include "display/TimeGrid.h"
#include "display/TimingDiagram.h"
#include "display/TraceGeometry.h"
#include "schedule/Schedule.h"
#include "schedule/TheseUtils.h"

#include <QFontMetrics>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

// The start-up window: 785 pixels wide, the progress bar's top at 513.
constexpr int32_t StartWidth = 785;
constexpr int32_t StartHeight = 513;

TSchedule MakeSchedule(int32_t count, int32_t cycleSecs, int32_t cycles, int32_t viewSpanSecs)
{
    TSchedule s;
    s.PSMax = PSLimit;
    s.PSCount = count;
    s.RepeatCycleSecs = cycleSecs;
    s.CountdownTotalSecs = INT32_MAX;
    s.ViewCycles = cycles;
    s.ViewSpanSecs = viewSpanSecs;
    return s;
}

TDiagramLayout Layout(int32_t w, int32_t h, const TSchedule& s)
{
    return DiagramLayout(w, h, s.ViewSpanSecs, s.PSCount);
}

// The buffer as the redraw hands it over: sized W x H and filled with the background.
void Prepare(TScanBitmap& bitmap, const TDiagramLayout& l, const TSchedule& s)
{
    bitmap.SetBrushColor(DiagramBackground(ValidateSchedule(s)));
    bitmap.SetHeight(0);
    bitmap.SetWidth(l.W);
    bitmap.SetHeight(l.H);
}

void Render(TScanBitmap& bitmap, const TDiagramLayout& l, const TSchedule& s, bool running = false, float cycleTime = 0)
{
    Prepare(bitmap, l, s);
    DrawDiagram(bitmap, l, s, running, cycleTime);
}

TColor At(TScanBitmap& bitmap, int32_t x, int32_t y) { return PixelToColor(bitmap.GetPixel(x, y)); }

// What the literal drawing covers: the columns FirstColumn to LastColumn, and cycles
// FirstCycle to EndCycle - 1 of every trace; the pen enters cycle FirstCycle where the
// cycle before it left it.
struct TWindow {
    int32_t FirstColumn = 0;
    int32_t LastColumn = INT32_MAX;
    int64_t FirstCycle = 0;
    int64_t EndCycle = INT64_MAX;
};

// The diagram drawn the plain way, with pen lines that leave out their end point.
class TLiteralDiagram {
public:
    TLiteralDiagram(TScanBitmap& bitmap, const TDiagramLayout& l, const TSchedule& s) : FBitmap(bitmap), FL(l), FS(s)
    {
        Prepare(bitmap, l, s);
        for (int32_t y = 0; y < l.H; ++y)
            FRows.push_back(bitmap.PixelPtr(0, y));
    }

    void Draw(bool running, float cycleTime, TWindow window = {})
    {
        FFirstColumn = std::max(window.FirstColumn, 0);
        FLastColumn = std::min(window.LastColumn, FL.W - 1);
        QPainter& canvas = FBitmap.Canvas();
        canvas.setFont(DiagramFont());
        canvas.setPen(ToQColor(clWhite));
        const QFontMetrics metrics(canvas.font());
        for (const TGridLevel& level : GridLevels(FS.ViewSpanSecs)) {
            SetPen(level.Color);
            for (int64_t t = level.Step; t < FS.ViewSpanSecs; t += level.Step) {
                const int32_t x = TimeToX(static_cast<double>(t), FL.P);
                MoveTo(x, 0);
                LineTo(x, FL.H);
                if (level.Labelled) {
                    canvas.drawText(x, FL.H - metrics.height() + metrics.ascent(),
                                    QString::fromStdString(SecsToText(static_cast<int32_t>(t), 0)));
                }
            }
        }
        if (running) {
            SetPen(clBlue);
            const int32_t x = TimeToX(cycleTime, FL.P);
            MoveTo(x, 0);
            LineTo(x, FL.H);
        }
        for (int32_t i = 0; i < FS.PSCount; ++i) {
            const TPData& p = FS.PS[static_cast<size_t>(i)];
            const int32_t y = (i + 1) * FL.R;
            canvas.drawText(2, (2 * y - metrics.height()) / 2 + metrics.ascent(), QString::fromStdString(p.Name));
            SetPen(p.Color);
            Trace(p, y + FL.A, y - FL.A, window);
        }
    }

private:
    int32_t X(int64_t cycle, int32_t secs) const
    {
        return TimeToX(EdgeTime(cycle, FS.RepeatCycleSecs, secs), FL.P);
    }

    void Trace(const TPData& p, int32_t low, int32_t high, TWindow window)
    {
        const int64_t end = std::min<int64_t>(window.EndCycle, FS.ViewCycles);
        MoveTo(window.FirstCycle == 0 ? 0 : X(window.FirstCycle - 1, p.Off), low);
        for (int64_t o = window.FirstCycle; o < end; ++o) {
            int32_t x = X(o, p.On);
            LineTo(x, low);
            if (x >= FL.W)
                return; // the last line would lie wholly at or beyond the edge
            LineTo(x, high);
            x = X(o, p.Off);
            LineTo(x, high);
            if (x >= FL.W)
                return;
            LineTo(x, low);
        }
        if (end == FS.ViewCycles)
            LineTo(FL.W, low);
    }

    void MoveTo(int32_t x, int32_t y)
    {
        FX = x;
        FY = y;
    }

    void SetPen(TColor color) { FPen = ColorToPixel(color); }

    void Plot(int64_t x, int64_t y) { FRows[static_cast<size_t>(y)][x] = FPen; }

    // Horizontal and vertical lines only, every pixel but the end point; the parts off the
    // bitmap are skipped.
    void LineTo(int32_t x, int32_t y)
    {
        if (y == FY) {
            const int64_t lo = x > FX ? FX : int64_t{x} + 1;
            const int64_t hi = x > FX ? int64_t{x} - 1 : FX;
            if (y >= 0 && y < FL.H) {
                for (int64_t i = std::max<int64_t>(lo, FFirstColumn); i <= std::min<int64_t>(hi, FLastColumn); ++i)
                    Plot(i, y);
            }
        } else if (x == FX) {
            const int64_t lo = y > FY ? FY : int64_t{y} + 1;
            const int64_t hi = y > FY ? int64_t{y} - 1 : FY;
            if (x >= FFirstColumn && x <= FLastColumn) {
                for (int64_t i = std::max<int64_t>(lo, 0); i <= std::min<int64_t>(hi, FL.H - 1); ++i)
                    Plot(x, i);
            }
        } else {
            ADD_FAILURE() << "a diagonal line";
        }
        MoveTo(x, y);
    }

    TScanBitmap& FBitmap;
    TDiagramLayout FL;
    const TSchedule& FS;
    std::vector<uint32_t*> FRows;
    int32_t FFirstColumn = 0;
    int32_t FLastColumn = 0;
    uint32_t FPen = 0;
    int32_t FX = 0;
    int32_t FY = 0;
};

// Compares columns from to to - 1 of two images; reports the first few differences.
void ExpectSamePixels(TScanBitmap& fast, TScanBitmap& literal, int32_t from, int32_t to)
{
    ASSERT_EQ(fast.Width(), literal.Width());
    ASSERT_EQ(fast.Height(), literal.Height());
    int differences = 0;
    for (int32_t y = 0; y < fast.Height(); ++y) {
        for (int32_t x = from; x < to; ++x) {
            const TColor a = At(fast, x, y);
            const TColor b = At(literal, x, y);
            if (a != b && ++differences <= 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << "): " << std::hex << a << " instead of " << b;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(TimingDiagramTest, GridStepsAndLabelsFollowTheSpan)
{
    const std::map<int32_t, TColor> colors = {{1, 0x4000},  {10, 0x6000},  {60, 0x8800},
                                              {600, 0xC000}, {3600, clLime}, {36000, clLime}};
    const struct {
        int32_t Span;
        int32_t Finest;
        int32_t Skipped;  // the next finer step of the ladder, not drawn; 0 for none
        int32_t Labelled; // the labelled step; 0 for none
    } cases[] = {
        {100, 1, 0, 10},           {101, 10, 1, 60},         {1000, 10, 1, 60},
        {1001, 60, 10, 600},       {6000, 60, 10, 600},      {6001, 600, 60, 3600},
        {60000, 600, 60, 3600},    {60001, 3600, 600, 0},    {360000, 3600, 600, 0},
        {360001, 36000, 3600, 0},
    };
    constexpr int32_t w = 1000;
    constexpr int32_t h = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "span " << c.Span);
        const TSchedule s = MakeSchedule(1, 900, 1, c.Span);
        const TDiagramLayout l = Layout(w, h, s);
        TScanBitmap bitmap;
        Render(bitmap, l, s);
        const auto column = [&](int32_t t) { return TimeToX(t, l.P); };
        // Row 0 carries only grid lines.
        EXPECT_EQ(At(bitmap, column(c.Finest), 0), colors.at(c.Finest));
        if (c.Skipped != 0) {
            EXPECT_EQ(At(bitmap, column(c.Skipped), 0), clBlack);
        }
        EXPECT_EQ(At(bitmap, 0, 0), clBlack) << "no line at second 0";
        EXPECT_EQ(At(bitmap, w - 1, 0), clBlack) << "no line at the span";

        // The label band: the text height above the bottom edge, below the one trace.
        const int32_t textHeight = QFontMetrics(DiagramFont()).height();
        int32_t firstWhite = w;
        for (int32_t y = h - textHeight; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                if (At(bitmap, x, y) == clWhite)
                    firstWhite = std::min(firstWhite, x);
            }
        }
        if (c.Labelled == 0) {
            EXPECT_EQ(firstWhite, w) << "a grid of lime lines alone has no labels";
        } else {
            EXPECT_EQ(At(bitmap, column(c.Labelled), 0), colors.at(c.Labelled));
            // The first label begins at the first line of the labelled level, none before.
            EXPECT_GE(firstWhite, column(c.Labelled));
            EXPECT_LE(firstWhite, column(c.Labelled) + 3);
        }
    }
}

TEST(TimingDiagramTest, BackgroundShowsWhetherTheScheduleIsValid)
{
    TSchedule s = MakeSchedule(6, 900, 2, 1800);
    EXPECT_EQ(DiagramBackground(ValidateSchedule(s)), clBlack);
    s.ViewSpanSecs = 1200; // still moving
    EXPECT_EQ(DiagramBackground(ValidateSchedule(s)), clBlack);
    s.PS[1].On = 0; // PS2 no longer closes after PS1
    EXPECT_EQ(DiagramBackground(ValidateSchedule(s)), TColor{16});
}

TEST(TimingDiagramTest, CurrentTimeLineOnlyDuringARunAndUnderTheTraces)
{
    const TSchedule s = MakeSchedule(6, 900, 2, 1800);
    const TDiagramLayout l = Layout(StartWidth, StartHeight, s);
    TScanBitmap bitmap;
    Render(bitmap, l, s);
    for (int32_t y = 0; y < l.H; ++y) {
        for (int32_t x = 0; x < l.W; ++x)
            ASSERT_NE(At(bitmap, x, y), clBlue) << "at " << x << "," << y;
    }

    // 10.5 s lies in PS1's closed span (0 to 16 s): its closed level covers the line.
    const float cycleTime = 10.5f;
    Render(bitmap, l, s, true, cycleTime);
    const int32_t x = TimeToX(cycleTime, l.P);
    const int32_t closedRow = l.R - l.A;
    EXPECT_EQ(At(bitmap, x, 0), clBlue);
    EXPECT_EQ(At(bitmap, x, closedRow - 1), clBlue);
    EXPECT_EQ(At(bitmap, x, closedRow), s.PS[0].Color);
    EXPECT_EQ(At(bitmap, x, l.H - 1), clBlue);
}

TEST(TimingDiagramTest, TracesStopAtTheRightEdge)
{
    // 100 pixels over 20 s, one relay: 5 pixels per second.
    const struct {
        const char* Name;
        int32_t On, Off, CycleSecs, Cycles;
        bool ClosedAtEdge;
    } cases[] = {
        {"a rise at the edge ends open", 0, 16, 20, 2, false},
        {"a rise beyond the edge ends open", 0, 16, 30, 2, false},
        {"a fall beyond the edge stays closed", 0, 16, 18, 2, true},
        {"open from the last cycle while the span is wider", 0, 8, 10, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSchedule s = MakeSchedule(1, c.CycleSecs, c.Cycles, 20);
        s.PS[0].On = c.On;
        s.PS[0].Off = c.Off;
        const TDiagramLayout l = Layout(100, 90, s);
        TScanBitmap bitmap;
        Render(bitmap, l, s);
        const int32_t closedRow = l.R - l.A;
        const int32_t openRow = l.R + l.A;
        for (const int32_t x : {l.W - 2, l.W - 1}) {
            EXPECT_EQ(At(bitmap, x, closedRow) == s.PS[0].Color, c.ClosedAtEdge) << "column " << x;
            EXPECT_EQ(At(bitmap, x, openRow) == s.PS[0].Color, !c.ClosedAtEdge) << "column " << x;
            EXPECT_NE(At(bitmap, x, l.R), s.PS[0].Color) << "no edge at column " << x;
        }
    }
}

struct TExactCase {
    const char* Name;
    int32_t W, H, Count, CycleSecs, Cycles, Span;
    std::function<void(TSchedule&)> Edit;
    bool Running = false;
    float CycleTime = 0;
};

// Moves every relay in use by secs, as a drag of PS1 leaves them before they slide back.
std::function<void(TSchedule&)> Shift(int32_t secs)
{
    return [secs](TSchedule& s) {
        for (TPData& p : s.PS) {
            p.On += secs;
            p.Off += secs;
        }
    };
}

TEST(TimingDiagramTest, DrawsTheSamePixelsAsEverySegmentOneByOne)
{
    const auto none = [](TSchedule&) {};
    const TExactCase cases[] = {
        {"start-up view", StartWidth, StartHeight, 6, 900, 2, 1800, none},
        {"during a run", StartWidth, StartHeight, 6, 900, 2, 1800, none, true, 1234.5f},
        {"one relay", StartWidth, StartHeight, 1, 900, 2, 1800, none},
        {"eight relays, span still widening", StartWidth, StartHeight, 8, 900, 2, 2700, none},
        {"span still narrowing", StartWidth, StartHeight, 8, 900, 2, 1000, none, true, 999.0f},
        {"current time beyond the span", StartWidth, StartHeight, 8, 900, 2, 1000, none, true, 1500.0f},
        {"labels on the 10 s lines", StartWidth, StartHeight, 8, 30, 3, 100, none, true, 29.9f},
        {"labels wider than their lines are apart", 200, 150, 2, 500, 2, 1000, none},
        {"twenty thousand cycles", StartWidth, StartHeight, 8, 20, 20000, 400000, none, true, 7.0f},
        {"fifty thousand cycles, full HD", 1920, 1080, 8, 17, 50000, 850000, none},
        {"sliding back to second 0", StartWidth, StartHeight, 6, 900, 2, 1800, Shift(-5)},
        {"sliding back, many cycles", StartWidth, StartHeight, 8, 20, 30000, 600000, Shift(-3)},
        {"edges beyond the right edge", StartWidth, StartHeight, 8, 900, 2, 10, none},
        {"columns beyond 32 bits", StartWidth, StartHeight, 8, 900, 2000000, 1, none},
        {"closed longer than the cycle", StartWidth, StartHeight, 6, 12, 500, 6000,
         [](TSchedule& s) { s.PS[2].Off = 1; }},
        {"no cycle length", StartWidth, StartHeight, 3, 0, 5000, 1800, none},
        {"a negative cycle length", StartWidth, StartHeight, 3, -7, 5000, 1800, Shift(900)},
        {"rows too low for verticals", StartWidth, 20, 8, 20, 3000, 60000, none},
        {"seconds held at the 32-bit limit", StartWidth, StartHeight, 1, 1 << 30, 2, INT32_MAX,
         [](TSchedule& s) { s.PS[0].Off = INT32_MAX; }},
    };
    for (const TExactCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSchedule s = MakeSchedule(c.Count, c.CycleSecs, c.Cycles, c.Span);
        c.Edit(s);
        const TDiagramLayout l = Layout(c.W, c.H, s);
        TScanBitmap fast;
        Render(fast, l, s, c.Running, c.CycleTime);
        TScanBitmap literal;
        TLiteralDiagram(literal, l, s).Draw(c.Running, c.CycleTime);
        ExpectSamePixels(fast, literal, 0, l.W);
    }
}

TEST(TimingDiagramTest, DrawsTheSamePixelsForAHundredMillionCycles)
{
    // Drawing all 10^8 cycles one by one takes too long, so each checked window of columns
    // is compared with the literal drawing of just the cycles that can reach it: with
    // edges inside the cycle, a cycle's segments lie between its own rise and the next
    // rise, and the pen enters a cycle where the previous one left it.
    const struct {
        const char* Name;
        int32_t Span;
    } cases[] = {{"span settled", 2000000000}, {"span still widening", INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSchedule s = MakeSchedule(8, 20, 100000000, c.Span);
        const TDiagramLayout l = Layout(StartWidth, StartHeight, s);
        TScanBitmap fast;
        Render(fast, l, s, true, 11.0f);
        const TColumnTimes times(l.W, l.P);
        for (const int32_t from : {0, l.W / 2, l.W - 2}) {
            SCOPED_TRACE(testing::Message() << "columns from " << from);
            const int32_t last = from + 1;
            const int64_t before = std::max<int64_t>(times.LastSecondAt(std::max(from - 2, -1)), 0);
            TWindow window;
            window.FirstColumn = from;
            window.LastColumn = last;
            window.FirstCycle = std::max<int64_t>(before / s.RepeatCycleSecs - 1, 0);
            window.EndCycle = times.LastSecondAt(last) / s.RepeatCycleSecs + 2;
            TScanBitmap literal;
            TLiteralDiagram(literal, l, s).Draw(true, 11.0f, window);
            ExpectSamePixels(fast, literal, from, last + 1);
        }
    }
}

} // namespace
