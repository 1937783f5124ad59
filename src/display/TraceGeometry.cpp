#include "display/TraceGeometry.h"

#include "platform/SafeInt.h"

#include <algorithm>
#include <limits>

// Column x holds second t exactly when LastSecondAt(x - 1) < t <= LastSecondAt(x), so every
// question "does some segment touch column x" becomes one about which cycles have an edge
// at or before those two seconds. For a given second, those cycles form a run at one end of
// [0, cycles): the edge seconds move one way as the cycle count grows. The scan keeps these
// runs for three edge series, recomputes them only where a column holds an edge, skips the
// columns between edges, and settles a stretch of columns that each hold whole cycles in
// one step. So the cost follows the edges that land in distinct columns, never the number
// of cycles.

namespace {

constexpr int64_t Never = std::numeric_limits<int64_t>::max();

// Cycles Lo to Hi - 1.
struct TCycles {
    int64_t Lo = 0;
    int64_t Hi = 0;
};

bool Any(TCycles c) { return c.Lo < c.Hi; }

TCycles Below(TCycles c, int64_t count) { return {c.Lo, std::min(c.Hi, count)}; }

// c without the cycles of run, which starts at cycle 0 or ends at the last cycle.
TCycles Without(TCycles c, TCycles run)
{
    if (run.Lo == 0)
        return {std::max(c.Lo, run.Hi), c.Hi};
    return {c.Lo, std::min(c.Hi, run.Lo)};
}

// The first cycle that is not in run; run starts at cycle 0 or ends at the last cycle.
int64_t FirstOutside(TCycles run) { return run.Lo > 0 ? 0 : run.Hi; }

// One edge of every displayed cycle: in cycle o it lies at second o × Cycle + Base, held
// within the 32-bit range as EdgeTime holds it.
struct TEdgeSeries {
    int64_t Base = 0;
    int32_t Cycle = 0;
    int64_t Count = 0;

    int64_t Second(int64_t o) const { return ClampTo32(o * Cycle + Base); }
};

// The cycles whose edge lies at or before second t, and the least second at which that
// run changes.
struct TEdgesUpTo {
    TCycles Cycles;
    int64_t ChangesAt = Never;
};

TEdgesUpTo EdgesUpTo(const TEdgeSeries& e, int64_t t)
{
    const int64_t n = e.Count;
    if (n <= 0)
        return {};
    if (t >= std::numeric_limits<int32_t>::max())
        return {{0, n}, Never};
    if (t < std::numeric_limits<int32_t>::min())
        return {{0, 0}, e.Cycle >= 0 ? e.Second(0) : e.Second(n - 1)};
    // From here on the 32-bit hold of the edge seconds cannot move them across t.
    if (e.Cycle > 0) {
        if (e.Base > t)
            return {{0, 0}, e.Second(0)};
        const int64_t hi = std::min(n, (t - e.Base) / e.Cycle + 1);
        return {{0, hi}, hi < n ? e.Second(hi) : Never};
    }
    if (e.Cycle == 0)
        return e.Base <= t ? TEdgesUpTo{{0, n}, Never} : TEdgesUpTo{{0, 0}, e.Second(0)};
    const int64_t behind = e.Base - t;
    const int64_t magnitude = -int64_t{e.Cycle};
    const int64_t lo = behind <= 0 ? 0 : std::min(n, (behind + magnitude - 1) / magnitude);
    return {{lo, n}, lo > 0 ? e.Second(lo - 1) : Never};
}

// The run of one edge series at the current column and at the one before.
class TEdgeScan {
public:
    TEdgeScan(const TEdgeSeries& series, int64_t firstSecond) : FSeries(series), FNow(EdgesUpTo(series, firstSecond)) {}

    // On to the next column.
    void MoveTo(int64_t second)
    {
        FBefore = FNow.Cycles;
        if (second >= FNow.ChangesAt)
            FNow = EdgesUpTo(FSeries, second);
    }
    // On to a later column, skipping those between.
    void JumpTo(int64_t second) { FNow = EdgesUpTo(FSeries, second); }
    TCycles Now() const { return FNow.Cycles; }
    TCycles Before() const { return FBefore; }
    bool Changed() const { return FBefore.Lo != FNow.Cycles.Lo || FBefore.Hi != FNow.Cycles.Hi; }
    int64_t ChangesAt() const { return FNow.ChangesAt; }

private:
    TEdgeSeries FSeries;
    TEdgesUpTo FNow;
    TCycles FBefore;
};

// Adds columns first to last.
void Extend(std::vector<TColumnRun>& runs, int32_t first, int32_t last)
{
    if (!runs.empty() && runs.back().Last == first - 1)
        runs.back().Last = last;
    else
        runs.push_back({first, last});
}

} // namespace

int32_t EdgeTime(int64_t cycle, int32_t cycleSecs, int32_t secs)
{
    if (cycleSecs == 0)
        return secs;
    // From 2^32 cycles on, the product alone lies further beyond the 32-bit range than secs
    // can bring back; below that it cannot overflow 64 bits.
    constexpr int64_t limit = int64_t{1} << 32;
    if (cycle >= limit || cycle <= -limit)
        return (cycle > 0) == (cycleSecs > 0) ? std::numeric_limits<int32_t>::max()
                                              : std::numeric_limits<int32_t>::min();
    return ClampTo32(cycle * cycleSecs + secs);
}

