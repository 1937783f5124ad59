// What a report says about a run is collected from the run's events: volt checks count only
// judged fresh readings of closed relays, a fault or a reading out of tolerance fails a
// supply, and nothing outside a run reaches the record.
#include "report/RunRecord.h"

#include <gtest/gtest.h>

namespace {

// Two relays in use, PS1 5 V +-0.1, PS2 12 V +-0.5.
TRunStarted Started()
{
    TRunStarted started;
    started.WallMs = 1'700'000'000'000;
    started.Schedule.PSCount = 2;
    started.Schedule.PS[1].TarV = 12;
    started.Schedule.PS[1].TolV = 0.5;
    return started;
}

// A recorder and the history it takes its trends from, told of each event in that order.
struct TRecording {
    TReadingsHistory History;
    TRunRecorder Recorder{History};

    std::optional<TRunRecord> Take(const TRunEvent& event)
    {
        History.RunEvent(event);
        return Recorder.Take(event);
    }
};

TScan Scan(double secs, uint16_t word, double v1, double v2, bool judging = true, bool fresh = true)
{
    TScan scan;
    scan.RunSecs = secs;
    scan.RelayWord = word;
    scan.Volts[0] = v1;
    scan.Volts[1] = v2;
    scan.Judging = judging;
    scan.Fresh = fresh;
    return scan;
}

} // namespace

TEST(RunRecordTest, FiguresAndVerdictsComeFromJudgedReadingsOfClosedRelays)
{
    TRecording recorder;
    EXPECT_FALSE(recorder.Take(Scan(0, 0xFC, 1, 1))); // before the run: passed over
    EXPECT_FALSE(recorder.Take(Started()));
    recorder.Take(Scan(0.1, 0xFE, 0, 0, false));       // just switched: not judged
    recorder.Take(Scan(0.6, 0xFE, 5.05, 0));           // PS1 closed, PS2 open
    recorder.Take(Scan(0.7, 0xFE, 4.95, 0));
    recorder.Take(Scan(0.8, 0xFC, 4.98, 11.9, true, false)); // a stale scan judges nothing
    recorder.Take(Scan(1.6, 0xFC, 5.0, 11.7));
    recorder.Take(Scan(1.7, 0xFC, 5.0, 11.4));         // PS2 out of tolerance
    recorder.Take(TLogRowWritten{1.8, 0, {}, "Log 2024.03.07.csv"});
    recorder.Take(TLogRowWritten{2.8, 0, {}, "Log 2024.03.07.csv"});
    recorder.Take(TLogRowWritten{3.8, 0, {}, "Log 2024.03.08.csv"});
    const auto record = recorder.Take(TRunEnded{4.0, 0, TRunEndReason::EndClicked, 0, 3, false});
    ASSERT_TRUE(record);

    const TRelayFigures& ps1 = record->Relays[0];
    EXPECT_EQ(ps1.Checks, 4);
    EXPECT_EQ(ps1.Min, 4.95);
    EXPECT_EQ(ps1.Max, 5.05);
    EXPECT_NEAR(ps1.Sum / static_cast<double>(ps1.Measured), 5.0, 1e-12);
    EXPECT_EQ(RelayVerdict(ps1), TRelayVerdict::Pass);

    const TRelayFigures& ps2 = record->Relays[1];
    EXPECT_EQ(ps2.Checks, 2);
    EXPECT_EQ(ps2.Min, 11.4);
    EXPECT_EQ(RelayVerdict(ps2), TRelayVerdict::Fail);
    EXPECT_EQ(RelayVerdict(record->Relays[2]), TRelayVerdict::NotChecked); // not in use

    EXPECT_EQ(record->LogFiles, (std::vector<std::string>{"Log 2024.03.07.csv", "Log 2024.03.08.csv"}));
    EXPECT_EQ(record->End.CyclesCompleted, 3);
    // The trends cover the whole run from the history.
    EXPECT_EQ(record->Trends[1].Columns.size(), static_cast<size_t>(TRunRecorder::TrendColumns));
    EXPECT_EQ(record->Trends[1].To, 4.0);
    EXPECT_TRUE(record->Trends[2].Columns.empty()); // not in use
    EXPECT_FALSE(recorder.Take(Scan(5, 0xFC, 0, 0))); // after the end: passed over
}

TEST(RunRecordTest, FaultsPausesAndResumesAreKeptInOrderAndAFaultFailsItsRelays)
{
    TRecording recorder;
    recorder.Take(Started());
    recorder.Take(THalted{1.0, 10, "Stopped. Click Reset or Resume to clear this.", false});
    recorder.Take(TResumed{2.0, 20});
    // The A/D board fell silent: PS2 fails without a reading to show for it.
    recorder.Take(TFault{3.0, 30, {1}, "A/D board not read for 1 s: ..."});
    recorder.Take(THalted{3.0, 30, "A/D board not read for 1 s: ...", true});
    recorder.Take(TReset{4.0, 40});
    const auto record = recorder.Take(TRunEnded{5.0, 50, TRunEndReason::TimeUsed, 0, 0, false});
    ASSERT_TRUE(record);

    using K = TRunIncident::TKind;
    ASSERT_EQ(record->Incidents.size(), 4u); // the fault's own halt is told by the fault
    EXPECT_EQ(record->Incidents[0].Kind, K::Paused);
    EXPECT_EQ(record->Incidents[1].Kind, K::Resumed);
    EXPECT_EQ(record->Incidents[2].Kind, K::Fault);
    EXPECT_EQ(record->Incidents[2].WallMs, 30);
    EXPECT_EQ(record->Incidents[2].Relays, (std::vector<int32_t>{1}));
    EXPECT_EQ(record->Incidents[3].Kind, K::Reset);
    EXPECT_EQ(RelayVerdict(record->Relays[1]), TRelayVerdict::Fail);
    EXPECT_EQ(record->Relays[1].Checks, 0);

    // A new run starts with a clean record.
    recorder.Take(Started());
    const auto next = recorder.Take(TRunEnded{});
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->Incidents.empty());
    EXPECT_EQ(RelayVerdict(next->Relays[1]), TRelayVerdict::NotChecked);
}
