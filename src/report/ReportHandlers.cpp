#include "app/MainUnit.h"

#include <QLabel>

// A report that could not be written is told on the bottom line; the run and its log are
// not touched.
void TMainForm::ReportWritten(const TReportWritten& outcome)
{
    if (!outcome.Error.empty())
        USBReportLabel->setText(QString::fromStdString("Report not written: " + outcome.Error));
}
