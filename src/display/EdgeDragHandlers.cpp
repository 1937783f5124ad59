#include "app/MainUnit.h"

#include "display/DiagramLayout.h"
#include "schedule/EdgeDrag.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

// The operator edits the schedule by dragging rise and fall edges of the first displayed
// cycle. A run locks the diagram: not even the cursor changes then.

// A press on a control, the table or the progress bar reaches the form only because the
// control passed it on; the sweep that follows must not grab an edge of the diagram.
void TMainForm::mousePressEvent(QMouseEvent* event)
{
    FPressOffDiagram = childAt(event->position().toPoint()) != nullptr;
    if (!FPressOffDiagram)
        FormMouseDown(event->button(), event->position().toPoint());
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    const bool leftHeld = event->buttons().testFlag(Qt::LeftButton);
    if (leftHeld && FPressOffDiagram)
        return;
    FormMouseMove(leftHeld, event->position().toPoint());
}

void TMainForm::mouseReleaseEvent(QMouseEvent*)
{
    FPressOffDiagram = false;
    FormMouseUp();
}

void TMainForm::FormMouseDown(Qt::MouseButton button, QPoint at)
{
    if (TestTime->isActive() || button != Qt::LeftButton)
        return;
    if (Dragging)
        EndDrag();
    BeginDrag(at);
}

void TMainForm::FormMouseUp()
{
    if (!TestTime->isActive() && Dragging)
        EndDrag();
}

void TMainForm::FormMouseMove(bool leftHeld, QPoint at)
{
    if (TestTime->isActive())
        return;
    bool moves = false;
    if (Dragging && leftHeld)
        moves = true;
    else if (Dragging)
        EndDrag();
    else if (leftHeld)
        BeginDrag(at); // grabs what lies under the pointer now; the edge moves from the next event on

    const TDiagramLayout l = CurrentDiagramLayout();
    const bool onEdge = Dragging || HitTestEdge(Schedule, at.x(), at.y(), l.R, l.P, l.A).has_value();
    const Qt::CursorShape wanted = onEdge ? Qt::SizeHorCursor : Qt::ArrowCursor;
    if (cursor().shape() != wanted)
        setCursor(wanted);
    if (!moves)
        return;

    const int32_t second = DraggedSecond(at.x(), DragOffset, l.P);
    if (!MoveEdge(Schedule, DragRelay, DragEdge, second))
        return;
    SettingsDirty = true;
    RequestRepaint();
}

void TMainForm::BeginDrag(QPoint at)
{
    if (Dragging)
        EndDrag();
    // Stopped even on a miss, until the next settings change restarts it.
    SetTimerEnabled(CorrectDragTime, false);
    const TDiagramLayout l = CurrentDiagramLayout();
    const auto hit = HitTestEdge(Schedule, at.x(), at.y(), l.R, l.P, l.A);
    if (!hit)
        return;
    DragEdge = hit->Edge;
    DragRelay = hit->Relay;
    DragOffset = hit->Offset;
    Dragging = true;
    GoButton->setEnabled(false);
    StopButton->setEnabled(false);
}

void TMainForm::EndDrag()
{
    Dragging = false;
    SettingsChanged();
}
