#include "app/MainUnit.h"

#include "display/TintProgresses.h"
#include "run/AdcConfig.h"
#include "run/BoardErrorText.h"
#include "run/RelayMasks.h"
#include "schedule/TheseUtils.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <limits>
#include <string>
#include <unistd.h>

void TMainForm::ConnectRunControl()
{
    // The Start button reads "Pause" during a run, and its click pauses then.
    connect(GoButton, &QPushButton::clicked, this, [this] {
        if (FGoButtonPauses)
            PauseButtonClick();
        else
            GoButtonClick();
    });
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(ResetButton, &QPushButton::clicked, this, &TMainForm::ResetButtonClick);
    connect(ResumeButton, &QPushButton::clicked, this, &TMainForm::ResumeButtonClick);
    connect(RecoverTime, &QTimer::timeout, this, &TMainForm::RecoverTimeTimer);
    connect(TestTime, &QTimer::timeout, this, &TMainForm::TestTimeTimer);
}

TRunTiming TMainForm::RunTiming() const
{
    return {CounterFrequency, CounterPeriod, Schedule.RepeatCycleSecs, Schedule.CountdownTotalSecs,
            Schedule.LogDivisor};
}

void TMainForm::GoButtonClick()
{
    if (TestTime->isActive())
        return;
    if (ValidateSchedule(Schedule) != ScheduleReady || Dragging || RelayDevice == -1 || AdcDevice == -1) {
        QApplication::beep();
        return;
    }
    StartRun();
}

void TMainForm::StartRun()
{
    ProcessReportLabel->clear();
    USBReportLabel->clear();
    RelayTarget = 0xFF;
    if (RelayState != RelayTarget) {
        Run.PendingAction = PendingStart;
        SetTimerEnabled(RecoverTime, true);
        return;
    }

    std::array<uint8_t, 20> block = AdcConfigBlock();
    uint32_t length = AdcConfigLength;
    if (const uint32_t code = FServices.Board.ADC_SetConfig(AdcDevice, block.data(), &length); code != 0) {
        USBReportLabel->setText(BoardError(AdcDevice, code, "configuring A/D."));
        return;
    }

    GoButton->setText("Pause");
    FGoButtonPauses = true;
    SetScheduleControlsEnabled(false);
    DoneCycleLabel->clear();
    DoneAllLabel->clear();
    DonePanel->show();
    unsetCursor();
    const TPData& last = Schedule.PS[Schedule.PSCount - 1];
    StartRunClock(Run, RunTiming(), last.On, last.Off, FServices.Clock.Counter());
    OverallProgress->SetMax(Schedule.CountdownTotalSecs);
    OverallProgress->SetPosition(0);
    SetTimerEnabled(TestTime, true);
    UpdateDoneLabels();
    FRunStartCounter = LastFreshScan = Run.LastTickCounter;
    FEndReason.reset();
    FHaltedByFault = false;
    RunEvents.Emit(TRunStarted{0.0, WallMs(), Schedule, DetectLabel->text().toStdString()});
}

double TMainForm::RunSecs(int64_t counter) const
{
    return static_cast<double>(counter - FRunStartCounter) / static_cast<double>(CounterFrequency);
}

int64_t TMainForm::WallMs() const
{
    return FServices.LocalClock.Now().toMSecsSinceEpoch();
}

// The controls that must not change the schedule or the boards during a run.
void TMainForm::SetScheduleControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(RedetectButton), static_cast<QWidget*>(RepeatEdit),
                       static_cast<QWidget*>(TotalTimeEdit), static_cast<QWidget*>(RelaysEdit),
                       static_cast<QWidget*>(RelaysUpButton), static_cast<QWidget*>(RelaysDnButton)})
        w->setEnabled(enabled);
    for (int i = 0; i < PSLimit; ++i) {
        TargetEdits[i]->setEnabled(enabled);
        ToleranceEdits[i]->setEnabled(enabled);
    }
}

void TMainForm::PauseButtonClick()
{
    if (Run.Halted || RecoverTime->isActive() || !TestTime->isActive())
        return;
    HaltRun("Stopped. Click Reset or Resume to clear this.", false);
}

