/*
 * Gives the diagram's picture and the device pixels that differ between two pictures, so a redraw
 * can copy only the blue line's old and new columns when nothing else changed.
 */
#include "display/DiagramPicture.h"

#include "schedule/DiagramScale.h"

#include <algorithm>

TDiagramPicture DiagramPicture(const TDiagramLayout& l, const TSchedule& s, bool running, float cycleTime,
                               double ratio)
{
    // LineX is 0 when not running, so two idle pictures compare equal whatever the cycle time.
    return {l, s, running, running ? TimeToX(cycleTime, l.P) : 0, ratio};
}

QRegion ChangedDiagramArea(const std::optional<TDiagramPicture>& shown, const TDiagramPicture& wanted)
{
    const TDiagramLayout& l = wanted.Layout;
    const QRegion whole(0, 0, std::max(l.W, 0), std::max(l.H, 0));
    if (!shown)
        return whole;
    if (*shown == wanted)
        return {};
    if (shown->Layout != l || shown->Schedule != wanted.Schedule || shown->Ratio != wanted.Ratio)
        return whole;
    // Only the line moved, appeared or went: the line is one column from the top to H.
    QRegion columns;
    if (shown->Running)
        columns += QRect(shown->LineX, 0, 1, std::max(l.H, 0));
    if (wanted.Running)
        columns += QRect(wanted.LineX, 0, 1, std::max(l.H, 0));
    // Clipping drops any line column that lies off the diagram.
    return columns & whole;
}
