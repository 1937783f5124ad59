// The retained status as the run's events build it: the state through recovery, halts and
// the end, what counts as a change (and so as traffic), and the JSON of each topic.
#include "publish/Payloads.h"
#include "publish/StationStatus.h"
#include "publish/Topics.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Two supplies, a 20 s cycle and an hour overall. Only PS[1]'s target is set, to 12 V; the payload
// test expects 5 V for PS[0]'s untouched target.
TSchedule TwoRelays()
{
    TSchedule s;
    s.PSCount = 2;
    s.RepeatCycleSecs = 20;
    s.CountdownTotalSecs = 3600;
    s.CustomerStr = "ACME";
    s.RefNumStr = "R-7";
    s.PS[1].TarV = 12;
    return s;
}

// Builds a scan of the first two relays. The defaults (no cycles done, 1.5 s into the cycle, 3599
// s left) let each check change one value at a time.
TScan Scan(uint16_t word, double v1, double v2, int32_t cycles = 0, double cycleSecs = 1.5, int32_t left = 3599)
{
    TScan scan;
    scan.RelayWord = word;
    scan.Volts[0] = v1;
    scan.Volts[1] = v2;
    scan.CyclesCompleted = cycles;
    scan.CycleSecs = cycleSecs;
    scan.OverallLeftSecs = left;
    return scan;
}

// A payload that is not a JSON object parses to an empty object, so a bad payload fails the field
// checks rather than crashing the test.
QJsonObject Json(const std::string& payload)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

} // namespace

TEST(StationStatusTest, StatesThroughARun)
{
    TStationStatus s;
    // Each step applies one event and checks two things: what ApplyRunEvent returns (whether the
    // status changed and so is published) and the state after it. All steps act on the same status
    // in order, so each depends on the ones before.
    struct TStep {
        TRunEvent Event;
        TStationState State;
        bool Changed;
    } steps[] = {
        {TRelaySwitched{0, 0, 0xFE, true}, TStationState::Recovering, true}, // closed relays before a start
        {TRelaySwitched{0, 0, 0xFF, true}, TStationState::Idle, true},
        {TRunStarted{0, 0, TwoRelays(), ""}, TStationState::Running, true},
        {TRelaySwitched{0, 0, 0xFC, false}, TStationState::Running, true},
        {THalted{1, 0, "Stopped.", false}, TStationState::Recovering, true}, // relays closed: recovery opens them
        {TRelaySwitched{2, 0, 0xFE, true}, TStationState::Recovering, true},
        {TRelaySwitched{3, 0, 0xFF, true}, TStationState::Halted, true},
        {TResumed{4, 0}, TStationState::Running, true},
        {TFault{5, 0, {1}, "PS2, expected 12V, got 3V."}, TStationState::Running, true},
        {THalted{5, 0, "PS2, expected 12V, got 3V.", true}, TStationState::Halted, true}, // relays already open
        {TReset{6, 0}, TStationState::Running, true},
        {TLogRowWritten{7, 0, {}, "Log.csv"}, TStationState::Running, false},
        {TRelaySwitched{8, 0, 0xFE, false}, TStationState::Running, true},
        {TRelaySwitched{9, 0, 0xFF, true}, TStationState::Recovering, true}, // End clicked: the end follows
        {TRunEnded{9, 0, TRunEndReason::EndClicked, 0, 3, false}, TStationState::Ended, true},
        {TScan{}, TStationState::Ended, false},  // nothing between runs but recovery
        {TFault{}, TStationState::Ended, false},
        {TRelaySwitched{0, 0, 0xFB, true}, TStationState::Recovering, true},
        {TRelaySwitched{0, 0, 0xFF, true}, TStationState::Ended, true},
    };
    // i counts steps, so a failure names its row of the table.
    int i = 0;
    for (const TStep& step : steps) {
        EXPECT_EQ(ApplyRunEvent(s, step.Event), step.Changed) << "step " << i;
        EXPECT_EQ(s.State, step.State) << "step " << i;
        ++i;
    }
    // The 3 comes from the TRunEnded step's cycle count, and the fault set mid-run no longer shows
    // once the run has ended.
    EXPECT_EQ(s.CyclesCompleted, 3);
    EXPECT_EQ(s.Fault, "");
}

