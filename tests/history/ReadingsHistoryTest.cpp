// The readings history keeps, at every resolution, the same extremes and mean that the
// scans themselves had, marks faults and pauses where they happened, forgets the fine past
// of a long run but never its start, and holds a finished run until the next Start.
#include "history/ReadingsHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double ScanSecs = 0.015;

TRunStarted Started(int32_t relays)
{
    TRunStarted started;
    started.WallMs = 1'800'000'000'000;
    started.Schedule.PSCount = relays;
    return started;
}

TScan Scan(int64_t i, double volts, uint16_t word = 0xFE)
{
    TScan scan;
    scan.RunSecs = static_cast<double>(i) * ScanSecs;
    scan.Volts[0] = volts;
    scan.Fresh = true;
    scan.RelayWord = word;
    return scan;
}

int64_t ScanAt(double secs) { return std::llround(secs / ScanSecs); }
uint64_t ScansBetween(double from, double to) { return static_cast<uint64_t>(ScanAt(to) - ScanAt(from)); }

// The figures over a whole query, from its columns.
struct TTotals {
    float Min = INFINITY, Max = -INFINITY;
    double Mean = 0;
    uint64_t Count = 0, OpenScans = 0;
};

TTotals Totals(const THistorySlice& slice)
{
    TTotals t;
    double sum = 0;
    for (const THistoryColumn& c : slice.Columns) {
        t.OpenScans += c.OpenScans;
        if (c.Count == 0)
            continue;
        t.Min = std::min(t.Min, c.Min);
        t.Max = std::max(t.Max, c.Max);
        sum += c.Mean * c.Count;
        t.Count += c.Count;
    }
    t.Mean = t.Count ? sum / static_cast<double>(t.Count) : 0;
    return t;
}

const THistoryColumn& ColumnAt(const THistorySlice& slice, double secs)
{
    for (const THistoryColumn& c : slice.Columns)
        if (secs >= c.From && secs < c.To)
            return c;
    throw std::out_of_range("no column");
}

// 102.4 s of scans on relay 0 (6827 scans), as a stream describes them.
constexpr double StreamSecs = 102.4;
constexpr int64_t StreamScans = 6827;

struct TStreamCase {
    const char* Name;
    std::function<void(TReadingsHistory&)> Feed;
    float Min, Max;
    double Mean;
    uint64_t Count, OpenScans;
    double Probe; // a time whose column must show ProbeMin/ProbeMax
    float ProbeMin, ProbeMax; // 0, 0 where the relay was open
};

void Steady(TReadingsHistory& h, int64_t from, int64_t to, double volts, uint16_t word = 0xFE)
{
    for (int64_t i = from; i < to; ++i)
        h.RunEvent(Scan(i, volts, word));
}

const TStreamCase StreamCases[] = {
    {"steady", [](TReadingsHistory& h) { Steady(h, 0, StreamScans, 5.0); }, 5.0f, 5.0f, 5.0, StreamScans, 0, 50.0,
     5.0f, 5.0f},
    {"noise",
     [](TReadingsHistory& h) {
         for (int64_t i = 0; i < StreamScans; ++i)
             h.RunEvent(Scan(i, i % 2 ? 5.25 : 4.75));
     },
     4.75f, 5.25f, (3414 * 4.75 + 3413 * 5.25) / StreamScans, StreamScans, 0, 50.0, 4.75f, 5.25f},
    {"one-scan dip",
     [](TReadingsHistory& h) {
         Steady(h, 0, 3333, 5.0);
         h.RunEvent(Scan(3333, 4.25));
         Steady(h, 3334, StreamScans, 5.0);
     },
     4.25f, 5.0f, (StreamScans * 5.0 - 0.75) / StreamScans, StreamScans, 0, 3333 * ScanSecs, 4.25f, 5.0f},
    {"fault",
     [](TReadingsHistory& h) {
         Steady(h, 0, 2000, 5.0);
         h.RunEvent(Scan(2000, 4.0));
         h.RunEvent(TFault{30.0, 0, {0}, "PS1, expected 5.00V, got 4.00V. Click Reset or Resume to clear this fault."});
         h.RunEvent(THalted{30.0, 0, "PS1, expected 5.00V, got 4.00V.", true});
         Steady(h, 2001, 6000, 0.0, 0xFF); // opened by the halt: its 0 V is no reading of the supply
         h.RunEvent(TResumed{90.0, 0});
         Steady(h, 6000, StreamScans, 5.0);
     },
     4.0f, 5.0f, ((StreamScans - 3999.0 - 1.0) * 5.0 + 4.0) / (StreamScans - 3999.0), StreamScans - 3999, 3999, 60.0,
     0.0f, 0.0f},
    {"pause",
     [](TReadingsHistory& h) {
         Steady(h, 0, ScanAt(40), 5.0);
         h.RunEvent(THalted{40.0, 0, "Stopped. Click Reset or Resume to clear this.", false});
         Steady(h, ScanAt(40), ScanAt(50), 0.02, 0xFF);
         h.RunEvent(TReset{50.0, 0});
         Steady(h, ScanAt(50), StreamScans, 5.0);
     },
     5.0f, 5.0f, 5.0, StreamScans - ScansBetween(40, 50), ScansBetween(40, 50), 20.0, 5.0f, 5.0f},
};

