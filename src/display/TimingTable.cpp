/*
 * Builds the text of each cell of the relay timing table and paints those texts into a scan
 * bitmap. TimingTableText derives one cell from the schedule, and TimingTableTexts gathers every
 * cell into a fixed-size grid whose unused cells stay empty. DrawTimingTable fills the background
 * and draws the whole grid, while RedrawTimingTableCells compares two grids and repaints only the
 * cells that differ, returning the area it touched. Both drawing paths call BeginCells first so
 * that font, pen and transparent text background are set before any text.
 */
#include "display/TimingTable.h"

#include "display/Colors.h"
#include "display/ScanBitmaps.h"
#include "platform/SafeInt.h"
#include "schedule/TheseUtils.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Index order matches the column cases in TimingTableText, so the header "V" sits over the volts
// that the default case produces.
constexpr std::array<const char*, 5> TableHeaders = {"Relay", "Open Before", "Closed", "Open After", "V"};

std::string VoltsText(double volts)
{
    // Written like the fault message writes them, whatever the C library would say.
    if (std::isnan(volts))
        return "NAN";
    if (std::isinf(volts))
        return volts < 0 ? "-INF" : "INF";
    // to_chars ignores the C locale, which Qt sets from the environment.
    std::array<char, 400> buffer{};
    // Fixed format with three decimals, so 1.23456 becomes "1.235"; a conversion error gives an
    // empty cell.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), volts,
                                            std::chars_format::fixed, 3);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

} // namespace

// The count is clamped to at least one relay, so a schedule with PSCount 0 still has two rows: the
// header and relay 0.
int32_t TimingTableRows(const TSchedule& s) { return std::clamp(s.PSCount, int32_t{1}, PSLimit) + 1; }

int32_t TimingTableColumns(bool running) { return running ? 5 : 4; }

std::string TimingTableText(const TSchedule& s, int32_t row, int32_t column, bool running,
                            const std::array<double, 16>& scanVolts)
{
    // Bounds come from the header count, not from TimingTableColumns, so column 4 outside a run
    // reaches the default case and yields an empty text.
    if (column < 0 || column >= static_cast<int32_t>(TableHeaders.size()) || row < 0 || row >= TimingTableRows(s))
        return {};
    if (row == 0)
        return TableHeaders[static_cast<size_t>(column)];
    const size_t i = static_cast<size_t>(row) - 1;
    const TPData& p = s.PS[i];
    switch (column) {
    case 0:
        return p.Name;
    // Durations follow from the edges: On 10, Off 25 and a 60-second cycle give 10, 15 and 35.
    // Saturating subtraction keeps extreme values from wrapping.
    case 1:
        return SecsToText(p.On, 1);
    case 2:
        return SecsToText(SatSub32(p.Off, p.On), 1);
    case 3:
        return SecsToText(SatSub32(s.RepeatCycleSecs, p.Off), 1);
    default:
        return running ? VoltsText(scanVolts[i]) : std::string();
    }
}

QFont TimingTableFont()
{
    // The condensed face lets "Open Before" fit its 64-pixel cell.
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    font.setStretch(QFont::SemiCondensed);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

namespace {

// Prepares the canvas for the cells' texts; false when the bitmap has no pixels.
bool BeginCells(QPainter& canvas)
{
    if (!canvas.isActive())
        return false;
    canvas.setFont(TimingTableFont());
    canvas.setPen(ToQColor(clBtnText));
    canvas.setBackgroundMode(Qt::TransparentMode);
    return true;
}

QRect CellRect(int32_t row, int32_t column)
{
    return {TableCellWidth * column, TableCellHeight * row, TableCellWidth, TableCellHeight};
}

void DrawCellText(QPainter& canvas, const QFontMetrics& metrics, const QRect& cell, const std::string& text)
{
    if (text.empty())
        return;
    const QString shown = QString::fromStdString(text);
    const int32_t width = metrics.horizontalAdvance(shown);
    // Centring written with both terms doubled so there is a single division: a 40-pixel text in
    // the cell at x 64 gives (128 + 64 − 40) / 2 = 76.
    const int32_t left = (2 * cell.left() + TableCellWidth - width) / 2;
    // Glyphs may reach past their advance, so every cell is clipped, not only wide texts.
    canvas.setClipRect(cell);
    // The baseline at top plus ascent puts the text against the cell's top edge.
    canvas.drawText(left, cell.top() + metrics.ascent(), shown);
}

} // namespace

TTimingTableTexts TimingTableTexts(const TSchedule& s, bool running, const std::array<double, 16>& scanVolts)
{
    TTimingTableTexts texts;
    const int32_t rows = TimingTableRows(s);
    const int32_t columns = TimingTableColumns(running);
    // Cells outside the rows and columns in use keep their empty strings, so the "V" column
    // vanishing when a run stops shows up as a grid difference.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t j = 0; j < columns; ++j)
            texts[static_cast<size_t>(r)][static_cast<size_t>(j)] = TimingTableText(s, r, j, running, scanVolts);
    return texts;
}

void DrawTimingTable(TScanBitmap& bitmap, const TSchedule& s, bool running, const std::array<double, 16>& scanVolts)
{
    bitmap.SetBrushColor(clBtnFace);
    bitmap.FillRect(QRect(0, 0, bitmap.Width(), bitmap.Height()));
    QPainter& canvas = bitmap.Canvas();
    if (!BeginCells(canvas))
        return;
    const QFontMetrics metrics(canvas.font());
    const TTimingTableTexts texts = TimingTableTexts(s, running, scanVolts);
    for (int32_t r = 0; r < TableRowLimit; ++r)
        for (int32_t j = 0; j < TableColumnLimit; ++j)
            DrawCellText(canvas, metrics, CellRect(r, j), texts[static_cast<size_t>(r)][static_cast<size_t>(j)]);
    // DrawCellText leaves the last cell's clip active; without this, later painting on the shared
    // canvas would be confined to that cell.
    canvas.setClipping(false);
}

QRegion RedrawTimingTableCells(TScanBitmap& bitmap, const TTimingTableTexts& shown, const TTimingTableTexts& wanted)
{
    QRegion redrawn;
    if (shown == wanted)
        return redrawn;
    bitmap.SetBrushColor(clBtnFace);
    QPainter& canvas = bitmap.Canvas();
    if (!BeginCells(canvas))
        return redrawn;
    const QFontMetrics metrics(canvas.font());
    for (int32_t r = 0; r < TableRowLimit; ++r) {
        for (int32_t j = 0; j < TableColumnLimit; ++j) {
            const std::string& text = wanted[static_cast<size_t>(r)][static_cast<size_t>(j)];
            if (text == shown[static_cast<size_t>(r)][static_cast<size_t>(j)])
                continue;
            // Cells do not overlap and each text stays inside its own, so a cell's fill
            // and text are all a full redraw would put there.
            const QRect cell = CellRect(r, j);
            // The clip left by the previous cell would otherwise stop this fill from reaching the
            // new cell.
            canvas.setClipping(false);
            canvas.fillRect(cell, ToQColor(clBtnFace));
            DrawCellText(canvas, metrics, cell, text);
            redrawn += cell;
        }
    }
    canvas.setClipping(false);
    return redrawn;
}
