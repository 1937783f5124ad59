#include "app/MainUnit.h"

#include "display/TintProgresses.h"
#include "run/RelayMasks.h"
#include "run/VoltCheck.h"

#include <QLabel>
#include <QTimer>

// The heart of a run, every 15 ms: scan, keep time, count cycles, log, switch the relays
// through the schedule and watch the volts of the closed ones once they have settled.
void TMainForm::TestTimeTimer()
{
    if (!TestTime->isActive() || RecoverTime->isActive())
        return;
    const uint32_t scanCode = FServices.Board.ADC_GetScanV(AdcDevice, ScanVolts.data());
    const int64_t now = FServices.Clock.Counter();
    const bool pending = scanCode != 0 && FServices.Board.IsPending(scanCode);
    if (scanCode == 0)
        LastFreshScan = now;
    else if (!pending)
        USBReportLabel->setText(BoardError(AdcDevice, scanCode, "reading from A/D(will retry)."));
    // A device that answers but has no newer scan yet leaves its latest readings standing,
    // for a second at most: then the silent board's rule below applies.
    ScanFresh = scanCode == 0 || (pending && ScanFresh && now - LastFreshScan < CounterFrequency);

    TScan scan{RunSecs(now), ScanVolts, ScanFresh, false, static_cast<uint16_t>(RelayState)};
    const bool halted = Run.Halted;
    const TClockStep step = AdvanceRunClock(Run, RunTiming(), now);
    if (!halted) {
        if (step.LeftChanged)
            UpdateCountdownLabel();
        OverallProgress->SetPosition(ElapsedWholeSeconds(Run, RunTiming()));
        if (step.Wrapped)
            CompletedLabel->setText(QString("%1 Cycles Completed").arg(Run.CyclesCompleted));
        if (step.LogNow)
            WriteLogRow();
        if (!step.Ended)
            scan.Judging = SwitchOrWatchRelays(now, scanCode);
    }
    scan.CyclesCompleted = Run.CyclesCompleted;
    scan.CycleSecs = Run.CycleTime;
    scan.OverallLeftSecs = Run.OverallLeftSecs;
    RunEvents.Emit(scan);
    if (!halted && step.Ended) {
        EndRunBecause(TRunEndReason::TimeUsed);
        return;
    }
    if (step.Refresh)
        UpdateDoneLabels();
    RequestRepaint();
}

// Gives whether the volts were judged on this tick: only a reading taken after the latest
// switch has settled counts, so a board that stopped answering never passes a supply.
bool TMainForm::SwitchOrWatchRelays(int64_t now, uint32_t scanCode)
{
    const uint16_t mask = WantedRelayMask(Schedule, Run.CycleTicks, CounterFrequency);
    if (mask != RelayState) {
        uint16_t word = mask;
        if (const uint32_t code = FServices.Board.DIO_WriteAll(RelayDevice, &word); code != 0) {
            // A confirmation on its way shows nothing: the next tick asks again.
            if (FServices.Board.IsPending(code))
                RelayWordOnItsWay = mask;
            else
                ShowRelayWriteError(code);
            return false;
        }
        RelayWordOnItsWay.reset();
        RelaysAnswerAgain();
        RelayState = RelayTarget = mask;
        Run.CheckNotBefore = now + SettleTicks;
        RunEvents.Emit(TRelaySwitched{RunSecs(now), WallMs(), mask, false});
        return false;
    }
    if (now - Run.CheckNotBefore < 0)
        return false; // still settling
    if (!ScanFresh) {
        if (now - LastFreshScan >= CounterFrequency)
            FaultRun(now, ClosedRelays(Schedule, mask),
                     QString("A/D board not read for 1 s: %1 Click Reset or Resume to clear this fault.")
                         .arg(BoardError(AdcDevice, scanCode, "reading from A/D.")));
        return false;
    }
    const std::vector<int32_t> faulty = FaultyRelays(Schedule, mask, ScanVolts);
    if (!faulty.empty())
        FaultRun(now, faulty, QString::fromStdString(FaultMessage(Schedule, faulty, ScanVolts)));
    return true;
}

void TMainForm::FaultRun(int64_t now, std::vector<int32_t> relays, const QString& message)
{
    RunEvents.Emit(TFault{RunSecs(now), WallMs(), std::move(relays), message.toStdString()});
    HaltRun(message, true);
}
