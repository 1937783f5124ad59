// The report document: well-formed XHTML that needs nothing but itself, with the run's
// figures where a reader (and these checks) find them, every way a run ends told plainly,
// and hostile texts shown as typed.
#include "report/ReportXhtml.h"

#include "ReportDocument.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Builds a run where two supplies are in use: PS1 has no trend columns and no checks, while PS2
// has ten trend columns, seven checks and one fault at 30 s. The checks below read their expected
// text from these figures.
TRunRecord SampleRecord()
{
    TRunRecord record;
    // This is the local wall-clock start in milliseconds. The first test expects it back as
    // "2024-03-07 09:05:04", and the end and incident times are counted from it.
    record.Start.WallMs = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4)).toMSecsSinceEpoch();
    // The CR LF breaks must not reach the text. The expected "boards" value is the three lines run
    // together, each one set on its own line.
    record.Start.BoardsFound = "Detected:\r\nRelays @ 0\r\nA/D @ 1";
    TSchedule& s = record.Start.Schedule;
    s.PSCount = 2;
    s.RepeatCycleSecs = 20;
    s.CountdownTotalSecs = 120;
    // PS1 closes at 0 s and opens at 15 s. PS2 closes at 2 s and opens at 10 s, with a 12 V target
    // and ±0.5 V tolerance, all within a 20 s cycle.
    s.PS[0].On = 0, s.PS[0].Off = 15;
    s.PS[1].On = 2, s.PS[1].Off = 10, s.PS[1].TarV = 12, s.PS[1].TolV = 0.5;
    s.CustomerStr = "ACME";
    s.RefNumStr = "R-1";
    record.Trends[1].To = 62.5;
    // Makes ten columns of 6.25 s each, so column i covers i × 6.25 to (i + 1) × 6.25 and together
    // they span exactly 0 to 62.5 s.
    for (int i = 0; i < 10; ++i)
        record.Trends[1].Columns.push_back({i * 6.25, (i + 1) * 6.25, 11.9f, 12.1f, 12.0, 400, 0});
    // Column 4 covers 25 to 31.25 s. That is the span holding the fault at 30 s, so its low of
    // 11.2 sits next to the fault mark.
    record.Trends[1].Columns[4] = {25, 31.25, 11.2f, 12.0f, 11.9, 360, 0};
    // This fault mark on relay index 1 is what gives the document its one element of class
    // "fault".
    record.Trends[1].Marks.push_back({THistoryMarkKind::Fault, 30.0, 0, {1}, "PS2, expected 12V, got 11.2V."});
    record.Relays[1].Checks = 7;
    record.Relays[1].Measured = 7;
    record.Relays[1].Min = 11.2;
    record.Relays[1].Max = 12.004;
    // The mean is Sum / Measured = 7 × 11.9 / 7, so the report shows "11.900". Min and Max are
    // shown to three decimals as "11.200" and "12.004".
    record.Relays[1].Sum = 7 * 11.9;
    // A faulted relay shows "fail" even though its figures have no out-of-tolerance mean, and the
    // run as a whole shows "FAIL".
    record.Relays[1].Faulted = true;
    // The incident's wall time is 30 000 ms after the start, so it reads 09:05:34. Relay index 1
    // is named PS2 in the report.
    record.Incidents.push_back({TRunIncident::TKind::Fault, 30.0, record.Start.WallMs + 30'000, {1},
                                "PS2, expected 12V, got 11.2V. Click Reset or Resume to clear this fault."});
    record.LogFiles = {"Log 2024.03.07.csv"};
    // The run ends at 62.5 s, or start + 62 500 ms, which is 09:06:06.5. The report shows it
    // truncated as 09:06:06 with a duration of 0:01:02. The fifth field gives the 3 cycles.
    record.End = {62.5, record.Start.WallMs + 62'500, TRunEndReason::EndClicked, 0, 3, true};
    return record;
}

// Renders the record with version "6.0.0" and host "bench-7", then parses the result. Checks can
// then look up values by name, and a malformed document shows up in Error.
TReportDocument Render(const TRunRecord& record)
{
    return TReportDocument::Parse(QByteArray::fromStdString(ReportXhtml(record, {"6.0.0", "bench-7"})));
}

} // namespace

