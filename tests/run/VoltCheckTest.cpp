// The volt test of closed relays and the fault message it gives.
#include "run/VoltCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(FaultyRelays, ToleranceBoundsPassAndBeyondFails)
{
    TSchedule s;
    s.PS[0].TarV = 5;
    s.PS[0].TolV = 0.5;
    std::array<double, 16> volts{};
    struct TCase {
        double Volts;
        bool Faulty;
    } cases[] = {{4.5, false}, {5.5, false}, {5.51, true}, {4.49, true},
                 {std::numeric_limits<double>::quiet_NaN(), true},
                 {std::numeric_limits<double>::infinity(), true}};
    for (const TCase& c : cases) {
        volts[0] = c.Volts;
        // Mask 0xFE clears only bit 0, so only PS1 counts as closed; the bounds 4.5 and 5.5 (TarV
        // ± TolV) both pass, and NaN or infinity is reported as a fault.
        EXPECT_EQ(FaultyRelays(s, 0xFE, volts).size(), c.Faulty ? 1u : 0u) << c.Volts;
    }
    // Zero volts would fail a closed PS1, so the empty result under 0xFF shows that a set bit
    // keeps a relay out of the check.
    volts[0] = 0;
    EXPECT_TRUE(FaultyRelays(s, 0xFF, volts).empty()); // an open relay is not checked
}

TEST(FaultMessage, ListsEveryFaultyRelayInOrder)
{
    TSchedule s;
    s.PS[1].TarV = 5;
    s.PS[1].TolV = 0.5;
    s.PS[2].TarV = 12;
    std::array<double, 16> volts{};
    volts[0] = 5;
    volts[1] = 4.2;
    volts[2] = 0.003;
    // Mask 0xF8 clears bits 0 to 2, so PS1 to PS3 are checked, and only indices 1 and 2 come back
    // as faulty.
    const auto faulty = FaultyRelays(s, 0xF8, volts);
    ASSERT_EQ(faulty, (std::vector<int32_t>{1, 2}));
    // Zero-based indices are named PS2 and PS3, entries are joined by semicolons, and 0.003 is
    // printed as 0V.
    EXPECT_EQ(FaultMessage(s, faulty, volts),
              "PS2, expected 5V, got 4.2V; PS3, expected 12V, got 0V. Click Reset or Resume to clear this fault.");
    volts[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FaultMessage(s, {1}, volts), "PS2, expected 5V, got NANV. Click Reset or Resume to clear this fault.");
}
