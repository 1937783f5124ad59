/*
 * Works out relay words (bit clear: relay closed): the wanted word for a moment of the cycle, and
 * recovery's one-relay steps toward a target.
 */
#include "run/RelayMasks.h"

uint16_t WantedRelayMask(const TSchedule& s, int64_t cycleTicks, int64_t frequency)
{
    uint16_t mask = 0x00FF;
    for (int32_t i = 0; i < s.PSCount && i < PSLimit; ++i) {
        const TPData& p = s.PS[i];
        // With On 2, Off 5 and 1000 ticks per second, ticks 2000 to 5000 close the relay.
        if (int64_t{p.On} * frequency <= cycleTicks && cycleTicks <= int64_t{p.Off} * frequency)
            mask = static_cast<uint16_t>(mask & ~(1u << i));
    }
    return mask;
}

std::optional<uint16_t> NextRecoveryWord(uint32_t state, uint32_t target)
{
    const uint32_t differ = (state ^ target) & 0xFFFF;
    for (int n = PSLimit - 1; n >= 0; --n) {
        if (differ & (1u << n))
            return static_cast<uint16_t>((state & 0xFFFF) ^ (1u << n));
    }
    return std::nullopt;
}
