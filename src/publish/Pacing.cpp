/*
 * Computes the reconnect back-off and the status rate limit.
 */
#include "publish/Pacing.h"

#include <algorithm>

int32_t ReconnectDelaySecs(int32_t failures)
{
    if (failures <= 1)
        return 1;
    if (failures >= 6)
        return 30;
    // Failures 2 to 5 give 2, 4, 8 and 16 s; 6 and above return early, so the shift never grows.
    return std::min(30, 1 << (failures - 1));
}

int64_t StatusWaitNs(bool sentBefore, int64_t lastSentNs, int64_t nowNs)
{
    if (!sentBefore)
        return 0;
    return std::clamp<int64_t>(lastSentNs + StatusIntervalNs - nowNs, 0, StatusIntervalNs);
}
