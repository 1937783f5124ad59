#include "app/MainUnit.h"

#include <QLabel>

// A row of the pending logged cycle; a file that cannot be created is reported and tried
// again at the next due row.
void TMainForm::WriteLogRow()
{
    const TLogRowInput row{&Schedule, RelayState, &ScanVolts, Run.OverallLeftSecs, ScanFresh};
    TLogRowOutcome outcome = TestLog.WriteLogRow(row, FServices.LocalClock.Now(), QLocale());
    if (outcome.Report)
        USBReportLabel->setText(QString::fromStdString(*outcome.Report));
    if (!outcome.Fields.empty())
        RunEvents.Emit(TLogRowWritten{RunSecs(FServices.Clock.Counter()), WallMs(), std::move(outcome.Fields),
                                      std::move(outcome.File)});
}
