#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the system writes and reads seconds and volts, and how it rounds away from zero.

// x rounded away from zero: the ceiling for x >= 0, the floor below. Saturates at the
// 32-bit limits; NaN gives 0.
int32_t RoundAway(long double x);

// 1-based position of the last ch among the first n characters of s; 0 when none, and
// for n <= 0.
int32_t LastCharPos(char ch, std::string_view s, int32_t n);

// Mode 0: shortest of S, M:SS, H:MM:SS; mode 1: as 0 but "s" after a value under a
// minute; mode 2: always H:MM:SS. Any other mode behaves as mode 0.
std::string SecsToText(int32_t secs, uint8_t mode);

struct TParsedTime {
    uint8_t Result = 0; // 0 read and in range, 1 a field empty or out of range, 2 not a number
    int32_t Hours = 0;
    int32_t Minutes = 0;
    int32_t Seconds = 0;
};

// Reads "[[H:]M:]S" from the right, each field by TryStrToInt. Never throws. An empty
// field, a negative one, or minutes or seconds above 59 give Result 1 with the values read;
// a field that is not a number gives Result 2 and keeps the fields read before it.
TParsedTime ParseTimeText(std::string_view s);

// x with at most n decimals (0 to 9), ties to even, trailing zeros removed, "." as the
// separator whatever the locale. |x| x 10^n is formed and rounded in long double (the
// 64-bit significand of the x87 format). A negative x that rounds to zero gives "-0",
// -0.0 gives "0".
// Beyond the usual range (|x| x 10^n at or above 2^31, or n above 9) the same rule holds
// with the integer printed in full, so the text stays exact; n is held to 0..18, where
// 10^n is still exact. NaN gives "NAN", infinities "INF" and "-INF". Never throws.
std::string FixedToText(double x, int n);
