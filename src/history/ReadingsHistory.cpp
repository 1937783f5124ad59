/*
 * Records a run's scans and events and answers time-range queries over them. RunEvent sends each
 * event to Start, AddScan or AddMark. Start clears everything and builds the bucket levels.
 * AddScan writes each scan to a raw ring and to every level. Query picks the best resolution that
 * still holds the start of the range and sums it into columns, adding the marks and the pauses,
 * which Pauses works out from the Halted and clearing marks.
 */
#include "history/ReadingsHistory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

namespace {

// About 16 minutes of scans at one per 15 ms.
constexpr size_t RawCapacity = 65536;
// Seven recent-past levels from 0.1 s to 409.6 s buckets, each keeping 16384 buckets:
// from the last 27 minutes at 0.1 s to the last 77 days at 409.6 s.
constexpr double FinestBucketSecs = 0.1;
constexpr int32_t RecentLevels = 7;
constexpr int32_t RecentCapacity = 16384;
// The whole run in at most 65536 buckets (10,000 hours at 819.2 s), and again in 8192 and
// in 1024, so that a query of the whole run finds buckets a few to a column however long
// the run.
constexpr int32_t WholeRunCapacities[] = {65536, 8192, 1024};

// Values beyond the float range, infinities included, are rejected, so the cast to float in
// AddScan stays finite.
bool Usable(double volts)
{
    return std::fabs(volts) <= FLT_MAX; // also false for NaN
}

// The column of a time, given the reciprocal of the column width; times outside the
// range fall into the first or last column.
int32_t ColumnOf(double secs, double from, double perColumn, int32_t columns)
{
    // Example: from 10, columns 2 s wide (perColumn 0.5) and 5 columns: secs 13 gives 1.5, so
    // column 1; secs 30 gives 10, so column 4; NaN fails c >= 0 and goes to column 0.
    const double c = (secs - from) * perColumn;
    if (!(c >= 0))
        return 0;
    return c >= columns ? columns - 1 : static_cast<int32_t>(c);
}

} // namespace

TReadingsHistory::TReadingsHistory() = default;
TReadingsHistory::~TReadingsHistory() = default;

void TReadingsHistory::RunEvent(const TRunEvent& event)
{
    // Each variant alternative is matched at compile time.
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, TRunStarted>) {
                Start(e);
            } else if constexpr (std::is_same_v<T, TScan>) {
                AddScan(e);
            } else if constexpr (std::is_same_v<T, TFault>) {
                AddMark({THistoryMarkKind::Fault, e.RunSecs, e.WallMs, e.Relays, e.Message, false});
            } else if constexpr (std::is_same_v<T, THalted>) {
                AddMark({THistoryMarkKind::Halted, e.RunSecs, e.WallMs, {}, e.Message, e.ByFault});
            } else if constexpr (std::is_same_v<T, TResumed>) {
                AddMark({THistoryMarkKind::Resumed, e.RunSecs, e.WallMs, {}, {}, false});
            } else if constexpr (std::is_same_v<T, TReset>) {
                AddMark({THistoryMarkKind::Reset, e.RunSecs, e.WallMs, {}, {}, false});
            } else if constexpr (std::is_same_v<T, TRunEnded>) {
                // Only the first end of a run is taken. The mark is added before FRunning is
                // cleared, because AddMark ignores everything once the run is over.
                if (!FRunning)
                    return;
                AddMark({THistoryMarkKind::RunEnded, e.RunSecs, e.WallMs, {}, RunEndReasonText(e.Reason), false});
                FEnd = e;
                FRunning = false;
            }
        },
        event);
}

