#include "app/MainUnit.h"

#include "app/SettingsKey.h"
#include "app/SettingsStore.h"

#include <QPushButton>
#include <QTimer>

// Keeps the correction timer running while the schedule is not ready, saves once it is,
// and lets a run start only with a ready schedule and both boards present.
void TMainForm::SettingsChanged()
{
    const bool valid = ValidateSchedule(Schedule) == ScheduleReady;
    SetTimerEnabled(CorrectDragTime, !valid);
    if (valid && SettingsDirty) {
        TRegistryStore store(FServices.SettingsFile, SettingsKeyName);
        const TWindowGeometry geometry{width(), height(), x(), y()};
        if (SaveSettings(store, Schedule, geometry))
            SettingsDirty = false;
    }
    const bool canRun = valid && RelayDevice != -1 && AdcDevice != -1;
    GoButton->setEnabled(canRun);
    StopButton->setEnabled(canRun);
}
