#pragma once

#include "history/ReadingsHistory.h"
#include "trend/TrendLayout.h"

#include <QColor>

class QPainter;

// Paints the trend of a history over [from, to) into a canvas of the layout's size, in
// the canvas's pixels (so lines are one pixel of it wide) with the painter's font: one
// strip per relay in use, each with its tolerance band, target line, the readings as a
// min-max band with the mean line, the times the relay was open dimmed, pauses shaded
// and faults marked in red; the time grid and labels below. One history query per strip,
// one column per pixel: the cost follows the pixels, not the length of the run.
void DrawTrend(QPainter& painter, const TTrendLayout& layout, const TReadingsHistory& history, double from, double to);

// The fixed colours of the trend, for the pixel tests.
inline const QColor TrendBackground{0, 0, 0};
inline const QColor TrendOpenDim{44, 44, 44};
inline const QColor TrendPauseShade{40, 40, 90, 150};
inline const QColor TrendTargetLine{220, 220, 220};
inline const QColor TrendFaultMark{255, 0, 0};
inline const QColor TrendLabelText{200, 200, 200};
constexpr int TrendToleranceAlpha = 64;
// A column where `share` (0 to 1) of the scans found the relay open, on the background.
QColor TrendOpenDimmed(double share);
// The min-max band: the trace colour at half strength, so the mean line stands out.
QColor TrendBandColor(const QColor& trace);
