#pragma once

#include "display/DiagramLayout.h"

#include <cstdint>
#include <vector>

// A relay's trace as pixels, worked out column by column instead of segment by segment,
// so that its cost follows the diagram's width and not the number of cycles shown.
//
// The trace it stands for is drawn with pen lines that leave out their end point: from
// (0, open) through every displayed cycle o, a line to (rise, open), up to (rise,
// closed), on to (fall, closed), down to (fall, open), where rise and fall are the
// columns of EdgeTime(o, cycle, On) and EdgeTime(o, cycle, Off); the first edge at or
// beyond the right edge stops it, and otherwise a last line runs on to (W, open).

// The second of an edge in cycle o: o × cycleSecs + secs, held within the 32-bit range.
int32_t EdgeTime(int64_t cycle, int32_t cycleSecs, int32_t secs);

struct TColumnRun {
    int32_t First = 0; // columns First to Last, both included
    int32_t Last = 0;
};

// The pixels a trace covers in columns 0 to W - 1, as runs of columns per row, ascending.
// The rows are the closed level y - A, the open level y + A and each row strictly
// between; with A = 0 both levels are the baseline and there is no row between.
struct TTraceCover {
    std::vector<TColumnRun> Closed;
    std::vector<TColumnRun> Between;
    std::vector<TColumnRun> Open;
};

struct TTraceEdges {
    int32_t On = 0;
    int32_t Off = 0;
    int32_t CycleSecs = 0;
    int32_t Cycles = 0; // displayed cycles; none below 1
};

// Exactly the pixels of the line drawing above, for any edges, cycle length (also 0 or
// negative) and count, with W = times.Width() and A = amplitude.
TTraceCover TraceCover(const TColumnTimes& times, int32_t amplitude, const TTraceEdges& edges);
