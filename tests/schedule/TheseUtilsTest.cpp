// How seconds and volts become text and back, and how reals round away from zero: the
// exact texts the edits, the table, the diagram and the log show, and defined results for
// every input, however extreme.

#include "schedule/TheseUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(RoundAwayTest, RoundsAwayFromZeroAndSaturates)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    const struct {
        long double x;
        int32_t expected;
    } cases[] = {
        {2.1L, 3},
        {-2.1L, -3},
        {2.0L, 2},
        {-2.0L, -2},
        {-0.5L, -1},
        {0.5L, 1},
        {0.0L, 0},
        {-0.0L, 0},
        {1e-30L, 1},
        {-1e-30L, -1},
        {2147483646.5L, kMax},
        {2147483647.0L, kMax},
        {-2147483647.5L, kMin},
        {3e9L, kMax},
        {-3e9L, kMin},
        {1e4000L, kMax},
        {inf, kMax},
        {-inf, kMin},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundAway(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(LastCharPosTest, FindsTheLastMatchWithinTheFirstNCharacters)
{
    EXPECT_EQ(LastCharPos(':', "1:2:3", kMax), 4);
    EXPECT_EQ(LastCharPos(':', "1:2:3", 3), 2);
    EXPECT_EQ(LastCharPos(':', "1:2:3", 1), 0);
    EXPECT_EQ(LastCharPos(':', "1:2:3", 0), 0);
    EXPECT_EQ(LastCharPos(':', "1:2:3", -1), 0);
    EXPECT_EQ(LastCharPos(':', "1:2:3", kMin), 0);
    EXPECT_EQ(LastCharPos(':', "", kMax), 0);
    EXPECT_EQ(LastCharPos(':', ":", kMax), 1);
    EXPECT_EQ(LastCharPos('\r', "Line one\r\nLine two\r\n", kMax), 19);
}

TEST(SecsToTextTest, WritesTheShortestOrFullFormInEachMode)
{
    const struct {
        int32_t secs;
        std::string_view mode0, mode1, mode2;
    } cases[] = {
        {0, "0", "0s", "0:00:00"},
        {5, "5", "5s", "0:00:05"},
        {59, "59", "59s", "0:00:59"},
        {60, "1:00", "1:00", "0:01:00"},
        {65, "1:05", "1:05", "0:01:05"},
        {600, "10:00", "10:00", "0:10:00"},
        {3599, "59:59", "59:59", "0:59:59"},
        {3600, "1:00:00", "1:00:00", "1:00:00"},
        {3725, "1:02:05", "1:02:05", "1:02:05"},
        {36000, "10:00:00", "10:00:00", "10:00:00"},
        {90000, "25:00:00", "25:00:00", "25:00:00"},
        // Negative values: each field carries its own sign, and the sign counts towards
        // the padding.
        {-5, "-5", "-5s", "0:00:-5"},
        {-65, "-1:-5", "-1:-5", "0:-1:-5"},
        {-3725, "-1:-2:-5", "-1:-2:-5", "-1:-2:-5"},
        {kMax, "596523:14:07", "596523:14:07", "596523:14:07"},
        {kMin, "-596523:-14:-8", "-596523:-14:-8", "-596523:-14:-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecsToText(c.secs, 0), c.mode0) << c.secs;
        EXPECT_EQ(SecsToText(c.secs, 1), c.mode1) << c.secs;
        EXPECT_EQ(SecsToText(c.secs, 2), c.mode2) << c.secs;
    }
    EXPECT_EQ(SecsToText(65, 7), "1:05");
    EXPECT_EQ(SecsToText(5, 255), "5");
}

TEST(ParseTimeTextTest, ReadsFieldsFromTheRight)
{
    const struct {
        std::string_view text;
        uint8_t result;
        int32_t hours, minutes, seconds;
    } cases[] = {
        {"1:02:05", 0, 1, 2, 5},
        {"15:00", 0, 0, 15, 0},
        {"25:00:00", 0, 25, 0, 0},
        {" 5", 0, 0, 0, 5},
        {"$10:x1F:0x3b", 0, 16, 31, 59},
        {"2147483647:59:59", 0, kMax, 59, 59},
        // Read, but a field is empty or out of range: the values are given all the same.
        {"90", 1, 0, 0, 90},
        {"1:60", 1, 0, 1, 60},
        {"-1:00:00", 1, -1, 0, 0},
        {"0:-1:00", 1, 0, -1, 0},
        {"", 1, 0, 0, 0},
        {"5:", 1, 0, 5, 0},
        {"1::5", 1, 1, 0, 5},
        {"::", 1, 0, 0, 0},
        // Not a number: the fields read before the failing one keep their values.
        {"a:05", 2, 0, 0, 5},
        {"1:2:3:4", 2, 0, 3, 4},
        {"5 ", 2, 0, 0, 0},
        {"1:5 ", 2, 0, 0, 0},
        {"1.5", 2, 0, 0, 0},
        {"2147483648", 2, 0, 0, 0},
        {"2147483648:00:00", 2, 0, 0, 0},
        // A negative seconds field sets 1 before a later field fails with 2.
        {"x:-5", 2, 0, 0, -5},
    };
    for (const auto& c : cases) {
        const TParsedTime t = ParseTimeText(c.text);
        EXPECT_EQ(t.Result, c.result) << '"' << c.text << '"';
        EXPECT_EQ(t.Hours, c.hours) << '"' << c.text << '"';
        EXPECT_EQ(t.Minutes, c.minutes) << '"' << c.text << '"';
        EXPECT_EQ(t.Seconds, c.seconds) << '"' << c.text << '"';
    }
}

TEST(FixedToTextTest, RoundsTheExtendedProductToEvenAndDropsTrailingZeros)
{
    const struct {
        double x;
        int n;
        std::string_view text;
    } cases[] = {
        {5.0, 2, "5"},
        {0.1, 2, "0.1"},
        {0.05, 2, "0.05"},
        {4.567, 2, "4.57"},
        {12.3, 2, "12.3"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {-1.5, 2, "-1.5"},
        {-0.004, 2, "-0"},
        {-0.0, 2, "0"},
        {0.0, 2, "0"},
        {7.6, 0, "8"},
        {2.5, 0, "2"},
        {-2.5, 0, "-2"},
        {123.456789, 9, "123.456789"},
        {0.000000001, 9, "0.000000001"},
        // The product keeps the 64-bit significand: 0.005 is stored slightly above, and
        // 0.015 slightly below its decimal, which a double product would round away.
        {0.005, 2, "0.01"},
        {0.015, 2, "0.01"},
        {0.025, 2, "0.03"},
        {0.075, 2, "0.07"},
        {21474836.47, 2, "21474836.47"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedToText(c.x, c.n), c.text) << c.x << " n=" << c.n;
}

TEST(FixedToTextTest, StaysExactBeyondThe32BitRange)
{
    EXPECT_EQ(FixedToText(21474836.48, 2), "21474836.48");
    EXPECT_EQ(FixedToText(2147483648.0, 0), "2147483648");
    EXPECT_EQ(FixedToText(-1e20, 2), "-100000000000000000000");
    EXPECT_EQ(FixedToText(123456789012.345, 2), "123456789012.35");
    EXPECT_EQ(FixedToText(0.5, 12), "0.5");
    EXPECT_EQ(FixedToText(1e-15, 15), "0.000000000000001");
    // n is held to 0..18.
    EXPECT_EQ(FixedToText(1.25, 40), "1.25");
    EXPECT_EQ(FixedToText(1e-30, 40), "0");
    EXPECT_EQ(FixedToText(7.6, -3), "8");
    EXPECT_EQ(FixedToText(std::numeric_limits<double>::quiet_NaN(), 2), "NAN");
    EXPECT_EQ(FixedToText(std::numeric_limits<double>::infinity(), 2), "INF");
    EXPECT_EQ(FixedToText(-std::numeric_limits<double>::infinity(), 2), "-INF");

    // The largest double is an integer of 309 digits, printed in full.
    const std::string largest = FixedToText(-DBL_MAX, 2);
    EXPECT_EQ(largest.size(), 1u + 309u);
    EXPECT_EQ(largest.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(largest.substr(largest.size() - 10), "4124858368");
    EXPECT_EQ(FixedToText(DBL_MAX, 18).substr(0, 17), "17976931348623157");
}

} // namespace
