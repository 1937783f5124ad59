#pragma once

#include "history/ReadingsHistory.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the trend's parts go in a canvas of a given size, and the mappings from run time
// to pixel columns and from volts to rows. Plain numbers, apart from the painting.

constexpr int TrendVoltAxisWidth = 52; // volt labels left of the strips
constexpr int TrendRightMargin = 8;
constexpr int TrendTopMargin = 4;
constexpr int TrendTimeAxisHeight = 18; // time labels below the strips
constexpr int TrendStripGap = 4;

// Sizes count the canvas's pixels; at a device pixel ratio above 1 (a scaled screen) the
// canvas is the device's pixels and the margins grow by the ratio.
struct TTrendLayout {
    QSize Canvas;
    double Ratio = 1;          // device pixels per logical pixel
    QRect Plot;                // every strip, one pixel column per history column
    std::vector<QRect> Strips; // one per relay in use, top to bottom
    int TimeLabelTop = 0;      // the row of the time labels
};

TTrendLayout TrendLayout(QSize canvas, int32_t relays, double ratio = 1);

// The pixel column of a run time, relative to the plot's left edge; may lie outside it.
int32_t TimeToColumn(double secs, double from, double to, int32_t width);
// The run time at the left edge of a column.
double ColumnToTime(double column, double from, double to, int32_t width);

// The volts a strip spans: the target with four times its tolerance either way (at
// least 0.05 V), fixed for the run so that strips compare and never jump as readings come
// in. Readings beyond it show pinned to the strip's edge: far out of tolerance either way.
struct TVoltScale {
    double Low = 0;
    double High = 1;
};
TVoltScale VoltScale(double target, double tolerance);
// The row of a volt value in a strip, clamped to the strip.
int VoltToRow(double volts, const TVoltScale& scale, const QRect& strip);

// A vertical grid line of the time axis: the diagram's ladder of second, minute and hour
// steps, each level's lines in its colour; the labelled ones carry "H:MM:SS".
struct TTrendGridLine {
    int32_t Column = 0; // relative to the plot's left edge
    TColor Color = 0;
    std::string Label;  // empty: no label
};
// Levels whose lines would lie closer than 4 logical pixels are left out; labels keep at
// least 60 apart. Costs one step per line drawn, at most a few hundred.
std::vector<TTrendGridLine> TrendGridLines(double from, double to, int32_t width, double ratio = 1);

// The fault mark under the pointer, within 3 pixels of its line in the strip of a relay
// it names.
std::optional<THistoryMark> FaultAt(QPoint at, const TTrendLayout& layout, const std::vector<THistoryMark>& marks,
                                    double from, double to);
