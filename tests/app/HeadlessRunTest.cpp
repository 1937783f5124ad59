// The program run headless on the simulated rig, as a script or CI job would run it: how
// each kind of ending shows in the exit status, the output, the log, the relay writes and
// the run's report.
#include "ProgramRunFixture.h"
#include "ReportDocument.h"

#include <csignal>

namespace {

using HeadlessRunTest = ProgramRunTest;

// The report a run's summary names, read back; the only one in the run's folder.
TReportDocument ReportOfRun(const QString& out, const QTemporaryDir& dir)
{
    const QString path = out.section("\nReport: ", 1).section('\n', 0, 0);
    EXPECT_FALSE(path.isEmpty()) << out.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({"Report *.html"}).size(), 1);
    return TReportDocument::Load(path);
}

} // namespace

TEST_F(HeadlessRunTest, ARunThatUsesItsTimeEndsWithStatusZeroAndItsRows)
{
    WriteSettings(OneRelay);
    WriteRig("trace rig.trace\n");
    Start();
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    EXPECT_TRUE(Out.contains("DetectLabel: Detected: | Relays @ 0 | A/D @ 1")) << Out.toStdString();
    EXPECT_TRUE(Out.contains("CompletedLabel: 1 Cycles Completed")) << Out.toStdString();
    EXPECT_EQ(RelayWrites(), (QStringList{"0xFE", "0xFF", "0xFE", "0xFF"}));

    const QStringList logs = QDir(Dir.path()).entryList({"Log *.csv"});
    ASSERT_EQ(logs.size(), 1);
    QFile log(Path(logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = log.readAll().split('\n');
    ASSERT_EQ(rows.size(), 4); // header, two rows, and the empty rest after the last CR LF
    EXPECT_TRUE(rows[1].endsWith(",0:00:04,0:00:04\r"));
    EXPECT_TRUE(rows[2].endsWith(",0:00:04,0:00:02\r"));
}

TEST_F(HeadlessRunTest, AVoltageFaultEndsWithStatusOneOnceTheRelaysAreOpen)
{
    WriteSettings(TwoRelays);
    WriteRig("trace rig.trace\nPS2 volts 3 after 1.2 s\n");
    Start({"--quiet"});
    EXPECT_EQ(Finish(), 1);
    EXPECT_TRUE(Err.contains("PS2, expected 5V, got 3V. Click Reset or Resume to clear this fault.")) << Err.toStdString();
    EXPECT_EQ(Out.count('\n'), 2) << Out.toStdString(); // only the summary and the report
    // Closed in order, then opened one per second, highest first.
    EXPECT_EQ(RelayWrites(), (QStringList{"0xFE", "0xFC", "0xFE", "0xFF"}));

    const TReportDocument report = ReportOfRun(Out, Dir);
    ASSERT_EQ(report.Error, "");
    EXPECT_EQ(report["ending"], "Halted by a fault, then ended, as no operator was there to resume it");
    EXPECT_EQ(report["relay1-verdict"], "pass");
    EXPECT_EQ(report["relay2-verdict"], "fail");
    EXPECT_EQ(report["incident1-what"], "Fault: PS2");
    EXPECT_EQ(report["incident1-message"], "PS2, expected 5V, got 3V. Click Reset or Resume to clear this fault.");
    // PS2 closes at 1 s and is judged once settled, half a second later.
    const double faultSecs = report["incident1-runtime"].section(' ', 0, 0).toDouble();
    EXPECT_GE(faultSecs, 1.5);
    EXPECT_LT(faultSecs, 1.6);
}

TEST_F(HeadlessRunTest, TheReportHoldsTheFiguresOfASupplyThatSags)
{
    WriteSettings(TwoRelays);
    WriteRig("noise-mv 0\nrise-ms 0\nPS2 volts 4.95 after 7 s\n"); // within its 0.1 V tolerance
    Start({"--quiet", "--cycles=2"});
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    const TReportDocument report = ReportOfRun(Out, Dir);
    ASSERT_EQ(report.Error, "");
    EXPECT_TRUE(report.OutsideRefs.isEmpty());
    EXPECT_EQ(report["ending"], "Completed: the cycles asked for were completed");
    EXPECT_EQ(report["cycles"], "2");
    EXPECT_EQ(report["verdict"], "PASS");
    EXPECT_EQ(report["relay2-min"], "4.950");
    EXPECT_EQ(report["relay2-max"], "5.000");
    EXPECT_EQ(report["relay2-verdict"], "pass");
    EXPECT_EQ(report["relay1-min"], "5.000");
    // About 100 judged scans a closed second: 2.5 s a cycle for PS1, 1.5 s for PS2.
    EXPECT_NEAR(report["relay1-checks"].toInt(), 2 * 2.5 / 0.015, 40);
    EXPECT_NEAR(report["relay2-checks"].toInt(), 2 * 1.5 / 0.015, 30);
    EXPECT_EQ(report["incidents"], "None.");
    EXPECT_EQ(report["logs"], QDir(Dir.path()).entryList({"Log *.csv"}).value(0));
}

TEST_F(HeadlessRunTest, NoReportWritesNone)
{
    WriteSettings(OneRelay);
    WriteRig("");
    Start({"--no-report"});
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    EXPECT_FALSE(Out.contains("Report:")) << Out.toStdString();
    EXPECT_TRUE(QDir(Dir.path()).entryList({"Report *"}).isEmpty());
}

TEST_F(HeadlessRunTest, SigtermEndsTheRunAsEndDoes)
{
    WriteSettings(TwoRelays);
    WriteRig("trace rig.trace\n");
    Start();
    while (RelayWrites().size() < 2)
        ASSERT_FALSE(Program.waitForFinished(100)); // until both relays are closed
    Program.terminate();
    EXPECT_EQ(Finish(), 143);
    EXPECT_EQ(RelayWrites().mid(2), (QStringList{"0xFE", "0xFF"}));
    EXPECT_TRUE(Out.contains("ProcessReportLabel: Stopping...")) << Out.toStdString();
    EXPECT_EQ(ReportOfRun(Out, Dir)["ending"], "Stopped early: ended by signal 15 (SIGTERM)");
}

TEST_F(HeadlessRunTest, AMissingBoardEndsWithStatusThree)
{
    WriteSettings(OneRelay);
    WriteRig("missing adc-board\n");
    Start();
    EXPECT_EQ(Finish(), 3);
    EXPECT_TRUE(Err.contains("no A/D board found")) << Err.toStdString();
}

// A stored schedule whose PS1 does not close at second 0 is corrected a step at a time,
// not refused.
TEST_F(HeadlessRunTest, AScheduleStillBeingCorrectedIsWaitedFor)
{
    WriteSettings("\"ViewCycles\"=dword:00000001\n"
                  "\"RepeatCycleSecs\"=dword:00000002\n"
                  "\"CountdownTotalSecs\"=dword:00000002\n"
                  "\"PSCount\"=dword:00000001\n"
                  "\"PS1.On\"=dword:00000001\n"
                  "\"PS1.Off\"=dword:00000002\n");
    WriteRig("trace rig.trace\n");
    Start({"--quiet"});
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    EXPECT_EQ(RelayWrites(), (QStringList{"0xFE", "0xFF"}));
}

TEST_F(HeadlessRunTest, AKilledRunLeavesOnlyCompleteRows)
{
    WriteSettings(TwoRelays); // a row at second 2 of every 6-second cycle
    WriteRig("");
    Start({"--quiet"});
    QString logName;
    while (logName.isEmpty()) {
        ASSERT_FALSE(Program.waitForFinished(100));
        logName = QDir(Dir.path()).entryList({"Log *.csv"}).value(0);
    }
    ASSERT_FALSE(Program.waitForFinished(6500)); // the second row on its way
    ::kill(static_cast<pid_t>(Program.processId()), SIGKILL);
    Program.waitForFinished();

    QFile log(Path(logName));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    ASSERT_TRUE(text.endsWith("\r\n"));
    QList<QByteArray> rows = text.split('\n');
    rows.removeLast(); // after the last line break
    ASSERT_GE(rows.size(), 3); // the header and two rows
    for (const QByteArray& row : rows) {
        EXPECT_TRUE(row.endsWith('\r'));
        EXPECT_EQ(row.count(','), 21) << row.toStdString();
    }
}

TEST_F(HeadlessRunTest, AWrongCommandLineOrRigFileStopsBeforeAnyWindow)
{
    WriteSettings(OneRelay);
    WriteRig("trace rig.trace\nvolt 5\n");
    Start();
    EXPECT_EQ(Finish(), 2);
    EXPECT_TRUE(Err.contains("rig.conf:2:")) << Err.toStdString();

    Program.start(KADMOR6_PROGRAM, {"--frobnicate"});
    EXPECT_EQ(Finish(), 2);
    EXPECT_TRUE(Err.contains("unknown option: --frobnicate")) << Err.toStdString();
    EXPECT_TRUE(Err.contains("Usage: kadmor6")) << Err.toStdString();
}