void TReadingsHistory::Start(const TRunStarted& started)
{
    FSchedule = started.Schedule;
    // Clamping keeps every per-relay loop within the PSLimit volts array and sizes each level's
    // relay rings.
    FSchedule.PSCount = std::clamp(FSchedule.PSCount, 0, PSLimit);
    ++FRunNumber;
    FRunning = true;
    FStartWallMs = started.WallMs;
    FLatestSecs = 0;
    FCycleStartSecs = 0;
    FScans = 0;
    FEnd.reset();
    FRaw.clear();
    FRawNext = 0;
    FMarks.clear();
    FLevels.clear();
    double width = FinestBucketSecs;
    // Widths 0.1, 0.4, 1.6 ... 409.6 s; the three whole-run levels all start at 0.1 s and widen
    // themselves as the run grows.
    for (int32_t k = 0; k < RecentLevels; ++k, width *= 4)
        FLevels.emplace_back(width, RecentCapacity, false, FSchedule.PSCount);
    for (int32_t capacity : WholeRunCapacities)
        FLevels.emplace_back(FinestBucketSecs, capacity, true, FSchedule.PSCount);
}

void TReadingsHistory::AddScan(const TScan& scan)
{
    if (!FRunning || !std::isfinite(scan.RunSecs))
        return;
    // A scan timed before the newest one is filed at the newest time, so raw records and buckets
    // stay in time order.
    const double secs = std::max(scan.RunSecs, FLatestSecs); // the clock never goes back
    FLatestSecs = secs;
    // Taken once per cycle, at its first scan, so the cycle's start does not jitter.
    if (std::isfinite(scan.CycleSecs) && (FScans == 0 || scan.CycleSecs < FLastCycleSecs))
        FCycleStartSecs = std::max(0.0, secs - scan.CycleSecs);
    FLastCycleSecs = scan.CycleSecs;
    ++FScans;

    TScanRecord record{secs, {}, scan.RelayWord, scan.Fresh};
    for (int32_t r = 0; r < FSchedule.PSCount; ++r)
        record.Volts[r] = Usable(scan.Volts[r]) ? static_cast<float>(scan.Volts[r]) : NAN;
    // The ring fills to RawCapacity and then overwrites its oldest record; FRawNext then always
    // marks the oldest.
    if (FRaw.size() < RawCapacity) {
        FRaw.push_back(record);
    } else {
        FRaw[FRawNext] = record;
        FRawNext = (FRawNext + 1) % RawCapacity;
    }

    for (TBucketLevel& level : FLevels) {
        level.MoveTo(secs);
        for (int32_t r = 0; r < FSchedule.PSCount; ++r) {
            THistoryBucket& bucket = level.Current(r);
            // A set bit counts the relay as open; otherwise only fresh, usable readings count
            // towards the volts.
            if (scan.RelayWord & (1u << r))
                ++bucket.OpenScans;
            else if (scan.Fresh && !std::isnan(record.Volts[r]))
                bucket.Add(record.Volts[r]);
        }
    }
}

void TReadingsHistory::AddMark(THistoryMark mark)
{
    if (!FRunning)
        return;
    // Past MarkLimit only the end mark is still taken, so a finished run always has it.
    if (FMarks.size() >= MarkLimit && mark.Kind != THistoryMarkKind::RunEnded)
        return;
    // Marks keep time order even if an event's clock reading lags the latest scan.
    mark.RunSecs = std::max(mark.RunSecs, FMarks.empty() ? 0.0 : FMarks.back().RunSecs);
    FLatestSecs = std::max(FLatestSecs, mark.RunSecs);
    FMarks.push_back(std::move(mark));
}

const TReadingsHistory::TScanRecord& TReadingsHistory::Raw(size_t age) const
{
    // Before the ring is full, FRawNext is 0 and age is the slot itself. The ring must not be
    // empty.
    return FRaw[(FRawNext + age) % FRaw.size()];
}

bool TReadingsHistory::RawReaches(double secs) const
{
    // While no scan has been overwritten, the ring reaches back to Start and so covers any time.
    return !FRaw.empty() && (FScans == FRaw.size() || Raw(0).RunSecs <= secs);
}

