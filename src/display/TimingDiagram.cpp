#include "display/TimingDiagram.h"

#include "display/Colors.h"
#include "display/ScanBitmaps.h"
#include "display/TimeGrid.h"
#include "display/TraceGeometry.h"
#include "platform/SafeInt.h"
#include "schedule/TheseUtils.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr TColor InvalidBackground = 16;
constexpr TColor TextColor = clWhite;
constexpr TColor CurrentTimeColor = clBlue;

// By row: whether a trace fills the row from the left edge to the right, so that nothing
// drawn there before the traces can be seen. Rows past its end count as not hidden.
using THiddenRows = std::vector<bool>;

// Fills the columns of runs in rows first to last, clipped to the bitmap and leaving out
// hidden rows. Written straight into the pixel rows, row by row, so that a grid or trace
// dense enough to cover whole areas costs what a fill of those areas costs: a long run is
// copied from one prepared line of the colour, as a copy of memory is the fastest fill at
// hand, while the pixels of a short one, such as a single grid line, are simply stored.
void FillRuns(TScanBitmap& bitmap, int32_t first, int32_t last, const std::vector<TColumnRun>& runs, TColor color,
              const THiddenRows& hidden = {})
{
    const int32_t w = bitmap.Width();
    first = std::max(first, int32_t{0});
    last = std::min(last, bitmap.Height() - 1);
    if (w <= 0 || runs.empty() || first > last)
        return;
    const std::vector<uint32_t> line(static_cast<size_t>(w), ColorToPixel(color));
    for (int32_t y = first; y <= last; ++y) {
        if (static_cast<size_t>(y) < hidden.size() && hidden[static_cast<size_t>(y)])
            continue;
        uint32_t* row = bitmap.PixelPtr(0, y);
        for (const TColumnRun& run : runs) {
            const int32_t from = std::max(run.First, int32_t{0});
            const int32_t to = std::min(run.Last, w - 1);
            if (from > to)
                continue;
            if (to - from >= 16)
                std::memcpy(row + from, line.data(), static_cast<size_t>(to - from + 1) * sizeof(uint32_t));
            else
                std::fill(row + from, row + to + 1, line.front());
        }
    }
}

// A vertical line from (x, 0) to (x, h): every row above h.
void DrawFullHeightLine(TScanBitmap& bitmap, int32_t x, int32_t h, TColor color, const THiddenRows& hidden)
{
    FillRuns(bitmap, 0, h - 1, {{x, x}}, color, hidden);
}

