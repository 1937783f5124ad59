#include "app/MainUnit.h"

#include "display/TintProgresses.h"
#include "run/BoardErrorText.h"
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
    TFendraLibrary& board = FServices.Board;
    if (const uint32_t code = board.ADC_GetScanV(AdcDevice, ScanVolts.data()); code != 0)
        USBReportLabel->setText(BoardErrorText(code, "reading from A/D(will retry)."));

    const int64_t now = FServices.Clock.Counter();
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
        if (step.Ended) {
            EndRun();
            return;
        }
        SwitchOrWatchRelays(now);
    }
    if (step.Refresh)
        UpdateDoneLabels();
    RequestRepaint();
}

void TMainForm::SwitchOrWatchRelays(int64_t now)
{
    const uint16_t mask = WantedRelayMask(Schedule, Run.CycleTicks, CounterFrequency);
    if (mask != RelayState) {
        uint16_t word = mask;
        if (const uint32_t code = FServices.Board.DIO_WriteAll(RelayDevice, &word); code != 0) {
            USBReportLabel->setText(BoardErrorText(code, "writing to relays(will retry)."));
            return;
        }
        RelayState = RelayTarget = mask;
        Run.CheckNotBefore = now + SettleTicks;
        return;
    }
    if (now - Run.CheckNotBefore < 0)
        return; // still settling
    const std::vector<int32_t> faulty = FaultyRelays(Schedule, mask, ScanVolts);
    if (!faulty.empty())
        HaltRun(QString::fromStdString(FaultMessage(Schedule, faulty, ScanVolts)));
}
