// What the lab server makes of the stations' messages: the row and page of each station,
// changed only when something shown changes, the trend of the last ten minutes, the limits
// against a publisher that sends too much, and the JSON the pages read.
#include "lab/LabJson.h"
#include "lab/LabStations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Parses a reply into its top-level object; text that is not a JSON object gives an empty
// QJsonObject, so a broken reply fails the field checks that follow rather than the parse.
QJsonObject Parse(const std::string& json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// Builds a status message with fixed counters, customer and reference; only the state, the relay
// objects the caller joins with commas, and the fault vary, so each test changes only what it
// checks.
std::string Status(const std::string& state, const std::string& relays, const std::string& fault = "")
{
    return R"({"state":")" + state + R"(","cycles_completed":3,"overall_left":125,"cycle_secs":20,"overall_secs":180,)"
           + R"("customer":"ACME","reference":"R-1","fault":")" + fault + R"(","relays":[)" + relays + "]}";
}

// A closed relay; its 5.01 volts are what the page and the trend are checked for.
constexpr const char* ClosedAt5 = R"({"relay":1,"name":"PS1","on":0,"off":16,"closed":true,"volts":5.01,"target":5,"tolerance":0.1})";
// An open relay: the trend stores no volts for it, so its slot in a sample is empty.
constexpr const char* Open = R"({"relay":2,"name":"PS2","on":5,"off":11,"closed":false,"volts":0,"target":12,"tolerance":0.5})";

} // namespace

TEST(LabStationsTest, ARowAndAPagePerStationFromItsTopics)
{
    TLabStations lab;
    // Any millisecond time. Later messages come 250, 500 and 1000 ms after it, and the events sent
    // at t show that an event need not be later than the one before to be kept.
    const int64_t t = 1'800'000'000'000;
    EXPECT_TRUE(lab.Apply("kadmor6/bench-1/online", "true", t));
    EXPECT_TRUE(lab.Apply("kadmor6/bench-1/status", Status("running", std::string(ClosedAt5) + "," + Open), t));
    // The same status again, 250 ms later, changes nothing on a row or a page, so Apply reports no
    // change.
    EXPECT_FALSE(lab.Apply("kadmor6/bench-1/status", Status("running", std::string(ClosedAt5) + "," + Open), t + 250))
        << "nothing shown changed";
    EXPECT_TRUE(lab.Apply("kadmor6/bench-1/events",
                          R"({"event":"fault","time":"2026-12-14T10:37:01.502Z","message":"PS2, expected 12V, got 3V."})",
                          t + 500));
    // A halt that was not caused by a fault; the page lists it as "Paused".
    EXPECT_TRUE(lab.Apply("kadmor6/bench-1/events", R"({"event":"halted","time":"x","message":"m","by_fault":false})", t));
    EXPECT_FALSE(lab.Apply("kadmor6/bench-1/events", R"({"event":"log_row","time":"x"})", t)) << "too frequent to list";
    // This status carries an empty fault and one relay; the row still keeps the fault from the
    // event, and the page shows only this relay.
    EXPECT_TRUE(lab.Apply("kadmor6/bench-1/status", Status("halted", ClosedAt5), t + 1000));
    EXPECT_TRUE(lab.Apply("kadmor6/bench-2/online", "false", t));

    // Since 0 asks for every station. bench-2 is known only from its online topic but still gets a
    // row, the second one after bench-1.
    const QJsonObject rows = Parse(LabRowsJson(lab, 0));
    ASSERT_EQ(rows["stations"].toArray().size(), 2);
    const QJsonObject row = rows["stations"][0].toObject();
    EXPECT_EQ(row["station"].toString(), "bench-1");
    EXPECT_EQ(row["online"].toBool(), true);
    EXPECT_EQ(row["state"].toString(), "halted");
    EXPECT_EQ(row["cycles_completed"].toInt(), 3);
    EXPECT_EQ(row["overall_left"].toInt(), 125);
    EXPECT_EQ(row["customer"].toString(), "ACME");
    EXPECT_EQ(row["fault"].toString(), "PS2, expected 12V, got 3V.") << "kept after the status cleared it";
    EXPECT_TRUE(rows["stations"][1].toObject()["online"].isBool());

    // true asks for the whole page; events come out in the order they arrived, each as its text.
    const QJsonObject page = Parse(*StationJson(lab, "bench-1", true));
    ASSERT_EQ(page["relays"].toArray().size(), 1);
    EXPECT_EQ(page["relays"][0].toObject()["volts"].toDouble(), 5.01);
    std::vector<QString> events;
    for (const QJsonValue& e : page["events"].toArray())
        events.push_back(e.toObject()["text"].toString());
    EXPECT_EQ(events, (std::vector<QString>{"PS2, expected 12V, got 3V.", "Paused"}));
    // A station never heard from gives no page at all.
    EXPECT_FALSE(StationJson(lab, "bench-9", true));

    // A new run forgets the fault of the one before.
    EXPECT_TRUE(lab.Apply("kadmor6/bench-1/events", R"({"event":"run_started","time":"x"})", t));
    EXPECT_EQ(lab.Stations().at("bench-1").Facts.LastFault, "");
}

TEST(LabStationsTest, PagesAreToldOnlyOfTheStationsChangedSinceTheyLastLooked)
{
    TLabStations lab;
    lab.Apply("kadmor6/a/online", "true", 0);
    lab.Apply("kadmor6/b/online", "true", 0);
    const uint64_t seen = lab.LastChange();
    lab.Apply("kadmor6/b/status", Status("running", ""), 0);
    const QJsonArray changed = Parse(LabRowsJson(lab, seen))["stations"].toArray();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].toObject()["station"].toString(), "b");
    EXPECT_TRUE(Parse(LabRowsJson(lab, lab.LastChange()))["stations"].toArray().isEmpty());
}

