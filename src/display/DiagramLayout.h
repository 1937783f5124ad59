#pragma once

#include "schedule/DiagramScale.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the diagram's parts lie, computed afresh for every paint and mouse event.
struct TDiagramLayout {
    int32_t W = 0; // client width, pixels
    int32_t H = 0; // diagram height: the top of the progress bar
    float P = 0;   // pixels per second
    int32_t R = 0; // row height
    int32_t A = 0; // amplitude of a trace around its baseline

    bool operator==(const TDiagramLayout&) const = default;
};

// viewSpanSecs below 1 is taken as 1, so P stays finite.
TDiagramLayout DiagramLayout(int32_t clientWidth, int32_t progressTop, int32_t viewSpanSecs, int32_t psCount);


// TimeToX inverted over whole seconds, for the drawing that works column by column: for
// each pixel column x from -1 to width - 1, the latest 32-bit second t with
// TimeToX(t, p) <= x. Since TimeToX is monotone, second t lies in column x exactly when
// LastSecondAt(x - 1) < t <= LastSecondAt(x).
class TColumnTimes {
public:
    TColumnTimes(int32_t width, float p);
    int32_t Width() const { return FWidth; }
    // INT32_MIN - 1 when no second lies at or left of x.
    int64_t LastSecondAt(int32_t x) const { return FLast[static_cast<size_t>(x) + 1]; }
    // The first column from 0 whose last second is at least second; Width() when none is.
    int32_t FirstColumnReaching(int64_t second) const;
    // The fewest seconds any column from 0 to Width() - 1 adds to the one before it.
    int64_t NarrowestColumn() const { return FNarrowest; }

private:
    int32_t FWidth;
    std::vector<int64_t> FLast;
    int64_t FNarrowest = 0;
};
