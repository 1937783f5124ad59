#pragma once

#include "display/DiagramLayout.h"
#include "schedule/Schedule.h"

#include <QRegion>
#include <cstdint>
#include <optional>

// Everything the diagram's pixels depend on. Two equal pictures are drawn alike, so the
// window redraws its diagram only when the picture changes: the schedule, the size, the
// view, the blue line's pixel column or the screen's density, not the run's time within a
// column. The layout and the line's column count the bitmap's device pixels.
struct TDiagramPicture {
    TDiagramLayout Layout;
    TSchedule Schedule;
    bool Running = false;
    int32_t LineX = 0; // the blue line's column; 0 when not running
    double Ratio = 1;  // device pixels per logical pixel

    bool operator==(const TDiagramPicture&) const = default;
};

TDiagramPicture DiagramPicture(const TDiagramLayout& l, const TSchedule& s, bool running, float cycleTime,
                               double ratio = 1);

// The pixels that differ between the drawing of shown and that of wanted: none when they
// are equal, the blue line's old and new columns when nothing else changed, and otherwise
// the whole diagram. Nothing shown yet counts as a change of everything. In device pixels.
QRegion ChangedDiagramArea(const std::optional<TDiagramPicture>& shown, const TDiagramPicture& wanted);
