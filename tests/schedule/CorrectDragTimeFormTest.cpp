// The correction timer ticks every millisecond, so it must not keep running where it has
// nothing to do: a run started with a ready schedule before its first tick stops it, and
// the next change of the schedule after the run starts it again.
#include "FormFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using CorrectDragTimeFormTest = FormFixture;

TEST_F(CorrectDragTimeFormTest, ARunStartedBeforeTheFirstTickStopsTheTimer)
{
    TMainForm& f = CreateForm();
    Board.ScanVolts.fill(5.0);
    ASSERT_EQ(ValidateSchedule(f.Schedule), ScheduleReady);
    ASSERT_TRUE(f.CorrectDragTime->isActive()); // started by the form, not yet ticked
    f.GoButton->click();
    ASSERT_TRUE(f.TestTime->isActive());

    f.CorrectDragTimeTimer();
    EXPECT_FALSE(f.CorrectDragTime->isActive());

    f.StopButton->click();
    for (int i = 0; i < PSLimit && f.RecoverTime->isActive(); ++i)
        f.RecoverTimeTimer();
    ASSERT_FALSE(f.TestTime->isActive());
    f.RepeatEdit->setText("1000");
    EXPECT_TRUE(f.CorrectDragTime->isActive());
    SettleSchedule();
    EXPECT_EQ(f.Schedule.ViewSpanSecs, 2000);
}
