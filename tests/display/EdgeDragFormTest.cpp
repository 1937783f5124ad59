// Dragging edges on the real window with mouse events: what a press grabs, how a move
// pushes the neighbours, that the release hands over to the settings hook, and that a run
// locks the diagram.
#include "FormFixture.h"

#include "display/TintProgresses.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// One cycle of 900 s across 785 pixels: P = 0.8722, rows 28 pixels apart, amplitude 9.
// PS1 rises at x 0 and falls at x 14; PS2 rises at x 1.
class EdgeDragTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        CreateForm();
        Form->ViewTrack->setValue(1);
        SettleSchedule();
        Form->show();
    }

    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(Form.get(), button, {}, at); }
    void MoveTo(QPoint at) { QTest::mouseMove(Form.get(), at); }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseRelease(Form.get(), button, {}, at); }
};

} // namespace

TEST_F(EdgeDragTest, DraggingPs1sFallWidensItAndSavesOnRelease)
{
    TMainForm& f = *Form;
    Press({15, 28});
    ASSERT_TRUE(f.Dragging);
    EXPECT_EQ(f.DragEdge, 1);
    EXPECT_EQ(f.DragRelay, 0);
    EXPECT_EQ(f.DragOffset, 1);
    EXPECT_FALSE(f.GoButton->isEnabled());

    MoveTo({31, 30});
    EXPECT_EQ(f.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(f.Schedule.PS[0].Off, 34); // (31 - 1) / 0.8722 rounded
    EXPECT_TRUE(f.SettingsDirty);
    Release({31, 30});
    EXPECT_FALSE(f.Dragging);
    EXPECT_FALSE(f.SettingsDirty); // saved
    EXPECT_TRUE(f.GoButton->isEnabled());
}

TEST_F(EdgeDragTest, PressesOffEveryEdgeGrabNothing)
{
    TMainForm& f = *Form;
    for (QPoint at : {QPoint(400, 28), QPoint(7, 28), QPoint(0, 42), QPoint(0, 190)}) {
        Press(at);
        EXPECT_FALSE(f.Dragging) << at.x() << "," << at.y();
        EXPECT_FALSE(f.CorrectDragTime->isActive());
        Release(at);
    }
    f.ViewTrack->setValue(2); // PS1 rises again at x 392 in the second cycle
    SettleSchedule();
    Press({392, 28});
    EXPECT_FALSE(f.Dragging);
}

TEST_F(EdgeDragTest, DraggingPs2sRiseBeforePs1PushesPs1Along)
{
    TMainForm& f = *Form;
    Press({1, 56});
    ASSERT_TRUE(f.Dragging);
    EXPECT_EQ(f.DragEdge, 0);
    MoveTo({-19, 56});
    EXPECT_EQ(f.Schedule.PS[1].On, -22); // -19 / 0.8722 rounded
    EXPECT_EQ(f.Schedule.PS[0].On, -23);
    Release({-19, 56}, Qt::RightButton); // any button ends the drag
    EXPECT_FALSE(f.Dragging);
    EXPECT_TRUE(f.CorrectDragTime->isActive()); // PS1 slides back to 0
    SettleSchedule();
    EXPECT_EQ(f.Schedule.PS[0].On, 0);
    EXPECT_EQ(f.Schedule.PS[1].On, 1);
}

TEST_F(EdgeDragTest, AMoveToTheSameSecondChangesNothing)
{
    TMainForm& f = *Form;
    ProcessEvents();
    ASSERT_FALSE(f.DiagramDirty);
    Press({15, 28});
    MoveTo({15, 30});
    EXPECT_FALSE(f.DiagramDirty);
    EXPECT_FALSE(f.SettingsDirty);
    EXPECT_EQ(f.Schedule.PS[0].Off, 16);
}

TEST_F(EdgeDragTest, ARunLocksTheDiagram)
{
    TMainForm& f = *Form;
    f.GoButton->click();
    ASSERT_TRUE(f.TestTime->isActive());
    MoveTo({15, 28});
    EXPECT_NE(f.cursor().shape(), Qt::SizeHorCursor);
    Press({15, 28});
    EXPECT_FALSE(f.Dragging);
}

// A press on a control passes up to the window; the sweep that follows must not grab an
// edge, and the sizing cursor stays off the controls.
TEST_F(EdgeDragTest, APressOnTheControlsNeverReachesTheDiagram)
{
    TMainForm& f = *Form;
    const int32_t off = f.Schedule.PS[0].Off;
    for (QWidget* control : {static_cast<QWidget*>(f.Label2), f.ControlPanel, f.TimePaint,
                             static_cast<QWidget*>(f.OverallProgress)}) {
        QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
        for (QPointF at : {QPointF(15, 28), QPointF(31, 30)}) { // across PS1's fall
            QMouseEvent sweep(QEvent::MouseMove, at, at, f.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&f, &sweep);
        }
        EXPECT_FALSE(f.Dragging) << control->metaObject()->className();
        EXPECT_EQ(f.Schedule.PS[0].Off, off) << control->metaObject()->className();
        QTest::mouseRelease(&f, Qt::LeftButton, {}, {31, 30});
    }
    MoveTo({15, 28});
    EXPECT_EQ(f.cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(f.ControlPanel->cursor().shape(), Qt::ArrowCursor);
}
