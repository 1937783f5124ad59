// Runs on a real window with a scripted board and a manual clock: starting (also after
// relay recovery), the run tick switching relays and watching volts, pausing, faults,
// Reset and Resume, ending, and the board errors on the way.
#include "FormFixture.h"

#include "display/TintProgresses.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using TCall = TScriptedFendra::TCall;

class RunFormTest : public FormFixture {
protected:
    TMainForm& ReadyForm()
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        return form;
    }

    void SetAllVolts(double v) { Board.ScanVolts.fill(v); }

    std::vector<uint16_t> Writes() const { return Board.WrittenWords(); }
};

} // namespace

TEST_F(RunFormTest, StartConfiguresTheAdcAndRuns)
{
    TMainForm& form = ReadyForm();
    form.GoButton->click();
    EXPECT_EQ(form.GoButton->text(), "Pause");
    EXPECT_TRUE(form.TestTime->isActive());
    EXPECT_FALSE(form.DonePanel->isHidden());
    EXPECT_EQ(form.CountdownLabel->text(), "Overall Left: 1:00:00");
    EXPECT_TRUE(form.DoneCycleLabel->text().startsWith("Cycle Done: "));
    for (QWidget* w : {static_cast<QWidget*>(form.RedetectButton), static_cast<QWidget*>(form.RepeatEdit),
                       static_cast<QWidget*>(form.RelaysUpButton), static_cast<QWidget*>(form.TargetEdits[7])})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form.LogTimeEdit->isEnabled());

    const auto configs = Board.CallsOf(TCall::SetConfig);
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].Device, 1);
    EXPECT_EQ(configs[0].Length, 20u);
    const std::vector<uint8_t> block = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x00, 0x14, 0x70, 0x0F};
    EXPECT_EQ(configs[0].Block, block);
}

TEST_F(RunFormTest, StartWaitsForRecoveryToOpenClosedRelays)
{
    Board.SetRelayState(0, 0xFA);
    WriteFile("Kadmor_6.ini", "[GENERAL]\nPSMAX=4\n");
    TMainForm& form = ReadyForm();
    EXPECT_TRUE(form.RecoverTime->isActive()); // detection found closed relays
    form.GoButton->click();
    form.GoButton->click(); // a second start while one waits changes nothing
    EXPECT_FALSE(form.TestTime->isActive());
    EXPECT_EQ(form.Run.PendingAction, PendingStart);

    Recover(1);
    EXPECT_EQ(Writes(), (std::vector<uint16_t>{0xFE}));
    EXPECT_FALSE(form.TestTime->isActive());
    Recover(1);
    EXPECT_EQ(Writes(), (std::vector<uint16_t>{0xFE, 0xFF}));
    EXPECT_TRUE(form.TestTime->isActive());
    EXPECT_FALSE(form.RecoverTime->isActive());
    EXPECT_EQ(Board.CallsOf(TCall::SetConfig).size(), 1u);
}

TEST_F(RunFormTest, RecoveryOpensARelayClosedOutsideTheRelaysInUse)
{
    Board.SetRelayState(0, 0x7F); // relay 8 closed, six relays in use
    TMainForm& form = ReadyForm();
    form.GoButton->click();
    Recover(1);
    EXPECT_EQ(Writes(), (std::vector<uint16_t>{0xFF}));
    EXPECT_TRUE(form.TestTime->isActive());
}

TEST_F(RunFormTest, FirstTickClosesPs1AndVoltsAreWatchedAfterHalfASecond)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(0); // no supply delivers
    form.GoButton->click();
    Tick();
    EXPECT_EQ(Writes(), (std::vector<uint16_t>{0xFE}));
    TickFor(0.48);
    EXPECT_FALSE(form.Run.Halted);
    TickFor(0.05);
    EXPECT_TRUE(form.Run.Halted);
    EXPECT_EQ(form.ProcessReportLabel->text(),
              "PS1, expected 5V, got 0V. Click Reset or Resume to clear this fault.\r\n(Resetting relays first...)");
    EXPECT_TRUE(form.RecoverTime->isActive());
    EXPECT_FALSE(form.ResetButton->isEnabled());

    Recover(1);
    EXPECT_EQ(Writes().back(), 0xFF);
    EXPECT_TRUE(form.ResetButton->isEnabled());
    EXPECT_TRUE(form.ResumeButton->isEnabled());
    EXPECT_EQ(form.ProcessReportLabel->text(), "PS1, expected 5V, got 0V. Click Reset or Resume to clear this fault.");
}

TEST_F(RunFormTest, GoodVoltsKeepTheRunGoingThroughTheSchedule)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(5.05);
    form.GoButton->click();
    TickFor(20);
    EXPECT_FALSE(form.Run.Halted);
    // Each relay closed in turn, then opened in reverse order.
    EXPECT_EQ(Writes(), (std::vector<uint16_t>{0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF}));
    EXPECT_EQ(form.OverallProgress->Position(), 20);
}

