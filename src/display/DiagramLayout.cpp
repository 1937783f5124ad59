#include "display/DiagramLayout.h"

#include "platform/SafeInt.h"

#include <algorithm>
#include <cmath>
#include <limits>

TDiagramLayout DiagramLayout(int32_t clientWidth, int32_t progressTop, int32_t viewSpanSecs, int32_t psCount)
{
    TDiagramLayout l;
    l.W = clientWidth;
    l.H = progressTop;
    l.P = static_cast<float>(static_cast<double>(clientWidth) / std::max(viewSpanSecs, 1));
    l.R = l.H / std::max(SatAdd32(psCount, 1), 1);
    l.A = l.R / 3;
    return l;
}

namespace {

constexpr int64_t FirstSecond = INT32_MIN;
constexpr int64_t LastSecond = INT32_MAX;

// The latest second in [FirstSecond, LastSecond] whose column is at most x, searched from
// a guess: gallop away from it until the answer is bracketed, then bisect. The guess from
// the division is almost always within a second, so this costs a few evaluations.
int64_t LastSecondAtOrLeftOf(int32_t x, float p)
{
    const auto column = [p](int64_t t) { return TimeToX(static_cast<double>(t), p); };
    if (column(FirstSecond) > x)
        return FirstSecond - 1;
    if (column(LastSecond) <= x)
        return LastSecond;
    const double estimate = std::floor((x + 0.5) / static_cast<double>(p));
    int64_t guess = FirstSecond;
    if (estimate >= static_cast<double>(FirstSecond) && estimate <= static_cast<double>(LastSecond))
        guess = static_cast<int64_t>(estimate);
    else if (estimate > static_cast<double>(LastSecond))
        guess = LastSecond;
    // Invariant once bracketed: column(low) <= x < column(high).
    int64_t low;
    int64_t high;
    int64_t step = 1;
    if (column(guess) <= x) {
        low = guess;
        high = std::min(guess + step, LastSecond);
        while (column(high) <= x) {
            low = high;
            step *= 2;
            high = std::min(high + step, LastSecond);
        }
    } else {
        high = guess;
        low = std::max(guess - step, FirstSecond);
        while (column(low) > x) {
            high = low;
            step *= 2;
            low = std::max(low - step, FirstSecond);
        }
    }
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        (column(middle) <= x ? low : high) = middle;
    }
    return low;
}

} // namespace

TColumnTimes::TColumnTimes(int32_t width, float p) : FWidth(std::max(width, 0))
{
    FLast.resize(static_cast<size_t>(FWidth) + 1);
    for (int32_t x = -1; x < FWidth; ++x)
        FLast[static_cast<size_t>(x) + 1] = LastSecondAtOrLeftOf(x, p);
    FNarrowest = std::numeric_limits<int64_t>::max();
    for (size_t i = 1; i < FLast.size(); ++i)
        FNarrowest = std::min(FNarrowest, FLast[i] - FLast[i - 1]);
}

int32_t TColumnTimes::FirstColumnReaching(int64_t second) const
{
    return static_cast<int32_t>(std::lower_bound(FLast.begin() + 1, FLast.end(), second) - (FLast.begin() + 1));
}
