#pragma once

#include "schedule/Schedule.h"

#include <cstdint>
#include <optional>

// The relay word for this moment of the cycle: bit i clear (closed) for each relay in use
// whose span holds the moment, both bounds included; relays not in use stay open and bits
// 8 to 15 stay clear.
uint16_t WantedRelayMask(const TSchedule& s, int64_t cycleTicks, int64_t frequency);

// The next word recovery writes on its way from state to target: one relay flipped, the
// highest index first; none when no relay differs. All eight relays are looked at, not
// only those in use, so that a relay left closed outside the count (as the board reported
// it) is opened too and recovery always reaches its target.
std::optional<uint16_t> NextRecoveryWord(uint32_t state, uint32_t target);
