#pragma once

#include "display/DiagramLayout.h"
#include "platform/TColor.h"

#include <cstdint>
#include <vector>

// The diagram's time grid: the ladder of second, minute and hour lines, worked out from
// the span alone, apart from any painting.

struct TGridLevel {
    int32_t Step = 0; // seconds between lines
    TColor Color = clBlack;
    bool Labelled = false;
};

// The finest step for a span: 1 up to 100 s, 10 up to 1000 s, 60 up to 6000 s, 600 up
// to 60000 s, 3600 up to 360000 s, 36000 beyond. Spans below 1 give 1.
int32_t FinestGridStep(int32_t viewSpanSecs);

// The levels in drawing order, finest first, ending with the lime level (3600 s, or
// 36000 s when that is the finest step). Only the second level carries labels, so a
// grid of a single level has none.
std::vector<TGridLevel> GridLevels(int32_t viewSpanSecs);

// The columns in [0, Width) that lines of a level touch: those of the multiples t of
// step with 0 < t < viewSpanSecs, ascending, each column once however many multiples
// fall into it. Costs one pass over the columns, not one step per line.
std::vector<int32_t> GridLineColumns(int32_t step, int32_t viewSpanSecs, const TColumnTimes& times);
