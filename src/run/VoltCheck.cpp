/*
 * Judges the closed relays' readings against their targets, lists the relays a mask closes, and
 * builds the fault text the window shows. Only relays below both PSCount and PSLimit are looked
 * at.
 */
#include "run/VoltCheck.h"

#include "schedule/TheseUtils.h"

#include <cmath>

std::vector<int32_t> FaultyRelays(const TSchedule& s, uint16_t mask, const std::array<double, 16>& volts)
{
    std::vector<int32_t> faulty;
    for (int32_t i = 0; i < s.PSCount && i < PSLimit; ++i) {
        if (mask & (1u << i))
            continue;
        const long double deviation = std::fabs(static_cast<long double>(volts[i]) - s.PS[i].TarV);
        // The negated test fails a NaN deviation. With TarV 5 and TolV 0.5, a reading of 5.5
        // passes and 5.6 fails.
        if (!(deviation <= static_cast<long double>(s.PS[i].TolV)))
            faulty.push_back(i);
    }
    return faulty;
}

std::string FaultMessage(const TSchedule& s, const std::vector<int32_t>& faulty, const std::array<double, 16>& volts)
{
    std::string message;
    for (int32_t i : faulty) {
        // "V; " ends the previous entry's reading, and the final "V." ends the last one.
        if (!message.empty())
            message += "V; ";
        message += s.PS[i].Name + ", expected " + FixedToText(s.PS[i].TarV, 2) + "V, got " + FixedToText(volts[i], 2);
    }
    return message + "V. Click Reset or Resume to clear this fault.";
}

std::vector<int32_t> ClosedRelays(const TSchedule& s, uint16_t mask)
{
    std::vector<int32_t> closed;
    for (int32_t i = 0; i < s.PSCount && i < PSLimit; ++i)
        if ((mask & (1u << i)) == 0)
            closed.push_back(i);
    return closed;
}
