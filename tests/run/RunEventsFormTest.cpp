// What the run tells its observers, in order, as an operator drives it through a start,
// relay switches, a pause, a resume, a voltage fault and End; and that a silent A/D board
// is never judged on its old readings.
#include "FormFixture.h"
#include "RecordedRunEvents.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using TCall = TScriptedFendra::TCall;

class RunEventsTest : public FormFixture {
protected:
    TMainForm& StartedForm()
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        form.RunEvents.Add(&Events);
        Board.ScanVolts.fill(5);
        form.GoButton->click();
        return form;
    }

    // The kinds of the recorded events, scans left out, as variant indexes.
    std::vector<size_t> KindsBesidesScans() const
    {
        std::vector<size_t> kinds;
        for (const TRunEvent& e : Events.Events)
            if (!std::holds_alternative<TScan>(e))
                kinds.push_back(e.index());
        return kinds;
    }

    TRecordedRunEvents Events;
};

template <typename T>
const size_t Kind = TRunEvent(std::in_place_type<T>).index();

} // namespace

TEST_F(RunEventsTest, ARunTellsEachStepInOrder)
{
    TMainForm& form = StartedForm();
    TickFor(1.5);      // PS1 closes at once, PS2 a second later
    form.GoButton->click(); // pause
    Recover(2);
    form.ResumeButton->click();
    Tick();
    Board.ScanVolts[0] = 4.2; // PS1 sags once settled again
    TickFor(0.6);
    Recover(1);
    form.StopButton->click();

    EXPECT_EQ(KindsBesidesScans(),
              (std::vector<size_t>{Kind<TRunStarted>, Kind<TRelaySwitched>, Kind<TRelaySwitched>, Kind<THalted>,
                                   Kind<TRelaySwitched>, Kind<TRelaySwitched>, Kind<TResumed>, Kind<TRelaySwitched>,
                                   Kind<TFault>, Kind<THalted>, Kind<TRelaySwitched>, Kind<TRunEnded>}));
    const auto started = Events.Of<TRunStarted>();
    EXPECT_EQ(started.at(0).Schedule.PSCount, 6);
    EXPECT_EQ(started.at(0).BoardsFound, form.DetectLabel->text().toStdString());

    const auto switched = Events.Of<TRelaySwitched>();
    EXPECT_EQ(switched.at(0).RelayWord, 0xFE);
    EXPECT_FALSE(switched.at(0).Recovery);
    EXPECT_EQ(switched.at(2).RelayWord, 0xFE);
    EXPECT_TRUE(switched.at(2).Recovery);

    const auto fault = Events.Of<TFault>().at(0);
    EXPECT_EQ(fault.Relays, (std::vector<int32_t>{0}));
    EXPECT_EQ(fault.Message, "PS1, expected 5V, got 4.2V. Click Reset or Resume to clear this fault.");
    const auto halted = Events.Of<THalted>();
    EXPECT_FALSE(halted.at(0).ByFault);
    EXPECT_TRUE(halted.at(1).ByFault);

    const auto ended = Events.Of<TRunEnded>().at(0);
    EXPECT_EQ(ended.Reason, TRunEndReason::EndClicked);
    EXPECT_TRUE(ended.AfterFault);
    EXPECT_GT(ended.RunSecs, 2.0);

    // Scans: every tick, judged only once the latest switch has settled.
    const auto scans = Events.Of<TScan>();
    ASSERT_GT(scans.size(), 100u);
    EXPECT_FALSE(scans.front().Judging);
    EXPECT_EQ(scans.front().RelayWord, 0xFF); // read before PS1 closed
    EXPECT_TRUE(scans[50].Judging);
    EXPECT_DOUBLE_EQ(scans[1].RunSecs - scans[0].RunSecs, 0.015);
}

TEST_F(RunEventsTest, ASilentAdcBoardIsNeverJudgedAndHaltsTheRunAfterASecond)
{
    TMainForm& form = StartedForm();
    TickFor(0.6); // PS1 closed and settled
    Board.SetResult(TCall::GetScanV, 5);
    Board.ScanVolts.fill(0); // the supply died too, but the board cannot tell
    TickFor(0.9);
    EXPECT_FALSE(form.Run.Halted);
    EXPECT_EQ(form.USBReportLabel->text(), "Error 5 reading from A/D(will retry).");
    TickFor(0.15);
    ASSERT_TRUE(form.Run.Halted);
    EXPECT_EQ(form.ProcessReportLabel->text(),
              "A/D board not read for 1 s: Error 5 reading from A/D. Click Reset or Resume to clear this fault."
              "\r\n(Resetting relays first...)");
    EXPECT_TRUE(form.RecoverTime->isActive());
    const auto scans = Events.Of<TScan>();
    for (size_t i = 41; i < scans.size(); ++i) {
        EXPECT_FALSE(scans[i].Fresh) << i;
        EXPECT_FALSE(scans[i].Judging) << i;
    }
    EXPECT_EQ(Events.Of<TFault>().at(0).Relays, (std::vector<int32_t>{0, 1}));
}
