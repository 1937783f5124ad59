#pragma once

#include <cstdint>

// The pause before the next try to reach the broker after `failures` failed tries (or a
// lost connection) in a row: 1 s, 2 s, 4 s ... up to 30 s.
int32_t ReconnectDelaySecs(int32_t failures);

// Status at most four times a second: the wait in nanoseconds before the next status may
// go, given when the last went (none yet: go now).
inline constexpr int64_t StatusIntervalNs = 250'000'000;
int64_t StatusWaitNs(bool sentBefore, int64_t lastSentNs, int64_t nowNs);
