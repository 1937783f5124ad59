/*
 * Paints a whole trend picture into a canvas sized by a TTrendLayout. DrawTrend clears to the
 * background, queries the history once per strip at one column per plot pixel and works out each
 * strip's volt scale. It then paints in layers, each over the one before: the open spans, the grid
 * lines across every strip, then per strip the tolerance band, target line, min-max band and mean
 * line, pause shading, fault marks and labels, and last the time labels under the plot. Every
 * coordinate is a canvas pixel; Scaled turns logical margins into them by the layout's ratio.
 */
#include "trend/TrendPainter.h"

#include "display/Colors.h"
#include "schedule/TheseUtils.h"

#include <QLine>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Scans further apart than this are not joined by the mean line: a gap in the readings
// (the relay opened, a pause, every relay's recovery) stays a gap.
constexpr double JoinGapSecs = 0.1;

// Dimmed in eight steps of the share of a column's scans that found the relay open, painted
// opaque on the bare background, neighbours of one step in one rectangle: a long run whose
// relays switch within every column costs one rectangle, not one per column.
void DrawOpenSpans(QPainter& p, const QRect& strip, const std::vector<THistoryColumn>& columns)
{
    // The share OpenScans / (OpenScans + Count) in eighths, rounded: 3 open and 5 read give 8 * 3
    // / 8 = 3. A column with no open scan is always 0, and one with 1 open among 20 read rounds to
    // 0 too (8 / 21 ≈ 0.38), so it is not dimmed.
    const auto step = [](const THistoryColumn& c) {
        return c.OpenScans == 0 ? 0
                                : static_cast<int>(std::lround(8.0 * c.OpenScans / (static_cast<double>(c.OpenScans) + c.Count)));
    };
    // Each history column is one pixel at strip.left() + c; c jumps to the end of its run of equal
    // steps, so each column's step is tested against its run at most once.
    for (size_t c = 0; c < columns.size();) {
        const int share = step(columns[c]);
        size_t end = c + 1;
        while (end < columns.size() && step(columns[end]) == share)
            ++end;
        // Step 0 paints nothing, leaving the background from DrawTrend's clear.
        if (share > 0)
            p.fillRect(QRect(strip.left() + static_cast<int>(c), strip.top(), static_cast<int>(end - c), strip.height()),
                       TrendOpenDimmed(share / 8.0));
        c = end;
    }
}

// Collects every column's vertical Max-to-Min line and the mean points before drawing, so the
// whole band takes one drawLines call under the mean lines. Columns without readings add neither;
// only a time gap between scans splits the mean line.
void DrawReadings(QPainter& p, const QRect& strip, const std::vector<THistoryColumn>& columns,
                  const TVoltScale& scale, const QColor& trace)
{
    std::vector<QLine> band;
    band.reserve(columns.size());
    // Starts with one empty polygon so that back() is valid before the first reading.
    std::vector<QPolygon> means(1);
    double lastTo = -1;
    for (size_t c = 0; c < columns.size(); ++c) {
        const THistoryColumn& column = columns[c];
        if (column.Count == 0)
            continue;
        const int x = strip.left() + static_cast<int>(c);
        band.emplace_back(x, VoltToRow(column.Max, scale, strip), x, VoltToRow(column.Min, scale, strip));
        // A new polygon starts only after a point has been added, so the only polygon that can
        // stay empty is the first, when no column has readings.
        if (!means.back().isEmpty() && column.From - lastTo > JoinGapSecs)
            means.emplace_back();
        means.back().append(QPoint(x, VoltToRow(column.Mean, scale, strip)));
        lastTo = column.To;
    }
    // The band goes down first so the mean line, drawn in the full trace colour, lies on top of
    // it.
    p.setPen(TrendBandColor(trace));
    p.drawLines(band.data(), static_cast<int>(band.size()));
    p.setPen(trace);
    for (const QPolygon& mean : means) {
        // A lone reading between two gaps is drawn as a point, since a polyline needs two points;
        // an empty polygon draws nothing.
        if (mean.size() == 1)
            p.drawPoint(mean[0]);
        else if (mean.size() > 1)
            p.drawPolyline(mean);
    }
}

