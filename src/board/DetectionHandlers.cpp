#include "app/MainUnit.h"

#include "board/Detection.h"

#include <QLabel>
#include <QTimer>

void TMainForm::RedetectButtonClick()
{
    if (TestTime->isActive())
        return;
    const TDetection found = DetectBoards(FServices.Board, RelayState);
    RelayDevice = found.RelayDevice;
    AdcDevice = found.AdcDevice;
    RelayState = found.RelayState;
    DetectLabel->setText(QString::fromStdString(DetectCaption(RelayDevice, AdcDevice)));
    if (const std::string error = FServices.Board.LoadError(); !error.empty())
        USBReportLabel->setText(QString::fromStdString(error));
    SettingsChanged();
    // Relays left closed (by a crash or another program) are opened before anything else.
    if (RelayDevice != -1 && RelayState != RelayTarget)
        SetTimerEnabled(RecoverTime, true);
}
