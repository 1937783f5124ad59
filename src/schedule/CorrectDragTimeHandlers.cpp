#include "app/MainUnit.h"

#include <QTimer>

// Normalises the schedule a step per tick after a change, and zooms the diagram's span
// towards its target; SettingsChanged stops the timer once the schedule is ready.
void TMainForm::CorrectDragTimeTimer()
{
    if (!CorrectDragTime->isActive())
        return;
    if (TestTime->isActive()) {
        // A run starts only with a ready schedule and locks it, so there is nothing to
        // correct; a run started before the first tick would otherwise wake this 1 ms
        // timer for nothing until the run ends. The next change of the schedule restarts it.
        SetTimerEnabled(CorrectDragTime, false);
        return;
    }
    if (CorrectScheduleStep(Schedule))
        SettingsDirty = true;
    RequestRepaint();
    SettingsChanged();
}
