/*
 * Works out which stretch of run time the trend shows next, from the current view and where the
 * run stands; each function is pure and returns a new TTrendView. NamedView builds the three named
 * views, and ViewAtPresent moves a view along as scans arrive. ZoomView and PanView turn wheel and
 * drag input into a Free view whose Follows flag records whether its right edge reached the newest
 * scan, which ViewAtPresent then uses to keep it at the present.
 */
#include "trend/TrendView.h"

#include "display/TimeGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// The whole run ends a grid step past the present, so the view grows now and then
// rather than on every scan.
double WholeRunEnd(double latestSecs)
{
    // Negative times count as 0, and the cap at 2e9 keeps the cast to int32_t in range.
    const double latest = std::max(latestSecs, 0.0);
    const double step = FinestGridStep(static_cast<int32_t>(std::min(latest, 2e9)));
    // With a step of 60 and latest 125: (floor(125 / 60) + 1) * 60 = 180. The end is never below
    // the last minute's 60 s.
    return std::max(TrendLastMinuteSecs, (std::floor(latest / step) + 1) * step);
}

double SnapUp(double secs, double column)
{
    // Rounds up to a whole multiple of column: 10.1 with 0.25 gives 10.25, while 10.25 stays. A
    // column of 0 or less leaves secs as it is.
    return column > 0 ? std::ceil(secs / column) * column : secs;
}

} // namespace

TTrendView NamedView(TTrendMode mode, const TTrendNow& now)
{
    switch (mode) {
    case TTrendMode::CurrentCycle: {
        // A cycle shorter than TrendMinSpanSecs still gets the minimum span.
        const double span = std::max(now.CycleSecs, TrendMinSpanSecs);
        return {mode, now.CycleStartSecs, now.CycleStartSecs + span, true};
    }
    case TTrendMode::WholeRun:
        return {mode, 0, WholeRunEnd(now.LatestSecs), true};
    case TTrendMode::LastMinute:
    case TTrendMode::Free:
        break;
    }
    // LastMinute, and Free as asked for, end at the newest scan; before 60 s of run they show [0,
    // 60].
    const double to = std::max(now.LatestSecs, TrendLastMinuteSecs);
    return {TTrendMode::LastMinute, to - TrendLastMinuteSecs, to, true};
}

TTrendView ViewAtPresent(const TTrendView& view, const TTrendNow& now, int32_t columns)
{
    // Seconds per pixel column: a 60 s view over 600 columns gives 0.1 s.
    const double column = (view.To - view.From) / std::max(columns, 1);
    switch (view.Mode) {
    case TTrendMode::LastMinute: {
        const double to = std::max(SnapUp(now.LatestSecs, column), TrendLastMinuteSecs);
        return {view.Mode, to - TrendLastMinuteSecs, to, true};
    }
    case TTrendMode::CurrentCycle:
    case TTrendMode::WholeRun:
        return NamedView(view.Mode, now);
    case TTrendMode::Free:
        break;
    }
    // A free view that doesn't follow, or whose right edge is already at or past the present, is
    // returned unchanged.
    if (!view.Follows || now.LatestSecs <= view.To)
        return view;
    // Shifts both edges by the same amount, so the span is kept.
    const double shift = SnapUp(now.LatestSecs, column) - view.To;
    return {view.Mode, view.From + shift, view.To + shift, true};
}

TTrendView ZoomView(const TTrendView& view, double anchorSecs, double factor, const TTrendNow& now)
{
    const double span = view.To - view.From;
    const double longest = std::max(WholeRunEnd(now.LatestSecs), span);
    // The new span never exceeds the whole run's end, nor the current span if that is already
    // longer.
    const double newSpan = std::clamp(span * factor, TrendMinSpanSecs, longest);
    const double anchor = std::clamp(anchorSecs, view.From, view.To);
    // Keeps the anchor at the same share of the width: [0, 100] anchored at 25 and zoomed by 0.5
    // has share 0.25 and span 50, so from = 25 - 12.5 = 12.5, giving [12.5, 62.5]. A zero span
    // puts the anchor at the right edge.
    const double share = span > 0 ? (anchor - view.From) / span : 1;
    double from = anchor - share * newSpan;
    // Zooming out near Start or the present keeps that edge where it is.
    from = std::clamp(from, 0.0, std::max(0.0, longest - newSpan));
    TTrendView zoomed{TTrendMode::Free, from, from + newSpan, false};
    zoomed.Follows = zoomed.To >= now.LatestSecs;
    return zoomed;
}

TTrendView PanView(const TTrendView& view, double deltaSecs, const TTrendNow& now)
{
    const double span = view.To - view.From;
    // The latest start that keeps the right edge at the present, or at the current To when that
    // lies further on, so a view already past the present is not pulled back.
    const double lastFrom = std::max(0.0, std::max(now.LatestSecs, view.To) - span);
    // The upper bound is at least view.From, so the clamp's bounds stay in order and a pan never
    // jumps a view forward.
    const double from = std::clamp(view.From + deltaSecs, 0.0, std::max(lastFrom, view.From));
    TTrendView panned{TTrendMode::Free, from, from + span, false};
    panned.Follows = panned.To >= now.LatestSecs;
    return panned;
}