class StreamTest : public testing::TestWithParam<TStreamCase> {};

// Every level, from single scans to 25.6 s buckets, gives the figures of the scans.
TEST_P(StreamTest, EveryLevelKeepsTheExtremesAndTheMean)
{
    const TStreamCase& c = GetParam();
    TReadingsHistory history;
    history.RunEvent(Started(2));
    c.Feed(history);

    for (double bucket : {0.0, 0.1, 0.4, 1.6, 6.4, 25.6}) {
        SCOPED_TRACE(testing::Message() << "bucket " << bucket);
        const int32_t columns = bucket == 0 ? 2048 : static_cast<int32_t>(std::lround(StreamSecs / bucket));
        const THistorySlice slice = history.Query(0, 0, StreamSecs, columns);
        EXPECT_EQ(slice.BucketSecs, bucket);
        ASSERT_EQ(slice.Columns.size(), static_cast<size_t>(columns));
        const TTotals t = Totals(slice);
        EXPECT_EQ(t.Min, c.Min);
        EXPECT_EQ(t.Max, c.Max);
        EXPECT_NEAR(t.Mean, c.Mean, 1e-9);
        EXPECT_EQ(t.Count, c.Count);
        EXPECT_EQ(t.OpenScans, c.OpenScans);
        const THistoryColumn& probe = ColumnAt(slice, c.Probe);
        EXPECT_EQ(probe.Min, c.ProbeMin);
        EXPECT_EQ(probe.Max, c.ProbeMax);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(StreamCases),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A dip of one scan is not averaged away where it fell: only its own column shows it.
TEST(ReadingsHistoryTest, ADipShowsOnlyInItsOwnColumn)
{
    TReadingsHistory history;
    history.RunEvent(Started(1));
    StreamCases[2].Feed(history);
    const THistorySlice slice = history.Query(0, 0, StreamSecs, 64); // 1.6 s buckets
    int32_t dipped = 0;
    for (const THistoryColumn& c : slice.Columns)
        dipped += c.Min < 5.0f;
    EXPECT_EQ(dipped, 1);
    EXPECT_EQ(ColumnAt(slice, 3333 * ScanSecs).Min, 4.25f);
}

TEST(ReadingsHistoryTest, FaultsAndPausesAreMarkedWhereTheyHappened)
{
    TReadingsHistory history;
    history.RunEvent(Started(2));
    StreamCases[3].Feed(history); // the fault at 30 s, resumed at 90 s
    history.RunEvent(THalted{110.0, 0, "Stopped. Click Reset or Resume to clear this.", false});
    Steady(history, ScanAt(110), ScanAt(115), 0.0, 0xFF);
    history.RunEvent(TRunEnded{115.0, 0, TRunEndReason::EndClicked, 0, 3, false});

    const THistorySlice slice = history.Query(0, 0, 120, 120);
    ASSERT_EQ(slice.Marks.size(), 5u);
    EXPECT_EQ(slice.Marks[0].Kind, THistoryMarkKind::Fault);
    EXPECT_EQ(slice.Marks[0].RunSecs, 30.0);
    EXPECT_EQ(slice.Marks[0].Relays, std::vector<int32_t>{0});
    EXPECT_NE(slice.Marks[0].Message.find("got 4.00V"), std::string::npos);
    EXPECT_EQ(slice.Marks[1].Kind, THistoryMarkKind::Halted);
    EXPECT_TRUE(slice.Marks[1].ByFault);
    EXPECT_EQ(slice.Marks[2].Kind, THistoryMarkKind::Resumed);
    EXPECT_EQ(slice.Marks[3].Kind, THistoryMarkKind::Halted);
    EXPECT_EQ(slice.Marks[4].Kind, THistoryMarkKind::RunEnded);
    EXPECT_EQ(slice.Marks[4].Message, "End");

    ASSERT_EQ(slice.Pauses.size(), 2u);
    EXPECT_EQ(slice.Pauses[0].From, 30.0);
    EXPECT_EQ(slice.Pauses[0].To, 90.0);
    EXPECT_TRUE(slice.Pauses[0].ByFault);
    EXPECT_EQ(slice.Pauses[1].From, 110.0);
    EXPECT_EQ(slice.Pauses[1].To, 115.0);
    EXPECT_FALSE(slice.Pauses[1].ByFault);

    // The relay was open from the halt (the scan after 30 s) until the resume.
    ASSERT_GE(slice.OpenSpans.size(), 1u);
    EXPECT_EQ(slice.OpenSpans[0].From, 31.0);
    EXPECT_EQ(slice.OpenSpans[0].To, 90.0);

    const THistorySlice later = history.Query(0, 40, 120, 80);
    ASSERT_EQ(later.Marks.size(), 3u);
    EXPECT_EQ(later.Marks[0].Kind, THistoryMarkKind::Resumed);
    ASSERT_EQ(later.Pauses.size(), 2u); // the first one still overlaps
}

// Ten hours at one scan per 15 ms, a supply sagging from 5 V to 4 V: the fine past is
// forgotten, the whole run stays, and its columns follow the sag.
TEST(ReadingsHistoryTest, TenHoursKeepTheWholeRunAtACoarserResolution)
{
    constexpr double Hours = 10;
    constexpr int64_t Scans = static_cast<int64_t>(Hours * 3600 / ScanSecs);
    const auto sag = [](double secs) { return 5.0 - secs / (Hours * 3600); };
    TReadingsHistory history;
    history.RunEvent(Started(1));
    for (int64_t i = 0; i < Scans; ++i)
        history.RunEvent(Scan(i, sag(static_cast<double>(i) * ScanSecs)));
    EXPECT_EQ(history.Scans(), static_cast<uint64_t>(Scans));

    const THistorySlice whole = history.Query(0, 0, Hours * 3600, 100);
    EXPECT_EQ(whole.BucketSecs, 102.4);
    for (const THistoryColumn& c : whole.Columns) {
        SCOPED_TRACE(c.From);
        EXPECT_NEAR(c.Mean, sag((c.From + c.To) / 2), 2e-3);
        EXPECT_NEAR(c.Max, sag(c.From), 3e-3);
        EXPECT_NEAR(c.Min, sag(c.To), 3e-3);
    }

    // The first minute is older than every fine level: the whole-run level answers.
    const THistorySlice first = history.Query(0, 0, 60, 1280);
    EXPECT_GT(first.BucketSecs, 0.1);
    EXPECT_LT(first.BucketSecs, 1.0);
    EXPECT_NEAR(Totals(first).Mean, sag(30), 1e-3);

    // The last minute comes scan by scan.
    const double end = history.LatestSecs();
    const THistorySlice last = history.Query(0, end - 60, end, 1280);
    EXPECT_EQ(last.BucketSecs, 0.0);
    EXPECT_EQ(Totals(last).Count, 4000u);

    const std::vector<THistoryLevel> levels = history.Levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0].BucketSecs, 0.0);
    EXPECT_NEAR(end - levels[0].FromSecs, 65536 * ScanSecs, 0.1);
}