TEST(ReportXhtmlTest, TheDocumentStandsAloneAndCarriesTheRunsFigures)
{
    const TReportDocument doc = Render(SampleRecord());
    ASSERT_EQ(doc.Error, "");
    // An empty OutsideRefs means the document points at nothing outside itself.
    EXPECT_TRUE(doc.OutsideRefs.isEmpty()) << doc.OutsideRefs.join(", ").toStdString();
    EXPECT_EQ(doc.SvgCount, 2); // a trend per relay in use
    EXPECT_EQ(doc.ClassCount.at("band"), 1); // PS1 has no readings
    EXPECT_EQ(doc.ClassCount.at("fault"), 1);

    EXPECT_EQ(doc["start"], "2024-03-07 09:05:04");
    EXPECT_EQ(doc["end"], "2024-03-07 09:06:06");
    EXPECT_EQ(doc["duration"], "0:01:02");
    EXPECT_EQ(doc["cycles"], "3");
    EXPECT_EQ(doc["boards"], "Detected:Relays @ 0A/D @ 1"); // one line each
    EXPECT_EQ(doc["program"], "Kadmor 6 version 6.0.0");
    EXPECT_EQ(doc["host"], "bench-7");
    EXPECT_EQ(doc["logs"], "Log 2024.03.07.csv");
    EXPECT_EQ(doc["verdict"], "FAIL");

    // These come from PS2's On 2 and Off 10 in a 20 s cycle: 2 s before closing, 10 − 2 = 8 s
    // closed, and 20 − 10 = 10 s after.
    EXPECT_EQ(doc["schedule2-before"], "2 s");
    EXPECT_EQ(doc["schedule2-closed"], "8 s");
    EXPECT_EQ(doc["schedule2-after"], "10 s");
    EXPECT_EQ(doc["schedule2-target"], "12.00 V");
    EXPECT_EQ(doc["schedule2-tolerance"], "± 0.50 V");

    // PS1 was never checked, so its figures show a dash in place of a number and its verdict says
    // so.
    EXPECT_EQ(doc["relay1-checks"], "0");
    EXPECT_EQ(doc["relay1-min"], "–");
    EXPECT_EQ(doc["relay1-verdict"], "not checked");
    EXPECT_EQ(doc["relay2-checks"], "7");
    EXPECT_EQ(doc["relay2-min"], "11.200");
    EXPECT_EQ(doc["relay2-mean"], "11.900");
    EXPECT_EQ(doc["relay2-max"], "12.004");
    EXPECT_EQ(doc["relay2-verdict"], "fail");

    EXPECT_EQ(doc["incident1-time"], "2024-03-07 09:05:34");
    EXPECT_EQ(doc["incident1-runtime"], "30 s");
    EXPECT_EQ(doc["incident1-what"], "Fault: PS2");
    EXPECT_EQ(doc["incident1-message"], "PS2, expected 12V, got 11.2V. Click Reset or Resume to clear this fault.");
}

TEST(ReportXhtmlTest, EveryWayARunEndsIsToldPlainly)
{
    // Each case sets the end reason, the signal number and whether a fault came first. A signal
    // the test knows is named, while 40 shows as a bare number, and AfterFault turns "Stopped
    // early" into "Halted by a fault, then …".
    struct TCase {
        TRunEndReason Reason;
        int Signal;
        bool AfterFault;
        const char* Text;
    };
    const TCase cases[] = {
        {TRunEndReason::TimeUsed, 0, false, "Completed: the overall time was used up"},
        {TRunEndReason::CyclesReached, 0, false, "Completed: the cycles asked for were completed"},
        {TRunEndReason::EndClicked, 0, false, "Stopped early: ended with End"},
        {TRunEndReason::Signal, SIGTERM, false, "Stopped early: ended by signal 15 (SIGTERM)"},
        {TRunEndReason::Signal, SIGINT, true, "Halted by a fault, then ended by signal 2 (SIGINT)"},
        {TRunEndReason::Signal, 40, false, "Stopped early: ended by signal 40"},
        {TRunEndReason::WindowClosed, 0, false, "Stopped early: ended by closing the window"},
        {TRunEndReason::EndClicked, 0, true, "Halted by a fault, then ended with End"},
        {TRunEndReason::FaultUnattended, 0, true,
         "Halted by a fault, then ended, as no operator was there to resume it"},
    };
    // One record is reused for all cases. Each case overwrites only these three End fields and
    // keeps the rest of the sample.
    TRunRecord record = SampleRecord();
    for (const TCase& c : cases) {
        record.End.Reason = c.Reason;
        record.End.Signal = c.Signal;
        record.End.AfterFault = c.AfterFault;
        EXPECT_EQ(Render(record)["ending"], c.Text);
    }
}

TEST(ReportXhtmlTest, HostileTextsShowAsTypedAndAddNoMarkup)
{
    TRunRecord record = SampleRecord();
    record.Start.Schedule.CustomerStr = "<b>&\"</b>]]><script>x</script>";
    record.Start.Schedule.RefNumStr = std::string("R\0-\x1b[31m-\x7f", 10);
    record.Start.Schedule.PS[1].Name = "<PS2 & \"co\">";
    record.Incidents[0].Message = "</td></tr></table><img src=\"http://x/\"/>";
    record.LogFiles = {"Log <1>.csv"};
    const TReportDocument doc = Render(record);
    ASSERT_EQ(doc.Error, "");
    EXPECT_TRUE(doc.OutsideRefs.isEmpty()) << doc.OutsideRefs.join(", ").toStdString();
    EXPECT_EQ(doc["customer"], "<b>&\"</b>]]><script>x</script>");
    EXPECT_EQ(doc["reference"], QString::fromUtf8("R␀-␛[31m-␡"));
    EXPECT_EQ(doc["incident1-what"], "Fault: <PS2 & \"co\">");
    EXPECT_EQ(doc["incident1-message"], "</td></tr></table><img src=\"http://x/\"/>");
    EXPECT_EQ(doc["logs"], "Log <1>.csv");
}
