// The "V" column's refresh: the first reading of a run at once, then one a tenth of a
// second after the one shown, on any counter.
#include "display/DisplayRate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(DisplayRate, ReadingsAreShownTenTimesASecond)
{
    constexpr int64_t Hz = 1'000'000'000;
    constexpr int64_t Min = std::numeric_limits<int64_t>::min();
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    const struct {
        std::optional<int64_t> ShownAt;
        int64_t Now;
        int64_t Frequency;
        bool Due;
    } cases[] = {
        {std::nullopt, 0, Hz, true},
        {0, 0, Hz, false},
        {0, 99'999'999, Hz, false},
        {0, 100'000'000, Hz, true},
        {500, 400, Hz, true}, // the counter went back
        {Min, Max, Hz, true}, // the whole range apart
        {Max - 5, Max, Hz, false},
        {0, 9, 100, false},   // a coarse counter
        {0, 10, 100, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoltsDisplayDue(c.ShownAt, c.Now, c.Frequency), c.Due)
            << (c.ShownAt ? *c.ShownAt : -1) << " -> " << c.Now;
}
