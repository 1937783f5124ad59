#include "display/TimeGrid.h"

#include <algorithm>

namespace {

struct TRung {
    int32_t Step;
    TColor Color;
};

// Each level has its own shade of green, brighter the coarser it is.
constexpr TRung Ladder[] = {{1, 0x4000}, {10, 0x6000}, {60, 0x8800}, {600, 0xC000}};
constexpr int32_t HourStep = 3600;
constexpr int32_t TenHourStep = 36000;

} // namespace

int32_t FinestGridStep(int32_t viewSpanSecs)
{
    // The least whole number of hundreds of seconds that holds the span.
    const int64_t c = viewSpanSecs <= 0 ? 0 : (int64_t{viewSpanSecs} + 99) / 100;
    for (const TRung& rung : Ladder) {
        if (c <= rung.Step)
            return rung.Step;
    }
    return c <= HourStep ? HourStep : TenHourStep;
}

std::vector<TGridLevel> GridLevels(int32_t viewSpanSecs)
{
    const int32_t finest = FinestGridStep(viewSpanSecs);
    std::vector<TGridLevel> levels;
    for (const TRung& rung : Ladder) {
        if (rung.Step >= finest)
            levels.push_back({rung.Step, rung.Color, levels.size() == 1});
    }
    levels.push_back({std::max(finest, HourStep), clLime, levels.size() == 1});
    return levels;
}

std::vector<int32_t> GridLineColumns(int32_t step, int32_t viewSpanSecs, const TColumnTimes& times)
{
    std::vector<int32_t> columns;
    if (step <= 0)
        return columns;
    const int64_t lastLine = int64_t{viewSpanSecs} - 1; // no line at the span itself
    // The next multiple of step not yet drawn; the first line is at step, never at 0.
    int64_t next = step;
    for (int32_t x = 0; x < times.Width(); ++x) {
        const int64_t upTo = std::min(times.LastSecondAt(x), lastLine);
        if (next > upTo)
            continue;
        columns.push_back(x);
        next = (upTo / step + 1) * step; // upTo >= next > 0 here
    }
    return columns;
}