TEST_F(RunFormTest, PauseOpensTheRelaysThenResetOrResumeContinue)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(5);
    form.GoButton->click();
    TickFor(1.5); // PS1 and PS2 closed
    form.GoButton->click();
    EXPECT_EQ(form.ProcessReportLabel->text(),
              "Stopped. Click Reset or Resume to clear this.\r\n(Resetting relays first...)");
    form.GoButton->click(); // a click while halted does nothing
    Recover(2);
    EXPECT_EQ(form.ProcessReportLabel->text(), "Stopped. Click Reset or Resume to clear this.");
    EXPECT_EQ(form.RelayState, 0xFFu);

    const float elapsed = form.Run.OverallElapsed;
    TickFor(1); // halted: time stands still
    EXPECT_EQ(form.Run.OverallElapsed, elapsed);
    form.ResumeButton->click();
    EXPECT_FALSE(form.Run.Halted);
    EXPECT_EQ(form.Run.CycleTime, 0.0f);
    EXPECT_EQ(form.Run.OverallElapsed, elapsed);
    EXPECT_FALSE(form.ResetButton->isEnabled());

    TickFor(0.1);
    form.GoButton->click(); // PS1 closed again
    Recover(1);
    form.ResetButton->click();
    EXPECT_EQ(form.Run.OverallElapsed, 0.0f);
    EXPECT_EQ(form.OverallProgress->Position(), 0);
}

TEST_F(RunFormTest, PauseWithAllRelaysOpenEnablesResetAtOnce)
{
    TMainForm& form = ReadyForm();
    form.Schedule.PS[0].On = 0;
    form.GoButton->click();
    form.GoButton->click(); // before the first tick: nothing closed yet
    EXPECT_TRUE(form.ResetButton->isEnabled());
    EXPECT_EQ(form.ProcessReportLabel->text(), "Stopped. Click Reset or Resume to clear this.");
}

TEST_F(RunFormTest, EndWaitsForTheRelaysThenReturnsToIdle)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(5);
    form.GoButton->click();
    TickFor(1.5);
    form.StopButton->click();
    EXPECT_EQ(form.ProcessReportLabel->text(), "Stopping...");
    EXPECT_TRUE(form.TestTime->isActive());
    Recover(1);
    EXPECT_TRUE(form.TestTime->isActive());
    Recover(1);
    EXPECT_FALSE(form.TestTime->isActive());
    EXPECT_EQ(form.GoButton->text(), "Start");
    EXPECT_TRUE(form.DonePanel->isHidden());
    EXPECT_EQ(form.ProcessReportLabel->text(), "");
    EXPECT_TRUE(form.RepeatEdit->isEnabled());
    form.GoButton->click();
    EXPECT_TRUE(form.TestTime->isActive()); // the Start button starts again
}

TEST_F(RunFormTest, EndWhileHaltedWithRelaysOpenIsImmediate)
{
    TMainForm& form = ReadyForm();
    form.GoButton->click();
    form.GoButton->click();
    form.StopButton->click();
    EXPECT_FALSE(form.TestTime->isActive());
    EXPECT_EQ(form.ProcessReportLabel->text(), "");
}

TEST_F(RunFormTest, BoardErrorsAreShownAndRetried)
{
    TMainForm& form = ReadyForm();
    Board.QueueResult(TCall::SetConfig, 7);
    form.GoButton->click();
    EXPECT_EQ(form.USBReportLabel->text(), "Error 7 configuring A/D.");
    EXPECT_FALSE(form.TestTime->isActive());

    form.GoButton->click();
    EXPECT_TRUE(form.TestTime->isActive());
    EXPECT_EQ(form.USBReportLabel->text(), "");
    Board.QueueResult(TCall::GetScanV, 4294967295u);
    Board.QueueResult(TCall::WriteAll, 9);
    Tick();
    EXPECT_EQ(form.USBReportLabel->text(), "Error 9 writing to relays(will retry). The relays may still be closed.");
    EXPECT_TRUE(Writes().empty());
    Tick();
    EXPECT_EQ(Writes(), (std::vector<uint16_t>{0xFE}));

    form.GoButton->click(); // pause: recovery must open PS1
    Board.SetResult(TCall::WriteAll, 5);
    Recover(3);
    EXPECT_EQ(form.USBReportLabel->text(), "Error 5 writing to relays(will retry). The relays may still be closed.");
    EXPECT_EQ(form.RelayState, 0xFEu);
    EXPECT_TRUE(form.RecoverTime->isActive());
}

