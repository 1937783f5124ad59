#pragma once

#include "run/RunEvents.h"

#include <cstdint>
#include <string>
#include <vector>

// What a station's retained status tells: built from the run's events alone.
enum class TStationState : uint8_t { Idle, Recovering, Running, Halted, Ended };

// "idle", "recovering", "running", "halted", "ended".
const char* StationStateText(TStationState state);

struct TRelayStatus {
    std::string Name;
    int32_t On = 0; // seconds into the cycle
    int32_t Off = 0;
    bool Closed = false;
    double Volts = 0; // the latest reading, to 0.01 V
    double Target = 0;
    double Tolerance = 0;

    bool operator==(const TRelayStatus&) const = default;
};

struct TStationStatus {
    TStationState State = TStationState::Idle;
    int32_t CycleSecs = 0;   // the schedule's cycle length
    int32_t OverallSecs = 0; // the schedule's overall time
    int32_t CycleTime = 0;   // whole seconds into the current cycle
    int32_t CyclesCompleted = 0;
    int32_t OverallLeftSecs = 0;
    std::string Customer;
    std::string Reference;
    std::vector<TRelayStatus> Relays; // the relays in use
    std::string Fault;                // the current fault, or the one a run ended after

    bool InRun = false; // between a run's start and its end
    bool Halted = false;
    bool RunEnded = false; // a run has ended since the program started

    bool operator==(const TStationStatus&) const = default;
};

// Brings the status up to date with one event; gives true when anything it publishes
// changed. Between a run's end and the next start only relay switches count (recovery
// before a start).
bool ApplyRunEvent(TStationStatus& status, const TRunEvent& event);