TEST(StationStatusTest, AScanChangesItOnlyWhenWhatIsShownChanges)
{
    // The run start gives the status its two relays, so the scans that follow have relays to fill
    // in.
    TStationStatus s;
    ApplyRunEvent(s, TRunStarted{0, 0, TwoRelays(), ""});
    // Volts compare at 0.01 V, so 5.001 to 5.003 is no change. Cycle time compares in whole
    // seconds: 1.5 and 1.9 are both second 1, while 2.0 is second 2.
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFC, 5.001, 12.0)));
    EXPECT_FALSE(ApplyRunEvent(s, Scan(0xFC, 5.003, 11.998))); // noise below 0.01 V
    EXPECT_FALSE(ApplyRunEvent(s, Scan(0xFC, 5.0, 12.0, 0, 1.9)));   // the same whole second
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFC, 5.0, 12.0, 0, 2.0)));
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFE, 5.0, 12.0, 0, 2.0)));    // PS2 opened
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFE, 5.0, 0.0, 0, 2.0)));
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFE, 5.0, 0.0, 1, 2.0)));
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFE, 5.0, 0.0, 1, 2.0, 3598)));
    // The first NaN is a change from 5.0, but the second is not, so NaN must count as equal to NaN
    // here. A plain != would publish every such scan.
    EXPECT_TRUE(ApplyRunEvent(s, Scan(0xFE, std::nan(""), 0.0, 1, 2.0, 3598))); // a board that reads nonsense
    EXPECT_FALSE(ApplyRunEvent(s, Scan(0xFE, std::nan(""), 0.0, 1, 2.0, 3598)));
    // With word 0xFE, relay 1 reads closed and relay 2 open, matching the note on the 0xFE scan
    // above.
    ASSERT_EQ(s.Relays.size(), 2u);
    EXPECT_TRUE(s.Relays[0].Closed);
    EXPECT_FALSE(s.Relays[1].Closed);
}

TEST(StationStatusTest, StatusPayloadTellsTheScheduleAndEveryRelay)
{
    TStationStatus s;
    ApplyRunEvent(s, TRunStarted{0, 0, TwoRelays(), ""});
    // In the payload, cycle_time 12.7 comes out as 12, cut down to whole seconds rather than
    // rounded, and volts 5.004 comes out as 5.0.
    ApplyRunEvent(s, Scan(0xFE, 5.004, 0.0, 2, 12.7, 3321));
    // The fault leaves the state running; only its message goes into the status.
    ApplyRunEvent(s, TFault{5, 0, {0}, "PS1, expected 5V, got 0V."});
    // The third argument, 7, is the dropped count, and it appears as events_dropped.
    const QJsonObject status = Json(StatusPayload(s, "bench-14", 7));
    EXPECT_EQ(status["station"].toString(), "bench-14");
    EXPECT_EQ(status["state"].toString(), "running");
    EXPECT_EQ(status["customer"].toString(), "ACME");
    EXPECT_EQ(status["reference"].toString(), "R-7");
    EXPECT_EQ(status["cycle_secs"].toInt(), 20);
    EXPECT_EQ(status["overall_secs"].toInt(), 3600);
    EXPECT_EQ(status["cycle_time"].toInt(), 12);
    EXPECT_EQ(status["cycles_completed"].toInt(), 2);
    EXPECT_EQ(status["overall_left"].toInt(), 3321);
    EXPECT_EQ(status["fault"].toString(), "PS1, expected 5V, got 0V.");
    EXPECT_EQ(status["events_dropped"].toInt(), 7);
    const QJsonArray relays = status["relays"].toArray();
    ASSERT_EQ(relays.size(), 2);
    // Relay numbers in the payload start at 1, and the names run PS1, PS2.
    EXPECT_EQ(relays[0].toObject(), (QJsonObject{{"relay", 1}, {"name", "PS1"}, {"on", 0}, {"off", 16}, {"closed", true},
                                                  {"volts", 5.0}, {"target", 5.0}, {"tolerance", 0.1}}));
    EXPECT_EQ(relays[1].toObject()["closed"].toBool(), false);
    EXPECT_EQ(relays[1].toObject()["target"].toDouble(), 12.0);
}

