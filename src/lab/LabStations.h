#pragma once

#include "lab/LabLimits.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TLabRelay {
    int32_t Relay = 0; // from 1
    std::string Name;
    int32_t On = 0; // seconds into the cycle
    int32_t Off = 0;
    bool Closed = false;
    std::optional<double> Volts; // none when the board gave no number
    double Target = 0;
    double Tolerance = 0;

    bool operator==(const TLabRelay&) const = default;
};

// What the lab page's row and the station page's heading show.
struct TLabStationFacts {
    std::optional<bool> Online; // none until its online topic was seen
    std::string State;          // "idle", "running", ... or empty before a status
    int32_t CyclesCompleted = 0;
    int32_t OverallLeftSecs = 0;
    int32_t CycleSecs = 0;
    int32_t OverallSecs = 0;
    std::string Customer;
    std::string Reference;
    std::string LastFault; // the run's latest fault, kept after Reset or Resume cleared it
    std::vector<TLabRelay> Relays;

    bool operator==(const TLabStationFacts&) const = default;
};

struct TLabEvent {
    std::string Time; // as the station stamped it
    std::string Kind; // "run_started", "fault", ...
    std::string Text; // for a reader: "Halted: PS2, expected 5V, got 3V. ..."
};

// The volts of the relays closed at one moment; open relays and missing readings have none.
struct TLabSample {
    int64_t Ms = 0; // when received, since the epoch
    std::array<std::optional<double>, MaxLabRelays> Volts{};
};

struct TLabStation {
    TLabStationFacts Facts;
    std::deque<TLabEvent> Events; // the latest LabEventsKept, oldest first
    std::deque<TLabSample> Trend; // the last LabTrendMs, oldest first
    uint64_t Changed = 0;         // the lab's change number when it last changed
};

// Every station the lab server has heard of, by name, from the online, status and events
// topics. Plain rules: the server guards it with its own lock.
class TLabStations {
public:
    // Takes one message received at nowMs (ms since the epoch); gives true when anything
    // shown of its station changed. Other topics and payloads that are not what a station
    // sends change nothing.
    bool Apply(std::string_view topic, std::string_view payload, int64_t nowMs);

    const std::map<std::string, TLabStation>& Stations() const { return FStations; }
    // Stations with Changed above a number changed after the change of that number.
    uint64_t LastChange() const { return FLastChange; }
    TLabLimitsHit& LimitsHit() { return FLimitsHit; }
    const TLabLimitsHit& LimitsHit() const { return FLimitsHit; }

private:
    std::string Text(std::string_view text);
    bool ApplyStatus(TLabStation& station, std::string_view payload, int64_t nowMs);
    bool ApplyEvent(TLabStation& station, std::string_view payload);

    std::map<std::string, TLabStation> FStations;
    uint64_t FLastChange = 0;
    TLabLimitsHit FLimitsHit;
};
