#include "app/MainUnit.h"

#include "app/SettingsKey.h"
#include "app/SettingsStore.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

const QString NotSaved = QStringLiteral("Settings not saved: ");

} // namespace

// Keeps the correction timer running while the schedule is not ready, saves once it is,
// and lets a run start only with a ready schedule and both boards present. A failed save
// is said on the bottom line (a full disk must not look like a saved schedule) and tried
// again at the next change.
void TMainForm::SettingsChanged()
{
    const bool valid = ValidateSchedule(Schedule) == ScheduleReady;
    SetTimerEnabled(CorrectDragTime, !valid);
    if (valid && SettingsDirty) {
        TRegistryStore store(FServices.SettingsFile, SettingsKeyName);
        const TWindowGeometry geometry{width(), height(), x(), y()};
        std::string error;
        if (SaveSettings(store, Schedule, geometry, &error)) {
            SettingsDirty = false;
            if (USBReportLabel->text().startsWith(NotSaved))
                USBReportLabel->setText(QStringLiteral("Settings saved."));
        } else {
            USBReportLabel->setText(NotSaved + QString::fromStdString(error) + QStringLiteral(". The next change tries again."));
        }
    }
    const bool canRun = valid && RelayDevice != -1 && AdcDevice != -1;
    GoButton->setEnabled(canRun);
    StopButton->setEnabled(canRun);
}
