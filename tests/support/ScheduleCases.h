#pragma once

#include "schedule/Schedule.h"

#include <cstdint>
#include <limits>

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The default schedule with its view span already at the target: state 0.
inline TSchedule ReadySchedule()
{
    TSchedule s;
    s.ViewSpanSecs = ViewSpanTarget(s);
    return s;
}

inline void SetSpan(TPData& p, int32_t on, int32_t off)
{
    p.On = on;
    p.Off = off;
}
