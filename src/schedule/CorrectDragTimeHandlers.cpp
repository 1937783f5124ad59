#include "app/MainUnit.h"

#include <QTimer>

// Normalises the schedule a step per tick after a change, and zooms the diagram's span
// towards its target; SettingsChanged stops the timer once the schedule is ready.
void TMainForm::CorrectDragTimeTimer()
{
    if (!CorrectDragTime->isActive() || TestTime->isActive())
        return;
    if (CorrectScheduleStep(Schedule))
        SettingsDirty = true;
    RequestRepaint();
    SettingsChanged();
}
