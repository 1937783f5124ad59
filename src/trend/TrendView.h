#pragma once

#include <cstdint>

// Which stretch of run time the trend window shows, and how it follows the present.
// Plain rules, apart from the window: the window keeps a view and asks these for the next.

enum class TTrendMode : uint8_t {
    LastMinute,   // the latest 60 s
    CurrentCycle, // the cycle in progress, from its second 0 to its end
    WholeRun,     // from Start to a little past the present
    Free,         // zoomed or panned by the operator
};

// Where the run stands.
struct TTrendNow {
    double LatestSecs = 0;     // the newest scan's run time
    double CycleStartSecs = 0; // run time of the current cycle's second 0
    double CycleSecs = 60;     // the cycle's length
};

struct TTrendView {
    TTrendMode Mode = TTrendMode::CurrentCycle;
    double From = 0;
    double To = 60;
    bool Follows = true; // a free view whose right edge was at the present when it was set
};

constexpr double TrendMinSpanSecs = 0.5;
constexpr double TrendLastMinuteSecs = 60;

// One of the named views at the present; Free gives the last minute.
TTrendView NamedView(TTrendMode mode, const TTrendNow& now);

// The view at the present: named views are worked out again, a free view that follows is
// moved along so that its right edge stays at the present, any other stays put. The right
// edge of a view that follows is snapped up to a whole column of `columns` (at least 1),
// so that the view moves one column at a time: a new column, not every scan, redraws.
TTrendView ViewAtPresent(const TTrendView& view, const TTrendNow& now, int32_t columns);

// Zooms about `anchorSecs` by `factor` (below 1 zooms in); the span stays between
// TrendMinSpanSecs and the whole run. The view becomes free, and follows when its right
// edge reaches the present.
TTrendView ZoomView(const TTrendView& view, double anchorSecs, double factor, const TTrendNow& now);

// Moves the view by `deltaSecs` (positive: later), never before Start nor past the present.
TTrendView PanView(const TTrendView& view, double deltaSecs, const TTrendNow& now);