// Stops the clocks and opens every relay, one per second, before Reset or Resume may be
// clicked. Pause and a voltage fault halt the same way.
void TMainForm::HaltRun(const QString& message, bool byFault)
{
    Run.Halted = true;
    FHaltedByFault = byFault;
    ShowLatestScanAtOnce();
    RunEvents.Emit(THalted{RunSecs(FServices.Clock.Counter()), WallMs(), message.toStdString(), byFault});
    CountRelaysOnTheirWay();
    RelayTarget = 0xFF;
    QString text = message;
    if (RelayState == RelayTarget) {
        ResetButton->setEnabled(true);
        ResumeButton->setEnabled(true);
    } else {
        Run.PendingAction = PendingHalt;
        SetTimerEnabled(RecoverTime, true);
        text += "\r\n(Resetting relays first...)";
    }
    ProcessReportLabel->setText(text);
}

// A relay that a write on its way closes may be closed already: recovery opens it too, in
// its turn, rather than leave it closed or open it together with the next.
void TMainForm::CountRelaysOnTheirWay()
{
    if (RelayWordOnItsWay)
        RelayState &= *RelayWordOnItsWay;
    RelayWordOnItsWay.reset();
}

void TMainForm::StopButtonClick()
{
    EndRunBecause(TRunEndReason::EndClicked);
}

void TMainForm::EndRunBecause(TRunEndReason reason, int signal)
{
    if (!TestTime->isActive())
        return;
    if (!FEndReason)
        FEndReason = {reason, signal};
    EndRun();
}

void TMainForm::EndRun()
{
    ProcessReportLabel->setText("Stopping...");
    ShowLatestScanAtOnce();
    CountRelaysOnTheirWay();
    RelayTarget = 0xFF;
    if (RelayState != RelayTarget) {
        Run.PendingAction = PendingEnd;
        SetTimerEnabled(RecoverTime, true);
        return;
    }
    SetTimerEnabled(TestTime, false);
    const auto [reason, signal] = FEndReason.value_or(std::pair{TRunEndReason::EndClicked, 0});
    RunEvents.Emit(TRunEnded{RunSecs(FServices.Clock.Counter()), WallMs(), reason, signal, Run.CyclesCompleted,
                             Run.Halted && FHaltedByFault});
    FEndReason.reset();
    Run.Halted = false;
    RequestRepaint();
    GoButton->setText("Start");
    FGoButtonPauses = false;
    ResetButton->setEnabled(false);
    ResumeButton->setEnabled(false);
    SetScheduleControlsEnabled(true);
    DonePanel->hide();
    ProcessReportLabel->clear();
    USBReportLabel->clear();
    OverallProgress->SetPosition(0);
    CompletedLabel->clear();
}

void TMainForm::ResetButtonClick()
{
    if (!Run.Halted)
        return;
    OverallProgress->SetPosition(0);
    ClearHalt(true);
}

void TMainForm::ResumeButtonClick()
{
    if (Run.Halted)
        ClearHalt(false);
}

// Both restart the current cycle at second 0; Reset also restarts the countdown.
void TMainForm::ClearHalt(bool resetOverall)
{
    RestartCycle(Run, RunTiming(), resetOverall);
    FHaltedByFault = false;
    const int64_t now = FServices.Clock.Counter();
    LastFreshScan = now; // a silent board is given its second again
    const double secs = RunSecs(now);
    if (resetOverall)
        RunEvents.Emit(TReset{secs, WallMs()});
    else
        RunEvents.Emit(TResumed{secs, WallMs()});
    UpdateDoneLabels();
    ProcessReportLabel->clear();
    USBReportLabel->clear();
    ResetButton->setEnabled(false);
    ResumeButton->setEnabled(false);
}

QString TMainForm::BoardError(int32_t device, uint32_t code, const char* what) const
{
    QString text = BoardErrorText(code, what);
    if (const std::string words = FServices.Board.StatusText(device, code); !words.empty())
        text += " " + QString::fromStdString(words) + ".";
    return text;
}

