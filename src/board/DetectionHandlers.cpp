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
    const std::string relayIdentity = RelayDevice != -1 ? FServices.Board.Identity(RelayDevice) : std::string();
    const std::string adcIdentity = AdcDevice != -1 ? FServices.Board.Identity(AdcDevice) : std::string();
    DetectLabel->setText(QString::fromStdString(DetectCaption(RelayDevice, AdcDevice, relayIdentity, adcIdentity)));
    if (const std::string error = FServices.Board.LoadError(); !error.empty())
        USBReportLabel->setText(QString::fromStdString(error));
    SettingsChanged();
    // Relays left closed (by a crash or another program) are opened before anything else.
    if (RelayDevice != -1 && RelayState != RelayTarget)
        SetTimerEnabled(RecoverTime, true);
}