// A finished run stays until the next Start; what arrives in between is not part of it.
TEST(ReadingsHistoryTest, AFinishedRunStaysUntilTheNextStart)
{
    TReadingsHistory history;
    EXPECT_FALSE(history.HasRun());
    EXPECT_TRUE(history.Query(0, 0, 10, 10).Columns.empty());

    history.RunEvent(Started(2));
    Steady(history, 0, 100, 5.0);
    history.RunEvent(TRunEnded{1.5, 0, TRunEndReason::TimeUsed, 0, 0, false});
    history.RunEvent(Scan(200, 9.0));
    history.RunEvent(TFault{3.0, 0, {0}, "late"});
    EXPECT_FALSE(history.Running());
    EXPECT_EQ(history.Scans(), 100u);
    EXPECT_EQ(history.LatestSecs(), 1.5);
    EXPECT_EQ(history.Marks().size(), 1u);
    EXPECT_EQ(Totals(history.Query(0, 0, 10, 100)).Max, 5.0f);
    EXPECT_TRUE(history.Query(2, 0, 10, 10).Columns.empty()); // not in use

    const uint64_t first = history.RunNumber();
    history.RunEvent(Started(3));
    EXPECT_EQ(history.RunNumber(), first + 1);
    EXPECT_EQ(history.Scans(), 0u);
    EXPECT_TRUE(history.Marks().empty());
    EXPECT_EQ(Totals(history.Query(0, 0, 10, 100)).Count, 0u);
}

// Readings of a silent board or of no number are not readings of the supply.
TEST(ReadingsHistoryTest, StaleAndNonNumericReadingsAreLeftOut)
{
    TReadingsHistory history;
    history.RunEvent(Started(1));
    history.RunEvent(Scan(0, 5.0));
    TScan stale = Scan(1, 1.0);
    stale.Fresh = false;
    history.RunEvent(stale);
    history.RunEvent(Scan(2, NAN));
    history.RunEvent(Scan(3, 1e300));
    const TTotals t = Totals(history.Query(0, 0, 1, 4));
    EXPECT_EQ(t.Count, 1u);
    EXPECT_EQ(t.Min, 5.0f);
    EXPECT_EQ(t.Max, 5.0f);
}

} // namespace
