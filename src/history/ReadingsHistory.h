#pragma once

#include "history/BucketLevel.h"
#include "run/RunEvents.h"
#include "schedule/Schedule.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The readings history of the latest run: every scan of the relays in use from Start to the
// end, kept like a logic analyser's mipmaps. The recent past is kept scan by scan; beyond
// that each relay's readings are min / max / mean per time bucket at coarser levels (0.1 s,
// 0.4 s, 1.6 s ... each four times the last, each over a bounded recent past), and three
// levels always reach back to Start at whatever widths fit. Faults, pauses, resumes,
// resets and the end are kept as marks. Memory stays under 64 MB for a 10,000-hour run of
// eight relays, whatever the scan rate.
//
// Times are run seconds (TScan::RunSecs: since Start on the monotonic clock, pauses
// included). Relays are zero-based: relay k is PS(k+1), read on A/D channel k.
//
// The history is cleared by the next TRunStarted, not by the end of a run: after
// TRunEnded it holds the finished run until the operator starts another. Events outside a
// run are ignored. Everything runs on the window's thread; a reader on another thread must
// copy what it needs (Query, Marks, Pauses return copies) on the window's thread first.
//
// Owned by the main window (TMainForm::History), registered first on TMainForm::RunEvents,
// so other observers see the history already updated when they are told of an event.

// One column of a query: the readings of one relay within [From, To).
struct THistoryColumn {
    double From = 0;
    double To = 0;
    float Min = 0;          // of the readings taken with the relay closed; 0 when Count is 0
    float Max = 0;
    double Mean = 0;
    uint32_t Count = 0;     // readings behind Min/Max/Mean; 0: none (relay open, paused, no scan)
    uint32_t OpenScans = 0; // scans that found the relay open; Count + OpenScans is every scan
};

enum class THistoryMarkKind : uint8_t {
    Fault,   // volts out of tolerance or a silent A/D board: Relays and Message say which
    Halted,  // Pause, or the halt that follows a fault (ByFault)
    Resumed, // Resume
    Reset,   // Reset: the countdown restarted
    RunEnded // the run's end; Message is RunEndReasonText of the reason
};

struct THistoryMark {
    THistoryMarkKind Kind = THistoryMarkKind::Fault;
    double RunSecs = 0;
    int64_t WallMs = 0;          // local wall time, ms since the epoch
    std::vector<int32_t> Relays; // Fault: the relays at fault, zero-based
    std::string Message;         // Fault, Halted: as the window showed it
    bool ByFault = false;        // Halted: by a fault rather than Pause
};

// A stretch [From, To) of run time.
struct THistorySpan {
    double From = 0;
    double To = 0;
};

// A halt: from THalted to the Resume, Reset or end that cleared it (To is the latest
// time while it still holds).
struct THistoryPause {
    double From = 0;
    double To = 0;
    bool ByFault = false;
};

// The answer to Query: columns of equal width over [From, To).
struct THistorySlice {
    double From = 0;
    double To = 0;
    double BucketSecs = 0;                // the resolution the columns came from; 0: every scan
    std::vector<THistoryColumn> Columns;  // exactly as many as asked, From to To
    std::vector<THistorySpan> OpenSpans;  // the relay was open throughout, merged over columns
    std::vector<THistoryMark> Marks;      // every mark in [From, To), in time order
    std::vector<THistoryPause> Pauses;    // the pauses overlapping [From, To)
};

// The resolutions kept, for a reader who wants to know how fine a stretch can be shown.
struct THistoryLevel {
    double BucketSecs = 0; // 0: every scan
    double FromSecs = 0;   // the oldest time the level still holds
    double ToSecs = 0;     // one past the newest
};

class TReadingsHistory : public TRunObserver {
public:
    TReadingsHistory();
    ~TReadingsHistory() override;

    void RunEvent(const TRunEvent& event) override;

    // False before the first TRunStarted.
    bool HasRun() const { return FRunNumber > 0; }
    // True from TRunStarted to TRunEnded.
    bool Running() const { return FRunning; }
    // Counts the runs started since the program began; a reader keeps it to notice a new run.
    uint64_t RunNumber() const { return FRunNumber; }
    // The schedule the run ran with: relays in use (PSCount), names, colours, targets
    // (TarV) and tolerances (TolV), customer and reference. Fixed during a run.
    const TSchedule& Schedule() const { return FSchedule; }
    int32_t Relays() const { return FSchedule.PSCount; }
    int64_t StartWallMs() const { return FStartWallMs; }
    // The latest run time heard of: the newest scan, or the end once the run ended.
    double LatestSecs() const { return FLatestSecs; }
    // The end, once the run ended.
    const std::optional<TRunEnded>& End() const { return FEnd; }
    // Counts the scans kept since Start.
    uint64_t Scans() const { return FScans; }
    // The run time of the current cycle's second 0, as of the newest scan.
    double CycleStartSecs() const { return FCycleStartSecs; }

    // The readings of `relay` over [from, to) in `columns` columns of equal width, from
    // the coarsest resolution that is still at least as fine as a column and still holds
    // `from` (else the finest that holds it). Columns outside the run are empty. With
    // from = 0, to = LatestSecs() it gives the whole run. Costs about the same for a
    // minute as for 10,000 hours. Nothing when columns < 1, to <= from or no run.
    THistorySlice Query(int32_t relay, double from, double to, int32_t columns) const;

    // Every mark of the run, in time order (at most MarkLimit, then only the end).
    const std::vector<THistoryMark>& Marks() const { return FMarks; }
    // Every pause of the run, in time order.
    std::vector<THistoryPause> Pauses() const;
    // The resolutions kept, finest first.
    std::vector<THistoryLevel> Levels() const;
    // The bytes held, for the memory benchmark.
    size_t MemoryBytes() const;

    static constexpr size_t MarkLimit = 100000;

private:
    struct TScanRecord {
        double RunSecs;
        std::array<float, PSLimit> Volts;
        uint16_t RelayWord;
        bool Fresh;
    };

    void Start(const TRunStarted& started);
    void AddScan(const TScan& scan);
    void AddMark(THistoryMark mark);
    void FillFromScans(int32_t relay, THistorySlice& slice) const;
    void FillFromLevel(const TBucketLevel& level, int32_t relay, THistorySlice& slice) const;
    bool RawReaches(double secs) const;
    const TScanRecord& Raw(size_t age) const; // 0: the oldest kept

    TSchedule FSchedule;
    uint64_t FRunNumber = 0;
    bool FRunning = false;
    int64_t FStartWallMs = 0;
    double FLatestSecs = 0;
    double FCycleStartSecs = 0;
    double FLastCycleSecs = 0;
    uint64_t FScans = 0;
    std::optional<TRunEnded> FEnd;
    std::vector<TScanRecord> FRaw; // a ring of the latest scans
    size_t FRawNext = 0;           // the slot the next scan goes to once the ring is full
    std::vector<TBucketLevel> FLevels; // the recent-past levels, finest first, then the whole run
    std::vector<THistoryMark> FMarks;
};
