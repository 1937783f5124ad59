#pragma once

#include "history/ReadingsHistory.h"
#include "run/RunEvents.h"
#include "schedule/Schedule.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A fault, a pause, a resume or a reset, in the order they happened.
struct TRunIncident {
    enum class TKind : uint8_t { Fault, Paused, Resumed, Reset };
    TKind Kind = TKind::Fault;
    double RunSecs = 0;
    int64_t WallMs = 0;
    std::vector<int32_t> Relays; // of a fault, zero-based
    std::string Message;
};

// How one relay's supply did over the run.
struct TRelayFigures {
    int64_t Checks = 0;     // readings judged against the target while the relay was closed
    int64_t Measured = 0;   // of those, readings that were numbers (the figures below)
    double Min = 0;
    double Max = 0;
    double Sum = 0;
    bool Faulted = false;   // a reading out of tolerance, or the A/D board silent while closed
};

// A fault fails a supply; a supply never checked has no verdict.
TRelayVerdict RelayVerdict(const TRelayFigures& figures);

// What a run's report tells, collected from its events.
struct TRunRecord {
    TRunStarted Start;
    TRunEnded End;
    std::array<TRelayFigures, PSLimit> Relays;
    std::vector<TRunIncident> Incidents;
    std::vector<std::string> LogFiles; // in the order first written to
    std::array<THistorySlice, PSLimit> Trends; // of the relays in use: the whole run from the history
};

// Collects a run's record from its events, from TRunStarted to TRunEnded; events outside a
// run are passed over. Cheap per scan: it runs inside the run's tick. The trends come from
// the readings history, which must have been told of each event first.
class TRunRecorder {
public:
    // Columns of a trend: two pixels each across the report's plot.
    static constexpr int32_t TrendColumns = 342;

    explicit TRunRecorder(const TReadingsHistory& history) : FHistory(history) {}

    // Gives the finished record when the event ended a run.
    std::optional<TRunRecord> Take(const TRunEvent& event);

private:
    void Scan(const TScan& scan);

    const TReadingsHistory& FHistory;
    bool FInRun = false;
    TRunRecord FRecord;
};
