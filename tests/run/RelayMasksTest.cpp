// Which relays a moment of the cycle closes, and the order in which recovery opens them.
#include "run/RelayMasks.h"

#include <gtest/gtest.h>

TEST(WantedRelayMask, ClosesRelaysWhoseSpanHoldsTheMomentBoundsIncluded)
{
    TSchedule s; // PS1 0..16, PS2 1..15, ... PS6 5..11
    constexpr int64_t Hz = 1000;
    struct TCase {
        int64_t Ticks;
        uint16_t Mask;
    } cases[] = {
        {0, 0xFE},        // PS1 closes at its On
        {999, 0xFE},      // PS2 not yet
        {1000, 0xFC},     // PS2's On exactly
        {5000, 0xC0},     // all six closed
        {11000, 0xC0},    // PS6's Off exactly: still closed
        {11001, 0xE0},
        {16000, 0xFE},    // PS1's Off exactly
        {16001, 0xFF},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WantedRelayMask(s, c.Ticks, Hz), c.Mask) << c.Ticks;
    s.PSCount = 2;
    EXPECT_EQ(WantedRelayMask(s, 5000, Hz), 0xFC); // relays not in use stay open
}

TEST(NextRecoveryWord, OpensTheHighestDifferingRelayFirst)
{
    EXPECT_EQ(NextRecoveryWord(0xFA, 0xFF), std::optional<uint16_t>(0xFE));
    EXPECT_EQ(NextRecoveryWord(0xFE, 0xFF), std::optional<uint16_t>(0xFF));
    EXPECT_EQ(NextRecoveryWord(0xFF, 0xFF), std::nullopt);
    // A relay closed outside the relays in use is opened too.
    EXPECT_EQ(NextRecoveryWord(0x7F, 0xFF), std::optional<uint16_t>(0xFF));
}
