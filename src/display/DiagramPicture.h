#pragma once

#include "display/DiagramLayout.h"
#include "schedule/Schedule.h"

#include <QRegion>
#include <cstdint>
#include <optional>

// Everything the diagram's pixels depend on. Two equal pictures are drawn alike, so the
// window redraws its diagram only when the picture changes: the schedule, the size, the
// view or the blue line's pixel column, not the run's time within a column.
struct TDiagramPicture {
    TDiagramLayout Layout;
    TSchedule Schedule;
    bool Running = false;
    int32_t LineX = 0; // the blue line's column; 0 when not running

    bool operator==(const TDiagramPicture&) const = default;
};

TDiagramPicture DiagramPicture(const TDiagramLayout& l, const TSchedule& s, bool running, float cycleTime);

// The pixels that differ between the drawing of shown and that of wanted: none when they
// are equal, the blue line's old and new columns when nothing else changed, and otherwise
// the whole diagram. Nothing shown yet counts as a change of everything.
QRegion ChangedDiagramArea(const std::optional<TDiagramPicture>& shown, const TDiagramPicture& wanted);
