#include "app/MainUnit.h"

#include "display/DiagramLayout.h"
#include "display/DisplayRate.h"
#include "display/ScanBitmaps.h"
#include "display/TimingDiagram.h"
#include "display/TimingTable.h"
#include "display/TintProgresses.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

// In the window's logical pixels, as the mouse reports them.
TDiagramLayout TMainForm::CurrentDiagramLayout() const
{
    return DiagramLayout(width(), OverallProgress->y(), Schedule.ViewSpanSecs, Schedule.PSCount);
}

// Brings the diagram's back buffer up to what the window should show. It is redrawn only
// when its picture changed; gives the area whose pixels changed, for the copy. The buffer
// has the screen's pixels: the diagram is laid out afresh on the device width and height,
// so lines stay one device pixel wide and edges fall on device pixels.
QRegion TMainForm::RedrawDiagram()
{
    if (!DiagramBitmap || RedrawPolicy == TRedrawPolicy::Nothing)
        return {};
    const qreal ratio = devicePixelRatioF();
    const TDiagramLayout l = DiagramLayout(DevicePixels(width(), ratio), DevicePixels(OverallProgress->y(), ratio),
                                           Schedule.ViewSpanSecs, Schedule.PSCount);
    const bool running = TestTime->isActive();
    TDiagramPicture wanted = DiagramPicture(l, Schedule, running, Run.CycleTime, ratio);
    const bool everything = RedrawPolicy == TRedrawPolicy::Everything;
    if (!everything && FShownDiagram == wanted)
        return {};
    const QRegion changed = everything ? QRegion(0, 0, std::max(l.W, 0), std::max(l.H, 0))
                                       : ChangedDiagramArea(FShownDiagram, wanted);
    DiagramBitmap->SetBrushColor(DiagramBackground(ValidateSchedule(Schedule)));
    DiagramBitmap->SetDevicePixelRatio(ratio);
    DiagramBitmap->SetSize(l.W, l.H);
    DiagramBitmap->FillRect(QRect(0, 0, l.W, l.H));
    DrawDiagram(*DiagramBitmap, l, Schedule, running, Run.CycleTime);
    FShownDiagram = std::move(wanted);
    return LogicalArea(changed, ratio);
}

namespace {

// Copies the parts of a back buffer in region (logical pixels) onto a widget's painter.
void CopyBackBuffer(QPainter& painter, const QImage& image, const QRegion& region)
{
    if (image.devicePixelRatio() == 1) {
        for (const QRect& r : region)
            if (const QRect part = r & image.rect(); !part.isEmpty())
                painter.drawImage(part.topLeft(), image, part);
        return;
    }
    // A logical rectangle may begin inside a device pixel; the paint event's clip, which
    // the backing store keeps in device pixels, cuts the copy instead.
    painter.setClipRegion(region);
    painter.drawImage(QPointF(0, 0), image);
}

} // namespace

// The "V" column takes the latest scan only at the display rate, and starts afresh with
// each run. Gives true when it took one.
bool TMainForm::TakeShownVolts(bool running)
{
    if (!running) {
        FVoltsShownAt.reset();
        return false;
    }
    const int64_t now = FServices.Clock.Counter();
    if (!VoltsDisplayDue(FVoltsShownAt, now, CounterFrequency))
        return false;
    ShownVolts = ScanVolts;
    FVoltsShownAt = now;
    return true;
}

// A halt or the end shows the scan that caused it at once, not up to a tenth of a second
// later: recovery stops the scans, so a skipped one would stay beside the fault.
void TMainForm::ShowLatestScanAtOnce()
{
    FVoltsShownAt.reset();
    RequestRepaint();
}

// Brings the table's back buffer up to date, redrawing only the cells whose text changed,
// and has the paint box copy those. Texts are made only when the schedule, the run or the
// readings shown changed.
void TMainForm::TimePaintPaint()
{
    if (!TableBitmap || RedrawPolicy == TRedrawPolicy::Nothing)
        return;
    if (const qreal ratio = TimePaint->devicePixelRatioF(); ratio != TableBitmap->DevicePixelRatio()) {
        TableBitmap->SetDevicePixelRatio(ratio);
        TableBitmap->SetSize(DevicePixels(TimePaint->width(), ratio), DevicePixels(TimePaint->height(), ratio));
        FShownTable.reset();
    }
    const bool running = TestTime->isActive();
    const bool voltsTaken = TakeShownVolts(running);
    const bool everything = RedrawPolicy == TRedrawPolicy::Everything;
    if (FShownTable && !everything && !voltsTaken && running == FShownTableRunning && Schedule == FShownTableSchedule)
        return;
    TTimingTableTexts wanted = TimingTableTexts(Schedule, running, ShownVolts);
    if (!FShownTable || everything) {
        DrawTimingTable(*TableBitmap, Schedule, running, ShownVolts);
        TimePaint->update();
    } else if (const QRegion changed = RedrawTimingTableCells(*TableBitmap, *FShownTable, wanted);
               !changed.isEmpty()) {
        TimePaint->update(changed);
    }
    FShownTable = std::move(wanted);
    FShownTableSchedule = Schedule;
    FShownTableRunning = running;
}

// The paint box shows the table's back buffer as it was last drawn.
bool TMainForm::PaintTimePaint(QEvent* event)
{
    if (event->type() != QEvent::Paint || !TableBitmap)
        return false;
    QPainter painter(TimePaint);
    CopyBackBuffer(painter, TableBitmap->Image(), static_cast<QPaintEvent*>(event)->region());
    return true;
}

// Redraws what changed in the back buffers and has the window copy only that.
void TMainForm::FormPaint()
{
    const QRegion changed = RedrawDiagram();
    TimePaintPaint();
    if (RedrawPolicy == TRedrawPolicy::Everything)
        update(0, 0, width(), OverallProgress->y());
    else if (!changed.isEmpty())
        update(changed);
}

// The back buffers are drawn in the palette's colours: a new palette (a theme switched while
// the program runs) redraws them whole.
void TMainForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        ForgetBackBuffers();
    QWidget::changeEvent(event);
}

// A window moved to a screen of another scale (or a screen whose scale changed) has a new
// device pixel ratio: the buffers are drawn afresh at the new density, without a restart.
bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::ScreenChangeInternal)
        ForgetBackBuffers();
    return QWidget::event(event);
}

void TMainForm::ForgetBackBuffers()
{
    FShownDiagram.reset();
    FShownTable.reset();
    RequestRepaint();
}

void TMainForm::paintEvent(QPaintEvent* event)
{
    // A paint may come before the idle repaint, for example right after a resize.
    if (RedrawPolicy == TRedrawPolicy::Changes)
        if (const QRegion changed = RedrawDiagram(); !changed.isEmpty())
            update(changed - event->region());
    if (!DiagramBitmap)
        return;
    QPainter painter(this);
    CopyBackBuffer(painter, DiagramBitmap->Image(), event->region());
}
