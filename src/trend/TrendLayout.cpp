/*
 * Works out the trend window's geometry and converts between seconds, volts and pixels.
 * TrendLayout splits the canvas into a plot beside the axes, with one equal strip per relay.
 * TimeToColumn and ColumnToTime convert run seconds to plot columns and back, and VoltScale with
 * VoltToRow places volts inside a strip. TrendGridLines picks the time grid and its labels, and
 * FaultAt hit-tests fault marks using the same column mapping and strips. Logical sizes are
 * multiplied by the ratio.
 */
#include "trend/TrendLayout.h"

#include "display/TimeGrid.h"
#include "schedule/TheseUtils.h"

#include <algorithm>
#include <cmath>

TTrendLayout TrendLayout(QSize canvas, int32_t relays, double ratio)
{
    TTrendLayout l;
    l.Canvas = canvas;
    l.Ratio = ratio;
    const auto scaled = [ratio](int logical) { return static_cast<int>(std::lround(logical * ratio)); };
    const int axis = scaled(TrendVoltAxisWidth);
    const int top = scaled(TrendTopMargin);
    const int gap = scaled(TrendStripGap);
    const int width = std::max(1, canvas.width() - axis - scaled(TrendRightMargin));
    const int height = std::max(1, canvas.height() - top - scaled(TrendTimeAxisHeight));
    l.Plot = QRect(axis, top, width, height);
    l.TimeLabelTop = l.Plot.bottom() + scaled(3);
    const int n = std::max(relays, 0);
    if (n == 0)
        return l;
    // Height 400, 6 relays and gap 10 give (400 - 50) / 6 = 58 rows per strip. The remainder is
    // left below the last strip.
    const int stripHeight = std::max(1, (height - (n - 1) * gap) / n);
    for (int k = 0; k < n; ++k)
        l.Strips.emplace_back(l.Plot.left(), l.Plot.top() + k * (stripHeight + gap), width, stripHeight);
    return l;
}

int32_t TimeToColumn(double secs, double from, double to, int32_t width)
{
    // Seconds 30 on 0..120 at width 400 give floor(0.25 × 400) = 100. The clamp keeps times far
    // outside the span within the int range.
    const double x = std::floor((secs - from) / (to - from) * width);
    return static_cast<int32_t>(std::clamp(x, -1e6, 1e6));
}

double ColumnToTime(double column, double from, double to, int32_t width)
{
    // This is the inverse of TimeToColumn without the floor. A width of at least 1 keeps the
    // divisor from being zero.
    return from + (to - from) * column / std::max(width, 1);
}

TVoltScale VoltScale(double target, double tolerance)
{
    const double tol = std::isfinite(tolerance) ? std::fabs(tolerance) : 0;
    // Each side spans four tolerances, never less than 0.025 V. Target 5 with tolerance 0.1 gives
    // 4.6 to 5.4, and a tolerance that is not finite counts as 0.
    const double half = std::max(4 * tol, 0.025);
    return {target - half, target + half};
}

int VoltToRow(double volts, const TVoltScale& scale, const QRect& strip)
{
    // Low maps to the bottom row and High to the top row. For example, 5.2 on 4.6..5.4 gives a
    // share of 0.75, and volts outside the scale are clamped to the strip.
    const double share = (volts - scale.Low) / (scale.High - scale.Low);
    const double row = strip.bottom() - share * (strip.height() - 1);
    return static_cast<int>(std::lround(std::clamp(row, static_cast<double>(strip.top()),
                                                   static_cast<double>(strip.bottom()))));
}

std::vector<TTrendGridLine> TrendGridLines(double from, double to, int32_t width, double ratio)
{
    // The spacing rules are the eye's: in logical pixels, whatever the density.
    const double logicalWidth = width / ratio;
    std::vector<TTrendGridLine> lines;
    const double span = to - from;
    if (!(span > 0) || width <= 0)
        return lines;
    std::vector<TGridLevel> levels = GridLevels(static_cast<int32_t>(std::min(std::ceil(span), 2e9)));
    // A level is dropped when its lines would be under 4 logical pixels apart. With a span of 3600
    // s over 800 px, a step of 10 s gives 2.2 px.
    std::erase_if(levels, [&](const TGridLevel& level) { return level.Step / span * logicalWidth < 4; });
    if (levels.empty()) {
        // Longer than the ladder reaches: lime lines at ten times its top step, as often as fits.
        double step = 36000;
        while (step / span * logicalWidth < 4)
            step *= 10;
        levels.push_back({static_cast<int32_t>(std::min(step, 2e9)), clLime, true});
    }
    // The labels go on the finest level whose lines lie far enough apart for them, else
    // on every so many lines of the coarsest.
    constexpr double LabelsApart = 60;
    for (TGridLevel& level : levels)
        level.Labelled = false;
    const auto roomy = std::find_if(levels.begin(), levels.end(),
                                    [&](const TGridLevel& level) { return level.Step / span * logicalWidth >= LabelsApart; });
    (roomy != levels.end() ? *roomy : levels.back()).Labelled = true;
    for (const TGridLevel& level : levels) {
        const double step = level.Step;
        const double pixelsApart = step / span * logicalWidth;
        const int64_t labelEvery = level.Labelled ? static_cast<int64_t>(std::ceil(LabelsApart / pixelsApart)) : 0;
        // Lines start at the first multiple of the step after from and stop before to, so neither
        // edge gets a line.
        for (int64_t k = static_cast<int64_t>(std::floor(from / step)) + 1; k * step < to; ++k) {
            TTrendGridLine line{TimeToColumn(k * step, from, to, width), level.Color, {}};
            if (labelEvery > 0 && k % labelEvery == 0)
                line.Label = SecsToText(static_cast<int32_t>(std::min(k * step, 2e9)), 2);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::optional<THistoryMark> FaultAt(QPoint at, const TTrendLayout& layout, const std::vector<THistoryMark>& marks,
                                    double from, double to)
{
    for (const THistoryMark& mark : marks) {
        if (mark.Kind != THistoryMarkKind::Fault)
            continue;
        const int x = layout.Plot.left() + TimeToColumn(mark.RunSecs, from, to, layout.Plot.width());
        // A mark is hit within 3 pixels of its column, and only inside the strip of one of its
        // relays. The first such mark in list order is returned.
        if (std::abs(at.x() - x) > 3)
            continue;
        for (int32_t relay : mark.Relays)
            if (relay >= 0 && relay < static_cast<int32_t>(layout.Strips.size()) &&
                layout.Strips[static_cast<size_t>(relay)].contains(at))
                return mark;
    }
    return std::nullopt;
}