TEST(LabStationsTest, TheTrendKeepsOneSampleASecondOfTheClosedRelaysForTenMinutes)
{
    TLabStations lab;
    const std::string closed = std::string(ClosedAt5) + "," + Open;
    // 0 to 700 000 ms in 250 ms steps is 2801 statuses. ms % 500 is 0 on every other step, so the
    // state flips between running and recovering each time and every status differs from the last.
    for (int64_t ms = 0; ms <= 700'000; ms += 250) // four statuses a second for over eleven minutes
        lab.Apply("kadmor6/s/status", Status(ms % 500 ? "running" : "recovering", closed), ms);
    const std::deque<TLabSample>& trend = lab.Stations().at("s").Trend;
    // One sample per second from 100 000 to 700 000 ms inclusive: the 600 seconds of the window
    // plus the sample at its start. Anything older has been dropped.
    EXPECT_EQ(trend.size(), 601u);
    EXPECT_EQ(trend.front().Ms, 100'000);
    EXPECT_EQ(trend.back().Ms, 700'000);
    EXPECT_EQ(trend.back().Volts[0], 5.01);
    EXPECT_FALSE(trend.back().Volts[1]) << "an open relay has no volts to draw";

    // false asks for a live update rather than the whole page.
    const QJsonObject latest = Parse(*StationJson(lab, "s", false));
    ASSERT_EQ(latest["trend"].toArray().size(), 1) << "a live update carries the newest sample only";
    // A sample is [ms, volts of each relay in order], with null for a relay that is open.
    EXPECT_EQ(latest["trend"][0].toArray(), (QJsonArray{700'000.0, 5.01, QJsonValue()}));
}

TEST(LabStationsTest, APublisherSendingTooMuchIsCutAndCounted)
{
    TLabStations lab;
    // Fills the station table to exactly MaxLabStations.
    for (size_t k = 0; k < MaxLabStations; ++k)
        ASSERT_TRUE(lab.Apply("kadmor6/s" + std::to_string(k) + "/online", "true", 0));
    // Both messages from the unknown station are refused and each is counted, which gives
    // StationsRefused 2 below.
    EXPECT_FALSE(lab.Apply("kadmor6/one-too-many/online", "true", 0));
    EXPECT_FALSE(lab.Apply("kadmor6/one-too-many/status", Status("idle", ""), 0));
    EXPECT_EQ(lab.Stations().size(), MaxLabStations);
    EXPECT_EQ(lab.LimitsHit().StationsRefused, 2u);
    EXPECT_TRUE(lab.Apply("kadmor6/s0/online", "false", 0)) << "the stations already known go on";

    // A fault of 400 two-byte characters is cut to 250 whole ones.
    std::string longFault;
    // 400 × 2 bytes = 800 bytes, past the limit. The cut keeps 250 whole characters, which the
    // checks below show is MaxLabTextBytes bytes, never half a character.
    for (int k = 0; k < 400; ++k)
        longFault += "é";
    std::string relays;
    // 12 relays in one status, more than MaxLabRelays allows.
    for (int k = 0; k < 12; ++k)
        relays += std::string(k ? "," : "") + ClosedAt5;
    EXPECT_TRUE(lab.Apply("kadmor6/s1/status", Status("halted", relays, longFault), 0));
    const TLabStationFacts& facts = lab.Stations().at("s1").Facts;
    EXPECT_EQ(facts.LastFault.size(), MaxLabTextBytes);
    EXPECT_EQ(QString::fromStdString(facts.LastFault).size(), 250);
    EXPECT_EQ(facts.Relays.size(), MaxLabRelays);
    // Limits are counted per message cut, not per byte or relay dropped: this one status gives
    // TextsCut 1 and RelaysCut 1.
    EXPECT_EQ(lab.LimitsHit().TextsCut, 1u);
    EXPECT_EQ(lab.LimitsHit().RelaysCut, 1u);
    // The counters also reach the pages, in the rows JSON under "limits".
    const QJsonObject limits = Parse(LabRowsJson(lab, 0))["limits"].toObject();
    EXPECT_EQ(limits["stations_refused"].toInt(), 2);
    EXPECT_EQ(limits["texts_cut"].toInt(), 1);
}

TEST(LabStationsTest, IgnoresWhatIsNotAStationsMessage)
{
    TLabStations lab;
    // Each entry is refused for one reason: an online payload that is not true or false, a status
    // that is not JSON or has no state, a station name with angle brackets, a topic this class
    // does not take (other, report), a topic outside the station prefix, or an unknown event.
    const std::pair<const char*, const char*> ignored[] = {
        {"kadmor6/bench/online", "yes"},
        {"kadmor6/bench/status", "not json"},
        {"kadmor6/bench/status", R"({"cycles_completed":2})"},
        {"kadmor6/<b>/status", R"({"state":"idle"})"},
        {"kadmor6/bench/other", "true"},
        {"kadmor6/bench/report", "{}"},
        {"elsewhere/bench/online", "true"},
        {"kadmor6/bench/events", R"({"event":"unknown"})"},
    };
    for (const auto& [topic, payload] : ignored)
        EXPECT_FALSE(lab.Apply(topic, payload, 0)) << topic << " " << payload;
    EXPECT_TRUE(lab.Stations().empty()) << "nothing shown, no station kept";
}