THistorySlice TReadingsHistory::Query(int32_t relay, double from, double to, int32_t columns) const
{
    THistorySlice slice;
    slice.From = from;
    slice.To = to;
    // These guards mean the loops below never divide by zero or index past the relays.
    if (columns < 1 || !(to > from) || !std::isfinite(to - from) || !HasRun() || relay < 0 || relay >= Relays())
        return slice;

    const double columnSecs = (to - from) / columns;
    const double perColumn = columns / (to - from);
    // The coarsest resolution no coarser than a column that still holds `from`, else the
    // finest that holds it. The whole-run level always holds it.
    const TBucketLevel* best = nullptr;
    bool bestIsRaw = false;
    double bestWidth = -1;
    const TBucketLevel* finest = nullptr;
    // A level holds `from` if it still reaches Start or its oldest bucket begins at or before
    // `from`. Example: 1 hour in 600 columns gives 6 s columns; at 0.1, 0.4 and 1.6 s the widest
    // holding level wins, and 6.4 s is too coarse.
    for (const TBucketLevel& level : FLevels) {
        const double w = level.BucketSecs();
        if (!level.ReachesStart() && static_cast<double>(level.FirstIndex()) * w > from)
            continue;
        if (w <= columnSecs && w > bestWidth) {
            best = &level;
            bestWidth = w;
        }
        if (!finest || w < finest->BucketSecs())
            finest = &level;
    }
    // No level is fine enough: use every scan if the raw ring covers `from`, else the finest level
    // that holds it.
    if (!best && RawReaches(from))
        bestIsRaw = true;
    else if (!best)
        best = finest;

    slice.Columns.resize(static_cast<size_t>(columns));
    std::vector<THistoryBucket> sums(static_cast<size_t>(columns));
    if (bestIsRaw) {
        slice.BucketSecs = 0;
        const size_t n = FRaw.size();
        size_t lo = 0, hi = n;
        // Binary search by age works because stored times never decrease.
        while (lo < hi) { // the first scan at or after `from`
            const size_t mid = (lo + hi) / 2;
            if (Raw(mid).RunSecs < from)
                lo = mid + 1;
            else
                hi = mid;
        }
        size_t slot = (FRawNext + lo) % n;
        for (size_t age = lo; age < n; ++age) {
            const TScanRecord& scan = FRaw[slot];
            if (!(scan.RunSecs < to))
                break;
            slot = slot + 1 == n ? 0 : slot + 1;
            THistoryBucket& sum = sums[ColumnOf(scan.RunSecs, from, perColumn, columns)];
            if (scan.RelayWord & (1u << relay))
                ++sum.OpenScans;
            else if (scan.Fresh && !std::isnan(scan.Volts[relay]))
                sum.Add(scan.Volts[relay]);
        }
    } else {
        const double w = best->BucketSecs();
        slice.BucketSecs = w;
        // Example: w 1.6, from 10, to 20 gives first floor(6.25) = 6 and end ceil(12.5) = 13, so
        // buckets 6 to 12, clipped to those still kept.
        const int64_t first = std::max<int64_t>(best->FirstIndex(), static_cast<int64_t>(std::floor(std::max(from, 0.0) / w)));
        const int64_t end = std::min<int64_t>(best->EndIndex(), static_cast<int64_t>(std::ceil(to / w)));
        for (int64_t i = first; i < end; ++i) {
            const THistoryBucket& bucket = best->At(relay, i);
            if (bucket.Count == 0 && bucket.OpenScans == 0)
                continue;
            const double begin = static_cast<double>(i) * w;
            if (w <= columnSecs) {
                // A narrow bucket goes wholly to the column of its midpoint.
                sums[ColumnOf(begin + w / 2, from, perColumn, columns)].Merge(bucket);
                continue;
            }
            // A bucket wider than a column fills every column it overlaps.
            const int32_t c0 = ColumnOf(std::max(begin, from), from, perColumn, columns);
            // Stepping just below the bucket's end keeps it out of the next column. With 1 s
            // columns from 0, the bucket [0, 2) ends in column 1, not column 2.
            const int32_t c1 = ColumnOf(std::nextafter(std::min(begin + w, to), from), from, perColumn, columns);
            for (int32_t c = c0; c <= c1; ++c)
                sums[c].Merge(bucket);
        }
    }

    for (int32_t c = 0; c < columns; ++c) {
        THistoryColumn& column = slice.Columns[c];
        const THistoryBucket& sum = sums[c];
        column.From = from + columnSecs * c;
        // The last column ends exactly at `to`, free of rounding. Both bounds come from the same
        // formula, so the exact comparison that merges OpenSpans holds between neighbours.
        column.To = c + 1 == columns ? to : from + columnSecs * (c + 1);
        column.Count = sum.Count;
        column.OpenScans = sum.OpenScans;
        if (sum.Count > 0) {
            column.Min = sum.Min;
            column.Max = sum.Max;
            column.Mean = sum.Sum / sum.Count;
        }
        if (sum.Count == 0 && sum.OpenScans > 0) {
            if (!slice.OpenSpans.empty() && slice.OpenSpans.back().To == column.From)
                slice.OpenSpans.back().To = column.To;
            else
                slice.OpenSpans.push_back({column.From, column.To});
        }
    }

    const auto byTime = [](const THistoryMark& m, double secs) { return m.RunSecs < secs; };
    // lower_bound is valid because AddMark keeps the marks in time order.
    for (auto it = std::lower_bound(FMarks.begin(), FMarks.end(), from, byTime); it != FMarks.end() && it->RunSecs < to; ++it)
        slice.Marks.push_back(*it);
    // A pause counts if it overlaps the range, or if it has zero length and starts inside it.
    for (const THistoryPause& pause : Pauses())
        if (pause.From < to && (pause.To > from || (pause.From >= from && pause.To == pause.From)))
            slice.Pauses.push_back(pause);
    return slice;
}

