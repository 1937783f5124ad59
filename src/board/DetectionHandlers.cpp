/*
 * Re-detection on the main form runs DetectBoards with the form's relay state and stores the
 * indexes and state it returns. It then shows the caption and reports any failures, and starts
 * relay recovery when the state read differs from RelayTarget.
 */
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
    const QString failures = QString::fromStdString(found.Failures);
    // A library load error wins over the in-doubt display and is shown after any failures in the
    // same label. Failures go to ShowRelaysInDoubt only when no relay board was found.
    if (const std::string loadError = FServices.Board.LoadError(); !loadError.empty())
        USBReportLabel->setText((failures.isEmpty() ? QString() : failures + " ") + QString::fromStdString(loadError));
    else if (RelayDevice == -1 && !failures.isEmpty())
        ShowRelaysInDoubt(failures); // the device that did not answer may be the relay board
    else if (!failures.isEmpty())
        USBReportLabel->setText(failures);
    if (RelayDevice != -1)
        RelaysAnswerAgain();
    SettingsChanged();
    // Relays left closed (by a crash or another program) are opened before anything else.
    if (RelayDevice != -1 && RelayState != RelayTarget)
        SetTimerEnabled(RecoverTime, true);
}
