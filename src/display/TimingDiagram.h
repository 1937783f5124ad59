#pragma once

#include "display/DiagramLayout.h"
#include "platform/TColor.h"
#include "schedule/Schedule.h"

#include <QFont>

class TScanBitmap;

// The diagram's background: dark red (red 16) while the schedule is invalid, black
// while it is ready or its span is still moving.
TColor DiagramBackground(ScheduleState state);

// The font of the grid labels and the relay names, drawn in white without a background,
// sized for a bitmap of the given device pixel ratio.
QFont DiagramFont(double ratio = 1);

// The redraw of the diagram onto a bitmap already sized l.W × l.H and filled with the
// background. Everything is placed in the bitmap's own pixels, l being the layout of
// that many pixels, so every line is one device pixel wide and the text is set at the
// bitmap's device pixel ratio: the time grid finest level first, the blue current-time line at cycleTime
// while running, then each relay in use, its name and its trace. The pixels are those of
// drawing every grid line and every segment of every displayed cycle one by one, but the
// cost follows the number of pixel columns, not the number of cycles.
void DrawDiagram(TScanBitmap& bitmap, const TDiagramLayout& l, const TSchedule& s, bool running, float cycleTime);
