#include "schedule/Schedule.h"

#include "platform/SafeInt.h"
#include "schedule/TheseUtils.h"

#include <algorithm>

namespace {

// Records in use, held inside the array whatever count an edited settings file gave.
int32_t InUse(const TSchedule& s) { return std::clamp(s.PSCount, int32_t{1}, PSLimit); }

int32_t Width(const TPData& p) { return SatSub32(p.Off, p.On); }

} // namespace

std::array<TPData, PSLimit> TSchedule::DefaultRecords()
{
    constexpr std::array<TColor, PSLimit> colors = {
        0xFFC000, 0xFF00FF, 0x00C0FF, 0xA0A0A0, 0x3030FF, 0x30C030, 0xFF3030, 0x80FFF0,
    };
    std::array<TPData, PSLimit> records;
    for (int32_t k = 0; k < PSLimit; ++k) {
        TPData& p = records[static_cast<size_t>(k)];
        p.On = k;
        p.Off = 16 - k;
        p.Name = "PS" + std::to_string(k + 1);
        p.Color = colors[static_cast<size_t>(k)];
        p.TarV = 5.0;
        p.TolV = 0.1;
    }
    return records;
}

ScheduleState ValidateSchedule(const TSchedule& s)
{
    const auto& ps = s.PS;
    if (ps[0].On != 0 || ps[0].Off >= s.RepeatCycleSecs)
        return ScheduleInvalid;
    const int32_t last = InUse(s) - 1;
    for (int32_t k = 0; k < last; ++k) {
        const TPData& outer = ps[static_cast<size_t>(k)];
        const TPData& inner = ps[static_cast<size_t>(k) + 1];
        if (outer.On >= inner.On || outer.Off <= inner.Off)
            return ScheduleInvalid;
        const int32_t w = Width(outer);
        if (w > 300 || w < 1)
            return ScheduleInvalid;
    }
    // The innermost relay has no upper limit here; the correction timer clamps it.
    if (Width(ps[static_cast<size_t>(last)]) < 1)
        return ScheduleInvalid;
    return ViewSpanTarget(s) != s.ViewSpanSecs ? ScheduleSpanMoving : ScheduleReady;
}

int32_t SmallestWidth(const TSchedule& s, int32_t k)
{
    return ClampTo32(2 * int64_t{InUse(s)} - 2 * int64_t{k} - 1);
}

int32_t LargestWidth(int32_t k) { return ClampTo32(300 - 2 * int64_t{k}); }

int32_t ViewSpanTarget(const TSchedule& s) { return SatMul32(s.RepeatCycleSecs, s.ViewCycles); }

void LimitWidthFromOn(TSchedule& s, int32_t k)
{
    TPData& p = s.PS[static_cast<size_t>(k)];
    const int32_t w = Width(p);
    if (w < SmallestWidth(s, k))
        p.Off = SatAdd32(p.On, SmallestWidth(s, k));
    else if (w > LargestWidth(k))
        p.Off = SatAdd32(p.On, LargestWidth(k));
}

void LimitWidthFromOff(TSchedule& s, int32_t k)
{
    TPData& p = s.PS[static_cast<size_t>(k)];
    const int32_t w = Width(p);
    if (w < SmallestWidth(s, k))
        p.On = SatSub32(p.Off, SmallestWidth(s, k));
    else if (w > LargestWidth(k))
        p.On = SatSub32(p.Off, LargestWidth(k));
}

bool CorrectScheduleStep(TSchedule& s)
{
    bool changed = false;
    const int32_t count = InUse(s);

    // Slide half-way back towards PS1 closing at 0, at least one second per tick.
    if (s.PS[0].On != 0) {
        const int32_t shift = RoundAway(static_cast<long double>(s.PS[0].On) * -0.5L);
        for (int32_t k = 0; k < count; ++k) {
            TPData& p = s.PS[static_cast<size_t>(k)];
            p.On = SatAdd32(p.On, shift);
            p.Off = SatAdd32(p.Off, shift);
        }
        changed = true;
    }

    for (int32_t k = 0; k < count; ++k) {
        TPData& p = s.PS[static_cast<size_t>(k)];
        const int32_t w = Width(p);
        int32_t off = p.Off;
        if (w > LargestWidth(k))
            off = SatAdd32(p.On, LargestWidth(k));
        else if (w < SmallestWidth(s, k))
            off = SatAdd32(p.On, SmallestWidth(s, k));
        // At the 32-bit limit the clamp cannot move Off, and then there is nothing to save.
        changed = changed || off != p.Off;
        p.Off = off;
    }

    // Half-way towards the target span, at least one second. The difference can exceed
    // 32 bits; each step stays between the span and its target, so the sum cannot wrap.
    const int32_t target = ViewSpanTarget(s);
    if (target != s.ViewSpanSecs) {
        const int64_t difference = int64_t{target} - s.ViewSpanSecs;
        const int32_t step = RoundAway(static_cast<long double>(difference) * 0.5L);
        s.ViewSpanSecs = SatAdd32(s.ViewSpanSecs, step);
    }
    return changed;
}
