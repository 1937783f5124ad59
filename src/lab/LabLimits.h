#pragma once

#include <cstddef>
#include <cstdint>

// What the lab server keeps at most, so that a broker user publishing too much, too long
// or too many stations cannot grow it without bound. Each limit is counted when hit.
inline constexpr size_t MaxLabStations = 1000;
inline constexpr size_t MaxLabTextBytes = 500;    // any text from the broker, cut at a character
inline constexpr size_t MaxLabRelays = 8;         // relays of a status or supplies of a report
inline constexpr size_t LabEventsKept = 20;       // latest events shown per station
inline constexpr int64_t LabTrendMs = 600'000;    // the trend: the last ten minutes,
inline constexpr int64_t LabTrendStepMs = 1000;   // one sample a second at most
inline constexpr size_t MaxLabStreams = 64;       // pages open with live updates
inline constexpr size_t MaxLabRunsListed = 500;   // rows of one runs table

// How often each limit was hit since the server started.
struct TLabLimitsHit {
    uint64_t StationsRefused = 0; // messages of a station past MaxLabStations
    uint64_t TextsCut = 0;
    uint64_t RelaysCut = 0;
    uint64_t ReportsRefused = 0;  // too big, or not a report message
    uint64_t StreamsRefused = 0;
};