TTraceCover TraceCover(const TColumnTimes& times, int32_t amplitude, const TTraceEdges& edges)
{
    TTraceCover cover;
    const int32_t w = times.Width();
    if (w <= 0)
        return cover;
    const int64_t n = std::max(edges.Cycles, int32_t{0});
    const TEdgeSeries rises{edges.On, edges.CycleSecs, n};
    const TEdgeSeries falls{edges.Off, edges.CycleSecs, n};
    // Cycle o of this series holds the rise of cycle o + 1, which ends the open span after o.
    const TEdgeSeries nextRises{int64_t{edges.On} + edges.CycleSecs, edges.CycleSecs, n};

    // Where the drawing stops: at the first edge in drawing order at or beyond the right
    // edge. How many rises and falls get their vertical, how many closed spans and how many
    // open spans between cycles are drawn, and whether a last line runs on to the edge.
    const int64_t edgeSecond = times.LastSecondAt(w - 1);
    const int64_t riseOut = FirstOutside(EdgesUpTo(rises, edgeSecond).Cycles);
    const int64_t fallOut = FirstOutside(EdgesUpTo(falls, edgeSecond).Cycles);
    int64_t risesDrawn = n;
    int64_t fallsDrawn = n;
    int64_t closedDrawn = n;
    int64_t openBetweenDrawn = std::max(n - 1, int64_t{0});
    bool toEdge = true;
    if (std::min(riseOut, fallOut) < n) {
        toEdge = false;
        if (riseOut <= fallOut) {
            risesDrawn = fallsDrawn = closedDrawn = openBetweenDrawn = riseOut;
        } else {
            risesDrawn = closedDrawn = fallOut + 1;
            fallsDrawn = openBetweenDrawn = fallOut;
        }
    }
    // The first line, from column 0 to the first rise, and the last, from the last fall on
    // to the edge; a line drawn leftwards covers its start column and not its end.
    const int64_t firstRise = n > 0 ? rises.Second(0) : Never;
    const int64_t lastFall = n > 0 ? falls.Second(n - 1) : std::numeric_limits<int64_t>::min();
    const bool firstRiseLeftOfZero = firstRise <= times.LastSecondAt(-1);

    // Which way each segment runs decides whether a column is tested at its own second or
    // at the one before: a line covers its start column and not its end column.
    const bool closedRightwards = edges.Off >= edges.On;
    const bool openRightwards = int64_t{edges.CycleSecs} - (int64_t{edges.Off} - edges.On) >= 0;
    const bool hasVerticals = amplitude > 0;

    // Columns that hold a drawn rise and a drawn fall are covered from the closed to the
    // open level. When every column is at least a cycle wide, each column from the first
    // rise and fall on to the last drawn ones holds both, and that whole stretch is
    // settled at once: with thousands of cycles per column it is nearly the whole width.
    int32_t solidFrom = w;
    int32_t solidEnd = w;
    if (hasVerticals && edges.CycleSecs > 0 && risesDrawn > 0 && fallsDrawn > 0
        && times.NarrowestColumn() >= edges.CycleSecs) {
        solidFrom = times.FirstColumnReaching(std::max(rises.Second(0), falls.Second(0)));
        const int64_t pastLast = std::min(rises.Second(risesDrawn), falls.Second(fallsDrawn));
        solidEnd = std::max(solidFrom, times.FirstColumnReaching(pastLast));
    }

    const int64_t startSecond = times.LastSecondAt(-1);
    TEdgeScan r(rises, startSecond);
    TEdgeScan f(falls, startSecond);
    TEdgeScan rn(nextRises, startSecond);
    for (int32_t x = 0; x < w; ++x) {
        if (x == solidFrom && solidFrom < solidEnd) {
            x = solidEnd - 1;
            Extend(cover.Closed, solidFrom, x);
            Extend(cover.Between, solidFrom, x);
            Extend(cover.Open, solidFrom, x);
            const int64_t second = times.LastSecondAt(x);
            r.JumpTo(second);
            f.JumpTo(second);
            rn.JumpTo(second);
            continue;
        }
        const int64_t second = times.LastSecondAt(x);
        r.MoveTo(second);
        f.MoveTo(second);
        rn.MoveTo(second);
        const bool rise = hasVerticals && Any(Below(Without(r.Now(), r.Before()), risesDrawn));
        const bool fall = hasVerticals && Any(Below(Without(f.Now(), f.Before()), fallsDrawn));
        const bool closed = closedRightwards ? Any(Below(Without(r.Now(), f.Now()), closedDrawn))
                                             : Any(Below(Without(f.Before(), r.Before()), closedDrawn));
        bool open = openRightwards ? Any(Below(Without(f.Now(), rn.Now()), openBetweenDrawn))
                                   : Any(Below(Without(rn.Before(), f.Before()), openBetweenDrawn));
        open = open || firstRise > second || (x == 0 && firstRiseLeftOfZero);
        open = open || (toEdge && lastFall <= second);

        // Where no edge passed, the columns up to the next edge look the same as this one
        // (the first rise and the last fall are edges too). Column 0 alone may also show
        // the first line drawn leftwards.
        int32_t last = x;
        if (x > 0 && !r.Changed() && !f.Changed() && !rn.Changed())
            last = times.FirstColumnReaching(std::min({r.ChangesAt(), f.ChangesAt(), rn.ChangesAt()})) - 1;
        if (closed || fall)
            Extend(cover.Closed, x, last);
        if (rise || fall)
            Extend(cover.Between, x, last);
        if (open || rise)
            Extend(cover.Open, x, last);
        x = last;
    }
    return cover;
}
