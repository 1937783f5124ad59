#pragma once

#include "platform/TColor.h"

#include <array>
#include <cstdint>
#include <string>

// One relay's schedule record.
struct TPData {
    int32_t On = 0;  // second of the cycle at which the relay closes
    int32_t Off = 0; // second of the cycle at which it opens
    std::string Name;
    TColor Color = 0;
    double TarV = 5.0; // volts wanted while closed
    double TolV = 0.1; // allowed deviation from TarV

    bool operator==(const TPData&) const = default;
};

constexpr int32_t PSLimit = 8;

// The relay schedule and the timing settings.
struct TSchedule {
    std::array<TPData, PSLimit> PS = DefaultRecords();
    int32_t PSMax = 6;   // relays offered, 1 to 8
    int32_t PSCount = 6; // relays in use, 1 to PSMax
    int32_t RepeatCycleSecs = 900;
    int32_t CountdownTotalSecs = 3600;
    int32_t ViewCycles = 2;
    int32_t ViewSpanSecs = 0;
    int32_t LogDivisor = 1;
    std::string CustomerStr;
    std::string RefNumStr;

    static std::array<TPData, PSLimit> DefaultRecords();

    bool operator==(const TSchedule&) const = default;
};

using ScheduleState = uint8_t;
constexpr ScheduleState ScheduleReady = 0;
constexpr ScheduleState ScheduleSpanMoving = 1;
constexpr ScheduleState ScheduleInvalid = 2;

ScheduleState ValidateSchedule(const TSchedule& s);

// Width limits of relay k among s.PSCount relays in use.
int32_t SmallestWidth(const TSchedule& s, int32_t k);
int32_t LargestWidth(int32_t k);

// The target of ViewSpanSecs: RepeatCycleSecs x ViewCycles.
int32_t ViewSpanTarget(const TSchedule& s);

// After relay k's On (or Off) moved, move its other edge so its width is within limits.
void LimitWidthFromOn(TSchedule& s, int32_t k);
void LimitWidthFromOff(TSchedule& s, int32_t k);

// One tick of the schedule correction: slide PS1 towards closing at 0, clamp the widths,
// move ViewSpanSecs half-way to its target. Gives true when it changed a saved setting.
bool CorrectScheduleStep(TSchedule& s);
