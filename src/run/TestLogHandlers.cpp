#include "app/MainUnit.h"

#include <QLabel>

// A row of the pending logged cycle; a file that cannot be created is reported and tried
// again at the next due row.
void TMainForm::WriteLogRow()
{
    const TLogRowInput row{&Schedule, RelayState, &ScanVolts, Run.OverallLeftSecs};
    if (const auto error = TestLog.WriteLogRow(row, FServices.LocalClock.Now(), QLocale()))
        USBReportLabel->setText(QString::fromStdString(*error));
}