void TMainForm::ShowRelayWriteError(uint32_t code)
{
    const QString text = BoardError(RelayDevice, code, "writing to relays(will retry).");
    // A board with words for its failures knows whether its relays may be closed and says so
    // itself, on the bottom line and on standard error.
    if (!FServices.Board.StatusText(RelayDevice, code).empty())
        USBReportLabel->setText(text);
    else
        ShowRelaysInDoubt(text);
}

// A relay call that failed may have closed a relay, or left one closed: the bottom line says
// so, and standard error once per spell of failures, for a bench nobody is watching.
void TMainForm::ShowRelaysInDoubt(QString text)
{
    text += " The relays may still be closed.";
    USBReportLabel->setText(text);
    if (FRelaysInDoubt)
        return;
    FRelaysInDoubt = true;
    const std::string line = "kadmor6: " + text.toStdString() + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void TMainForm::RelaysAnswerAgain()
{
    if (!FRelaysInDoubt)
        return;
    FRelaysInDoubt = false;
    const std::string line = "kadmor6: the relay board answers again\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void TMainForm::RecoverTimeTimer()
{
    if (!RecoverTime->isActive())
        return;
    if (auto word = NextRecoveryWord(RelayState, RelayTarget)) {
        const uint32_t code = FServices.Board.DIO_WriteAll(RelayDevice, &*word);
        // A write on its way to a device is asked after again shortly; the next relay still
        // waits a second from this one's confirmation.
        const bool pending = code != 0 && FServices.Board.IsPending(code);
        const int interval = pending ? RecoverConfirmPollMs : RecoverIntervalMs;
        if (RecoverTime->interval() != interval)
            RecoverTime->setInterval(interval); // restarts it
        if (code != 0) {
            if (!pending)
                ShowRelayWriteError(code);
            return;
        }
        RelaysAnswerAgain();
        RelayState = *word;
        RunEvents.Emit(TRelaySwitched{RunSecs(FServices.Clock.Counter()), WallMs(), *word, true});
    }
    // Only the eight relay bits can differ; once they agree the relays are where wanted.
    if (!NextRecoveryWord(RelayState, RelayTarget))
        RelayState = RelayTarget;
    if (RelayState != RelayTarget)
        return;

    SetTimerEnabled(RecoverTime, false);
    const TPendingAction action = Run.PendingAction;
    Run.PendingAction = PendingNothing;
    switch (action) {
    case PendingStart:
        StartRun();
        break;
    case PendingEnd:
        EndRun();
        break;
    case PendingHalt: {
        ResetButton->setEnabled(true);
        ResumeButton->setEnabled(true);
        const std::string caption = ProcessReportLabel->text().toStdString();
        const int32_t p = LastCharPos('\r', caption, std::numeric_limits<int32_t>::max());
        if (p > 0)
            ProcessReportLabel->setText(QString::fromStdString(caption.substr(0, p - 1)));
        break;
    }
    default:
        break;
    }
}

namespace {

QString DoneText(const QDateTime& now, double secondsAhead, const QString& format)
{
    const qint64 ms = std::llround(std::clamp(secondsAhead, -1e12, 1e12) * 1000.0);
    return QLocale().toString(now.addMSecs(ms), format);
}

} // namespace

void TMainForm::UpdateDoneLabels()
{
    const QDateTime now = FServices.LocalClock.Now();
    UpdateCountdownLabel();
    DoneCycleLabel->setText("Cycle Done: "
                            + DoneText(now, Schedule.RepeatCycleSecs - static_cast<double>(Run.CycleTime), DoneTimeFormat));
    DoneAllLabel->setText("Overall Done: "
                          + DoneText(now, Schedule.CountdownTotalSecs - static_cast<double>(Run.OverallElapsed),
                                     DoneTimeFormat));
}

void TMainForm::UpdateCountdownLabel()
{
    CountdownLabel->setText("Overall Left: " + QString::fromStdString(SecsToText(Run.OverallLeftSecs, 0)));
}
