#include "app/MainUnit.h"

#include "display/DiagramLayout.h"
#include "display/ScanBitmaps.h"
#include "display/TimingDiagram.h"
#include "display/TimingTable.h"
#include "display/TintProgresses.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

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
    DiagramBitmap->SetBrushColor(DiagramBackground(ValidateSchedule(Schedule)));
    if (ResizePending) {
        DiagramBitmap->SetHeight(0);
        DiagramBitmap->SetWidth(l.W);
        DiagramBitmap->SetHeight(l.H);
        ResizePending = false;
        DiagramDirty = true;
    } else {
        DiagramBitmap->FillRect(QRect(0, 0, l.W, l.H));
    }
    DrawDiagram(*DiagramBitmap, l, Schedule, TestTime->isActive(), Run.CycleTime);
    DiagramDirty = false;
    TimePaintPaint();
}

// Redraws the table's back buffer; the paint box's paint event copies it.
void TMainForm::TimePaintPaint()
{
    if (!TableBitmap)
        return;
    DrawTimingTable(*TableBitmap, Schedule, TestTime->isActive(), ScanVolts);
    TimePaint->update();
}

// The paint box shows the table's back buffer as it was last drawn.
bool TMainForm::PaintTimePaint(QEvent* event)
{
    if (event->type() != QEvent::Paint || !TableBitmap)
        return false;
    QPainter painter(TimePaint);
    painter.drawImage(QPoint(0, 0), TableBitmap->Image());
    return true;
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
