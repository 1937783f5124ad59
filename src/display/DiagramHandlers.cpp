#include "app/MainUnit.h"

#include "display/DiagramLayout.h"
#include "display/ScanBitmaps.h"
#include "display/TintProgresses.h"

#include <QPainter>
#include <QTimer>

// A dark red background tells the operator that the schedule is invalid.
constexpr TColor InvalidScheduleBackground = 16;

TDiagramLayout TMainForm::CurrentDiagramLayout() const
{
    return DiagramLayout(width(), OverallProgress->y(), Schedule.ViewSpanSecs, Schedule.PSCount);
}

// Brings the back buffer up to date when something changed; the copy to the window
// follows in the paint event.
void TMainForm::RedrawDiagram()
{
    if (!DiagramBitmap || !(ResizePending || DiagramDirty))
        return;
    const TDiagramLayout l = CurrentDiagramLayout();
    DiagramBitmap->SetBrushColor(ValidateSchedule(Schedule) >= ScheduleInvalid ? InvalidScheduleBackground : clBlack);
    if (ResizePending) {
        DiagramBitmap->SetHeight(0);
        DiagramBitmap->SetWidth(l.W);
        DiagramBitmap->SetHeight(l.H);
        ResizePending = false;
        DiagramDirty = true;
    } else {
        DiagramBitmap->FillRect(QRect(0, 0, l.W, l.H));
    }
    DiagramDirty = false;
}

void TMainForm::FormPaint()
{
    RedrawDiagram();
    update(0, 0, width(), OverallProgress->y());
}

void TMainForm::paintEvent(QPaintEvent*)
{
    RedrawDiagram();
    if (!DiagramBitmap)
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), DiagramBitmap->Image());
}