// A board whose devices answer on a thread of their own says "on its way" until a device
// confirms a write: the tick and recovery then show nothing and ask again, recovery at the
// tick's pace, and the next relay still waits a second from the confirmation.
TEST_F(RunFormTest, AConfirmationOnItsWayShowsNoErrorAndKeepsRecoveryToOnePerSecond)
{
    constexpr uint32_t pending = 1000;
    Board.PendingStatus = pending;
    Board.StatusWords[4] = "Relays: modbus-tcp 10.0.0.5:502 unit 1: no answer within 500 ms";
    SetAllVolts(5);
    TMainForm& form = ReadyForm();
    form.GoButton->click();
    Board.QueueResult(TCall::WriteAll, pending);
    Board.QueueResult(TCall::WriteAll, pending);
    Board.QueueResult(TCall::GetScanV, pending);
    Tick();
    Tick();
    EXPECT_EQ(form.USBReportLabel->text(), "");
    EXPECT_EQ(form.RelayState, 0xFFu);
    Tick();
    EXPECT_EQ(form.RelayState, 0xFEu);
    // A real error still shows, with the board's words for it.
    form.Schedule.PS[0].Off = 0; // PS1 wants to open now
    Board.QueueResult(TCall::WriteAll, 4);
    Tick();
    EXPECT_EQ(form.USBReportLabel->text(), "Error 4 writing to relays(will retry). "
                                           "Relays: modbus-tcp 10.0.0.5:502 unit 1: no answer within 500 ms.");

    form.USBReportLabel->clear();
    form.GoButton->click(); // pause: recovery opens PS1 if the tick did not
    form.RelayState = 0xFC;  // two relays to open
    Board.QueueResult(TCall::WriteAll, pending);
    Recover(1);
    EXPECT_EQ(form.RecoverTime->interval(), RecoverConfirmPollMs);
    EXPECT_EQ(form.RelayState, 0xFCu);
    Recover(1);
    EXPECT_EQ(form.RecoverTime->interval(), RecoverIntervalMs);
    EXPECT_EQ(form.RelayState, 0xFEu); // the higher one first
    EXPECT_EQ(form.USBReportLabel->text(), "");
    Recover(1);
    EXPECT_EQ(form.RelayState, 0xFFu);
    EXPECT_FALSE(form.RecoverTime->isActive());
}

// A scan on its way leaves the latest readings standing, judged and logged, for a second;
// then the board counts as silent, without an error text before that.
TEST_F(RunFormTest, ScansOnTheirWayKeepTheLatestReadingsForASecond)
{
    constexpr uint32_t pending = 1000;
    Board.PendingStatus = pending;
    SetAllVolts(5);
    TMainForm& form = ReadyForm();
    form.GoButton->click();
    Tick();
    Board.SetResult(TCall::GetScanV, pending);
    TickFor(0.9);
    EXPECT_TRUE(form.ScanFresh);
    EXPECT_FALSE(form.Run.Halted);
    TickFor(1.5);
    EXPECT_TRUE(form.Run.Halted);
    EXPECT_TRUE(form.ProcessReportLabel->text().startsWith("A/D board not read for 1 s"))
        << form.ProcessReportLabel->text().toStdString();
    EXPECT_EQ(form.USBReportLabel->text(), "");
}

TEST_F(RunFormTest, ALateTickCountsOneTenthOfASecond)
{
    TMainForm& form = ReadyForm();
    form.GoButton->click();
    Tick(2.0);
    EXPECT_FLOAT_EQ(form.Run.CycleTime, 0.1f);
    EXPECT_FLOAT_EQ(form.Run.OverallElapsed, 0.1f);
}

TEST_F(RunFormTest, TheLastTickStillLogsBeforeTheRunEnds)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(5);
    form.Schedule.RepeatCycleSecs = 20;
    form.Schedule.CountdownTotalSecs = 29;
    form.Schedule.PSCount = 1;
    form.Schedule.PS[0].Off = 18; // rows at second 9 of each cycle: 9 s and 29 s
    form.Schedule.ViewSpanSecs = ViewSpanTarget(form.Schedule);
    form.GoButton->click();
    ASSERT_TRUE(form.TestTime->isActive());
    int ticks = 0;
    while (form.ProcessReportLabel->text() != "Stopping..." && ++ticks < 3000)
        Tick();
    EXPECT_EQ(form.Run.CyclesCompleted, 1);
    EXPECT_GE(form.Run.OverallElapsed, 29.0f);
    std::ifstream log(Dir.filePath("Log 2024.03.07.csv").toStdString());
    std::string line;
    int rows = 0;
    while (std::getline(log, line))
        ++rows;
    EXPECT_EQ(rows, 3); // the header and both rows
    Recover(1);
    EXPECT_FALSE(form.TestTime->isActive());
}

TEST_F(RunFormTest, AnHourOf15MsTicksEndsOnTimeWithItsCycles)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(5);
    form.GoButton->click();
    int64_t ticks = 0;
    while (form.TestTime->isActive() && ticks < 300'000) {
        Tick();
        ++ticks;
        if (form.RecoverTime->isActive())
            Recover(8);
    }
    EXPECT_FALSE(form.TestTime->isActive());
    EXPECT_EQ(ticks, 240'000); // 3600 s / 15 ms: the end comes on the tick that uses the time up
    EXPECT_EQ(form.Run.CyclesCompleted, 4);
}

TEST_F(RunFormTest, ClosingTheWindowDuringARunLeavesTheRelaysAsWritten)
{
    TMainForm& form = ReadyForm();
    SetAllVolts(5);
    form.GoButton->click();
    TickFor(1.5);
    const size_t writes = Writes().size();
    Form.reset();
    EXPECT_EQ(Writes().size(), writes);
    EXPECT_EQ(Board.RelayState(0), 0xFCu); // PS1 and PS2 still closed
}
