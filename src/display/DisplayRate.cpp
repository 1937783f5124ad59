#include "display/DisplayRate.h"

bool VoltsDisplayDue(std::optional<int64_t> shownAt, int64_t now, int64_t frequency)
{
    if (!shownAt || now < *shownAt)
        return true;
    // now >= shownAt, so the unsigned difference is exact for any two counter values.
    const uint64_t elapsed = static_cast<uint64_t>(now) - static_cast<uint64_t>(*shownAt);
    return elapsed >= static_cast<uint64_t>(frequency / VoltsShownPerSecond);
}