std::vector<TColumnRun> Runs(const std::vector<int32_t>& columns)
{
    std::vector<TColumnRun> runs;
    for (const int32_t x : columns) {
        if (!runs.empty() && runs.back().Last == x - 1)
            runs.back().Last = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

// One level of grid lines, each from the top to h. A labelled level has at most sixteen
// lines, and each line is followed by its label, which may reach over the next line; an
// unlabelled level may have tens of thousands, so its lines are merged per column.
void DrawGridLevel(TScanBitmap& bitmap, TColor color, int32_t step, int32_t h, bool labelled, float p,
                   int32_t viewSpanSecs, const TColumnTimes& times, const THiddenRows& hidden)
{
    if (!labelled) {
        FillRuns(bitmap, 0, h - 1, Runs(GridLineColumns(step, viewSpanSecs, times)), color, hidden);
        return;
    }
    QPainter& canvas = bitmap.Canvas();
    const QFontMetrics metrics(canvas.font());
    const int32_t baseline = SatAdd32(SatSub32(h, metrics.height()), metrics.ascent());
    for (int64_t t = step; t < viewSpanSecs; t += step) {
        const int32_t x = TimeToX(static_cast<double>(t), p);
        if (x >= bitmap.Width())
            break; // this line and its label lie beyond the right edge, and so do the later ones
        DrawFullHeightLine(bitmap, x, h, color, hidden);
        canvas.drawText(x, baseline, QString::fromStdString(SecsToText(static_cast<int32_t>(t), 0)));
    }
}

// A relay's trace and the rows it occupies.
struct TPlacedTrace {
    TTraceCover Cover;
    int32_t ClosedRow = 0;
    int32_t OpenRow = 0;
};

void HideFullRows(THiddenRows& hidden, int32_t first, int32_t last, const std::vector<TColumnRun>& runs, int32_t w)
{
    if (runs.size() != 1 || runs.front().First != 0 || runs.front().Last != w - 1)
        return;
    for (int32_t y = std::max(first, int32_t{0}); y <= std::min(last, static_cast<int32_t>(hidden.size()) - 1); ++y)
        hidden[static_cast<size_t>(y)] = true;
}

} // namespace

TColor DiagramBackground(ScheduleState state) { return state >= ScheduleInvalid ? InvalidBackground : clBlack; }

QFont DiagramFont(double ratio)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(11 * ratio))));
    // Crisp glyphs of the text colour alone, whatever lies under them.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void DrawDiagram(TScanBitmap& bitmap, const TDiagramLayout& l, const TSchedule& s, bool running, float cycleTime)
{
    if (l.W <= 0 || l.H <= 0)
        return;
    const TColumnTimes times(l.W, l.P);

    // The traces first, so that the grid is not drawn where a trace covers whole rows: with
    // thousands of cycles per column a trace is a solid band.
    const int32_t count = std::clamp(s.PSCount, int32_t{1}, PSLimit);
    const int32_t amplitude = std::max(l.A, int32_t{0});
    std::vector<TPlacedTrace> traces;
    THiddenRows hidden(static_cast<size_t>(l.H), false);
    for (int32_t i = 0; i < count; ++i) {
        const TPData& p = s.PS[static_cast<size_t>(i)];
        const int32_t y = SatMul32(i + 1, l.R);
        TPlacedTrace& trace = traces.emplace_back();
        trace.Cover = TraceCover(times, amplitude, {p.On, p.Off, s.RepeatCycleSecs, s.ViewCycles});
        trace.ClosedRow = SatSub32(y, amplitude);
        trace.OpenRow = SatAdd32(y, amplitude);
        HideFullRows(hidden, trace.ClosedRow, trace.ClosedRow, trace.Cover.Closed, l.W);
        HideFullRows(hidden, SatAdd32(trace.ClosedRow, 1), SatSub32(trace.OpenRow, 1), trace.Cover.Between, l.W);
        HideFullRows(hidden, trace.OpenRow, trace.OpenRow, trace.Cover.Open, l.W);
    }

    QPainter& canvas = bitmap.Canvas();
    // Text goes where the lines go: in the bitmap's pixels, not its logical coordinates.
    const double ratio = bitmap.DevicePixelRatio();
    canvas.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    canvas.setFont(DiagramFont(ratio));
    canvas.setPen(ToQColor(TextColor));
    canvas.setBackgroundMode(Qt::TransparentMode);
    for (const TGridLevel& level : GridLevels(s.ViewSpanSecs))
        DrawGridLevel(bitmap, level.Color, level.Step, l.H, level.Labelled, l.P, s.ViewSpanSecs, times, hidden);

    if (running)
        DrawFullHeightLine(bitmap, TimeToX(cycleTime, l.P), l.H, CurrentTimeColor, hidden);

    const QFontMetrics metrics(canvas.font());
    for (int32_t i = 0; i < count; ++i) {
        const TPData& p = s.PS[static_cast<size_t>(i)];
        const TPlacedTrace& trace = traces[static_cast<size_t>(i)];
        // The text's middle on the baseline.
        const int32_t y = SatMul32(i + 1, l.R);
        const int32_t top = SatSub32(SatMul32(2, y), metrics.height()) / 2;
        canvas.drawText(2, SatAdd32(top, metrics.ascent()), QString::fromStdString(p.Name));

        FillRuns(bitmap, trace.ClosedRow, trace.ClosedRow, trace.Cover.Closed, p.Color);
        FillRuns(bitmap, SatAdd32(trace.ClosedRow, 1), SatSub32(trace.OpenRow, 1), trace.Cover.Between, p.Color);
        FillRuns(bitmap, trace.OpenRow, trace.OpenRow, trace.Cover.Open, p.Color);
    }
    canvas.resetTransform();
}
