#pragma once

#include <cstdint>
#include <optional>

// The "V" column shows the readings ten times a second: enough to read them, while the
// run's checks, the log and the history still use every scan.
constexpr int64_t VoltsShownPerSecond = 10;

// Whether the readings shown at counter value shownAt (none: nothing shown yet in this
// run) are due to be replaced at now, on a counter of frequency ticks per second. A
// counter that went backwards counts as due.
bool VoltsDisplayDue(std::optional<int64_t> shownAt, int64_t now, int64_t frequency);