TEST(StationStatusTest, EventPayloadsNameTheEventAndCarryItsFacts)
{
    // The wall time is in ms since the epoch, and every case must print it as UTC ISO 8601 with
    // milliseconds and a Z.
    const int64_t wall = QDateTime(QDate(2026, 12, 14), QTime(10, 40, 0, 123), Qt::UTC).toMSecsSinceEpoch();
    // Each case gives the event name and the facts it must carry. For example, the fault on relay
    // index 1 is given as relay 2, and the log row's field b,c stays one array element.
    struct TCase {
        TRunEvent Event;
        const char* Name;
        QJsonObject Facts;
    } cases[] = {
        {TRunStarted{0, wall, TwoRelays(), "Detected:\r\nRelays @ 0"},
         "run_started",
         {{"customer", "ACME"}, {"reference", "R-7"}, {"cycle_secs", 20}, {"overall_secs", 3600}}},
        {TFault{12.5, wall, {1}, "PS2, expected 12V, got 3V."}, "fault",
         {{"relays", QJsonArray{2}}, {"message", "PS2, expected 12V, got 3V."}}},
        {THalted{12.5, wall, "halt", true}, "halted", {{"message", "halt"}, {"by_fault", true}}},
        {TResumed{13, wall}, "resumed", {}},
        {TReset{13, wall}, "reset", {}},
        {TLogRowWritten{14, wall, {"a", "b,c"}, "Log 2026.12.14.csv"}, "log_row",
         {{"file", "Log 2026.12.14.csv"}, {"fields", QJsonArray{"a", "b,c"}}}},
        {TRunEnded{15, wall, TRunEndReason::Signal, 15, 4, true}, "run_ended",
         {{"reason", "signal"}, {"signal", 15}, {"cycles_completed", 4}, {"after_fault", true}}},
        {TReportWritten{wall, "/tmp/r.html", "", {}, {}, {}, nullptr}, "report_written", {{"path", "/tmp/r.html"}}},
    };
    for (const TCase& c : cases) {
        const auto payload = EventPayload(c.Event, "bench-14", 42);
        ASSERT_TRUE(payload) << c.Name;
        const QJsonObject event = Json(*payload);
        EXPECT_EQ(event["event"].toString(), c.Name);
        EXPECT_EQ(event["station"].toString(), "bench-14");
        EXPECT_EQ(event["seq"].toInt(), 42);
        EXPECT_EQ(event["time"].toString(), "2026-12-14T10:40:00.123Z") << c.Name;
        // Only the listed facts are checked; other fields in a payload are left alone.
        for (auto it = c.Facts.begin(); it != c.Facts.end(); ++it)
            EXPECT_EQ(event[it.key()], it.value()) << c.Name << " " << it.key().toStdString();
    }
    // Scans and relay switches build no event payload, so they only feed the status.
    EXPECT_FALSE(EventPayload(TScan{}, "bench-14", 1));
    EXPECT_FALSE(EventPayload(TRelaySwitched{}, "bench-14", 1));

    // WithDroppedCount adds dropped_before to a payload already built and leaves its seq as it
    // was.
    const std::string dropped = WithDroppedCount(*EventPayload(TResumed{1, wall}, "b", 9), 12);
    EXPECT_EQ(Json(dropped)["dropped_before"].toInt(), 12);
    EXPECT_EQ(Json(dropped)["seq"].toInt(), 9);
}

TEST(TopicsTest, StationTopicsAndTheirParts)
{
    // Topics take the form kadmor6/<station>/<leaf>. The watch filter puts MQTT's single-level
    // wildcard + in the station's place.
    EXPECT_EQ(StationTopic("bench-14", StatusLeaf), "kadmor6/bench-14/status");
    EXPECT_EQ(WatchFilter(OnlineLeaf), "kadmor6/+/online");
    const auto parts = SplitStationTopic("kadmor6/bench-14/events");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->Station, "bench-14");
    EXPECT_EQ(parts->Leaf, "events");
    // Each of these is rejected: too few levels, an empty station, an extra level, an unknown
    // leaf, another prefix, a prefix with more letters, a wildcard in the station, and the empty
    // string.
    for (const char* other : {"kadmor6/bench-14", "kadmor6//status", "kadmor6/a/b/status", "kadmor6/b/other",
                              "kadmor7/b/status", "kadmor6x/b/status", "kadmor6/b+/status", ""})
        EXPECT_FALSE(SplitStationTopic(other)) << other;
}
