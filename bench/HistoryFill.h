#pragma once

#include "history/ReadingsHistory.h"

#include <cmath>
#include <cstdint>

// A synthetic run of eight relays for the history benchmarks: a 20-second cycle with relay
// k closed from second k to k + 10, supplies sagging slowly with a little noise, a fault
// and a pause every 1,000 hours. Scans come every 15 ms over the last hour, as in a real
// run, and every 5 seconds before it, so that 10,000 hours fill in seconds: every level's
// buckets are taken all the same, so the memory is that of a real run of the same length.
inline void FillHistory(TReadingsHistory& history, double hours)
{
    TRunStarted started;
    started.Schedule.PSMax = started.Schedule.PSCount = PSLimit;
    history.RunEvent(started);

    const double endSecs = hours * 3600;
    const double denseFrom = endSecs - 3600;
    uint32_t noise = 1;
    double secs = 0;
    double nextIncident = 1000 * 3600;
    while (secs < endSecs) {
        TScan scan;
        scan.RunSecs = secs;
        scan.Fresh = true;
        const double cycleSecs = std::fmod(secs, 20.0);
        scan.RelayWord = 0xFF;
        for (int32_t k = 0; k < PSLimit; ++k) {
            if (cycleSecs >= k && cycleSecs < k + 10)
                scan.RelayWord &= static_cast<uint16_t>(~(1u << k));
            noise = noise * 1664525u + 1013904223u;
            scan.Volts[k] = 5.0 - 0.1 * secs / endSecs + (noise >> 20) * 1e-6;
        }
        history.RunEvent(scan);
        if (secs >= nextIncident) {
            history.RunEvent(TFault{secs, 0, {1}, "PS2, expected 5.00V, got 4.70V. Click Reset or Resume to clear this fault."});
            history.RunEvent(THalted{secs, 0, "PS2, expected 5.00V, got 4.70V.", true});
            history.RunEvent(TResumed{secs + 60, 0});
            nextIncident += 1000 * 3600;
        }
        secs += secs < denseFrom ? 5.0 : 0.015;
    }
    history.RunEvent(TRunEnded{endSecs, 0, TRunEndReason::TimeUsed, 0, static_cast<int32_t>(endSecs / 20), false});
}