std::vector<THistoryPause> TReadingsHistory::Pauses() const
{
    std::vector<THistoryPause> pauses;
    bool halted = false;
    for (const THistoryMark& mark : FMarks) {
        // A second Halted while already halted does not open a new pause. Fault marks do not end
        // one; Resumed, Reset and RunEnded do.
        if (mark.Kind == THistoryMarkKind::Halted && !halted) {
            pauses.push_back({mark.RunSecs, mark.RunSecs, mark.ByFault});
            halted = true;
        } else if (mark.Kind != THistoryMarkKind::Halted && mark.Kind != THistoryMarkKind::Fault && halted) {
            pauses.back().To = mark.RunSecs;
            halted = false;
        }
    }
    if (halted)
        pauses.back().To = FLatestSecs;
    return pauses;
}

std::vector<THistoryLevel> TReadingsHistory::Levels() const
{
    std::vector<THistoryLevel> levels;
    if (!FRaw.empty())
        levels.push_back({0, Raw(0).RunSecs, std::nextafter(Raw(FRaw.size() - 1).RunSecs, INFINITY)});
    for (const TBucketLevel& level : FLevels)
        levels.push_back({level.BucketSecs(), static_cast<double>(level.FirstIndex()) * level.BucketSecs(),
                          static_cast<double>(level.EndIndex()) * level.BucketSecs()});
    // Stable, so levels of equal width keep their order.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const THistoryLevel& a, const THistoryLevel& b) { return a.BucketSecs < b.BucketSecs; });
    return levels;
}

size_t TReadingsHistory::MemoryBytes() const
{
    size_t bytes = sizeof(*this) + FRaw.capacity() * sizeof(TScanRecord) + FLevels.capacity() * sizeof(TBucketLevel);
    for (const TBucketLevel& level : FLevels)
        bytes += level.MemoryBytes() - sizeof(TBucketLevel);
    for (const THistoryMark& mark : FMarks)
        bytes += sizeof(mark) + mark.Message.capacity() + mark.Relays.capacity() * sizeof(int32_t);
    return bytes;
}