// Logical pixels as pixels of the canvas.
int Scaled(const TTrendLayout& layout, int logical) { return static_cast<int>(std::lround(logical * layout.Ratio)); }

// Writes the relay's name, target and tolerance in the trace colour inside the strip's top left,
// and the scale's High and Low right-aligned 4 logical pixels left of the strip, in the volt axis.
void DrawStripLabels(QPainter& p, const TTrendLayout& layout, const QRect& strip, const TPData& relay,
                     const TVoltScale& scale, const QColor& trace)
{
    const QFontMetrics metrics = p.fontMetrics();
    p.setPen(trace);
    const QString name = QString::fromStdString(relay.Name + "  " + FixedToText(relay.TarV, 2) + " V \u00B1 " +
                                                FixedToText(relay.TolV, 2));
    p.drawText(strip.left() + Scaled(layout, 4), strip.top() + metrics.ascent() + Scaled(layout, 1), name);
    p.setPen(TrendLabelText);
    const int right = strip.left() - Scaled(layout, 4);
    const auto volts = [&](double v, int baseline) {
        const QString text = QString::fromStdString(FixedToText(v, 2));
        p.drawText(right - metrics.horizontalAdvance(text), baseline, text);
    };
    // The two scale labels are drawn only when the strip is at least two text lines tall, so that
    // they cannot overlap.
    if (strip.height() >= 2 * metrics.height()) {
        volts(scale.High, strip.top() + metrics.ascent());
        volts(scale.Low, strip.bottom());
    }
}

} // namespace

// Scales each channel of TrendOpenDim by the share, rounded, fully opaque: share 0.5 gives (22,
// 22, 22), share 1 gives TrendOpenDim itself, and share 0 gives black.
QColor TrendOpenDimmed(double share)
{
    const auto part = [&](int full) { return static_cast<int>(std::lround(full * share)); };
    return QColor(part(TrendOpenDim.red()), part(TrendOpenDim.green()), part(TrendOpenDim.blue()));
}

QColor TrendBandColor(const QColor& trace)
{
    // Integer halving rounds down: (255, 100, 7) becomes (127, 50, 3).
    return QColor(trace.red() / 2, trace.green() / 2, trace.blue() / 2);
}

