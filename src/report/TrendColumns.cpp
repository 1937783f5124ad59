/*
 * Bins each reading by its second into a column, adding columns up to the latest reading. A
 * reading past the last allowed column makes Halve merge neighbour pairs and double the span
 * first, and Merge folds min, max, sum and count, so no total is lost.
 */
#include "report/TrendColumns.h"

#include <algorithm>
#include <cmath>

namespace {

void Merge(TTrendColumn& into, const TTrendColumn& from)
{
    if (from.Count == 0)
        return;
    if (into.Count == 0) {
        into = from;
        return;
    }
    into.Min = std::min(into.Min, from.Min);
    into.Max = std::max(into.Max, from.Max);
    into.Sum += from.Sum;
    into.Count += from.Count;
}

} // namespace

void TTrendColumns::Add(double runSecs, double volts)
{
    if (!std::isfinite(runSecs) || !std::isfinite(volts) || runSecs < 0)
        return; // a reading that is not a number was never judged good or bad on a scale
    // At 0.125 s a reading at 40 s would land at 320, so one halving to 0.25 s puts it at 160.
    while (runSecs / FColumnSecs >= ColumnCount)
        Halve();
    const auto index = static_cast<size_t>(runSecs / FColumnSecs);
    if (FColumns.size() <= index)
        FColumns.resize(index + 1);
    Merge(FColumns[index], TTrendColumn{volts, volts, volts, 1});
}

void TTrendColumns::Halve()
{
    std::vector<TTrendColumn> merged((FColumns.size() + 1) / 2);
    for (size_t i = 0; i < FColumns.size(); ++i)
        Merge(merged[i / 2], FColumns[i]);
    FColumns = std::move(merged);
    FColumnSecs *= 2;
}
