/*
 * Reads the steady clock in nanoseconds, so Frequency is a billion ticks per second and Counter
 * never goes back.
 */
#include "MonotonicClock.h"

#include <chrono>

int64_t TSteadyClock::Counter() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t TSteadyClock::Frequency() const { return 1'000'000'000; }