void DrawTrend(QPainter& p, const TTrendLayout& layout, const TReadingsHistory& history, double from, double to)
{
    // Clears the whole canvas, so every later layer is drawn onto a known background.
    p.fillRect(QRect(QPoint(0, 0), layout.Canvas), TrendBackground);
    const int32_t width = layout.Plot.width();
    const TSchedule& schedule = history.Schedule();
    std::vector<THistorySlice> slices;
    std::vector<TVoltScale> scales;
    // Strip k, history relay k and schedule.PS[k] are the same relay; the schedule must hold at
    // least as many relays as there are strips.
    for (size_t k = 0; k < layout.Strips.size(); ++k) {
        slices.push_back(history.Query(static_cast<int32_t>(k), from, to, width));
        scales.push_back(VoltScale(schedule.PS[k].TarV, schedule.PS[k].TolV));
        // Open spans are opaque, so they go down first, right after the clear, and everything else
        // is painted over them.
        DrawOpenSpans(p, layout.Strips[k], slices[k].Columns);
    }

    // The grid under the readings, one call per colour.
    const std::vector<TTrendGridLine> grid = TrendGridLines(from, to, width, layout.Ratio);
    // Gathers consecutive grid lines of one colour, each repeated in every strip, and draws them
    // with one pen change and one drawLines call; each change of colour in the list starts a new
    // call.
    std::vector<QLine> lines;
    for (size_t first = 0; first < grid.size();) {
        size_t end = first;
        lines.clear();
        for (; end < grid.size() && grid[end].Color == grid[first].Color; ++end)
            for (const QRect& strip : layout.Strips)
                lines.emplace_back(strip.left() + grid[end].Column, strip.top(), strip.left() + grid[end].Column,
                                   strip.bottom());
        p.setPen(ToQColor(grid[first].Color));
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        first = end;
    }

    for (size_t k = 0; k < layout.Strips.size(); ++k) {
        const QRect& strip = layout.Strips[k];
        const TPData& relay = schedule.PS[k];
        const QColor trace = ToQColor(relay.Color);
        const THistorySlice& slice = slices[k];
        const TVoltScale& scale = scales[k];

        // The tolerance band is the trace colour at TrendToleranceAlpha, translucent so the open
        // dimming under it still shows; its height counts both edge rows, hence the + 1.
        QColor band = trace;
        band.setAlpha(TrendToleranceAlpha);
        const int top = VoltToRow(relay.TarV + relay.TolV, scale, strip);
        const int bottom = VoltToRow(relay.TarV - relay.TolV, scale, strip);
        p.fillRect(QRect(strip.left(), top, strip.width(), bottom - top + 1), band);
        p.setPen(TrendTargetLine);
        const int target = VoltToRow(relay.TarV, scale, strip);
        p.drawLine(strip.left(), target, strip.right(), target);

        DrawReadings(p, strip, slice.Columns, scale, trace);
        // A pause's columns are clamped to the plot, [0, width], and the shade is at least one
        // pixel wide, so a pause shorter than a column still shows; the + 1 takes in the column
        // that holds the pause's end.
        for (const THistoryPause& pause : slice.Pauses) {
            const int x0 = std::max(0, TimeToColumn(pause.From, from, to, width));
            const int x1 = std::min(width, TimeToColumn(pause.To, from, to, width) + 1);
            p.fillRect(QRect(strip.left() + x0, strip.top(), std::max(1, x1 - x0), strip.height()), TrendPauseShade);
        }
        // Only fault marks that name this strip's relay are drawn here; other kinds and other
        // relays' faults are skipped.
        for (const THistoryMark& mark : slice.Marks) {
            if (mark.Kind != THistoryMarkKind::Fault ||
                std::find(mark.Relays.begin(), mark.Relays.end(), static_cast<int32_t>(k)) == mark.Relays.end())
                continue;
            const int x = strip.left() + TimeToColumn(mark.RunSecs, from, to, width);
            p.setPen(TrendFaultMark);
            p.drawLine(x, strip.top(), x, strip.bottom());
            p.setBrush(TrendFaultMark);
            // The fault triangle is 8 logical pixels wide at the strip's top and 6 tall; the brush
            // is cleared afterwards so that later drawing is not filled.
            const int half = Scaled(layout, 4);
            p.drawPolygon(QPolygon({QPoint(x - half, strip.top()), QPoint(x + half, strip.top()),
                                    QPoint(x, strip.top() + Scaled(layout, 6))}));
            p.setBrush(Qt::NoBrush);
        }
        DrawStripLabels(p, layout, strip, relay, scale, trace);
    }

    // Time labels are centred on their grid column, on one baseline under the strips.
    p.setPen(TrendLabelText);
    const int baseline = layout.TimeLabelTop + p.fontMetrics().ascent();
    for (const TTrendGridLine& line : grid) {
        if (line.Label.empty())
            continue;
        const QString text = QString::fromStdString(line.Label);
        const int textWidth = p.fontMetrics().horizontalAdvance(text);
        const int x = layout.Plot.left() + line.Column - textWidth / 2;
        if (x + textWidth <= layout.Plot.right() + Scaled(layout, TrendRightMargin)) // whole labels only
            p.drawText(x, baseline, text);
    }
}
