#include "schedule/TheseUtils.h"

#include "platform/TextConversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

int32_t RoundAway(long double x)
{
    if (std::isnan(x))
        return 0;
    // Saturate before converting: a value beyond int32 would not convert.
    if (x >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (x <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    const long double truncated = std::trunc(x);
    const long double fraction = x - truncated;
    auto result = static_cast<int32_t>(truncated);
    if (fraction > 0)
        ++result;
    else if (fraction < 0)
        --result;
    return result;
}

int32_t LastCharPos(char ch, std::string_view s, int32_t n)
{
    if (n <= 0)
        return 0;
    const size_t k = std::min(static_cast<size_t>(n), s.size());
    for (size_t pos = k; pos >= 1; --pos) {
        if (s[pos - 1] == ch)
            return static_cast<int32_t>(pos);
    }
    return 0;
}

std::string SecsToText(int32_t secs, uint8_t mode)
{
    // Truncating division and remainder are defined for every 32-bit value here: the
    // divisor is never -1.
    std::string text = std::to_string(secs % 60);
    const int32_t m = secs / 60;
    if (m != 0 || mode == 2) {
        if (text.size() < 2)
            text.insert(0, "0");
        text = std::to_string(m % 60) + ":" + text;
        const int32_t h = m / 60;
        if (h != 0 || mode == 2) {
            if (text.size() < 5)
                text.insert(0, "0");
            text = std::to_string(h) + ":" + text;
        }
    } else if (mode == 1) {
        text += "s";
    }
    return text;
}

namespace {

// One field of a time text; no value when the field is not a number, which ends the
// reading of the whole text.
std::optional<int32_t> ParseTimeField(std::string_view field, bool limitTo59, uint8_t& result)
{
    if (field.empty()) {
        result = 1;
        return 0;
    }
    const std::optional<int32_t> value = TryStrToInt(field);
    if (value && (*value < 0 || (limitTo59 && *value > 59)))
        result = 1;
    return value;
}

} // namespace

TParsedTime ParseTimeText(std::string_view s)
{
    constexpr int32_t whole = std::numeric_limits<int32_t>::max();
    TParsedTime parsed;
    // Read from the right: seconds, minutes, then the whole rest as hours. A field that
    // is not a number ends the reading; the fields read before it keep their values.
    int32_t p = LastCharPos(':', s, whole);
    const std::optional<int32_t> seconds =
        ParseTimeField(s.substr(static_cast<size_t>(p)), true, parsed.Result);
    if (!seconds) {
        parsed.Result = 2;
        return parsed;
    }
    parsed.Seconds = *seconds;
    if (p == 0)
        return parsed;

    s = s.substr(0, static_cast<size_t>(p) - 1);
    p = LastCharPos(':', s, whole);
    const std::optional<int32_t> minutes =
        ParseTimeField(s.substr(static_cast<size_t>(p)), true, parsed.Result);
    if (!minutes) {
        parsed.Result = 2;
        return parsed;
    }
    parsed.Minutes = *minutes;
    if (p == 0)
        return parsed;

    const std::optional<int32_t> hours =
        ParseTimeField(s.substr(0, static_cast<size_t>(p) - 1), false, parsed.Result);
    if (!hours) {
        parsed.Result = 2;
        return parsed;
    }
    parsed.Hours = *hours;
    return parsed;
}

std::string FixedToText(double x, int n)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x < 0 ? "-INF" : "INF";

    const bool negative = x < 0;
    // 10^18 is still exact in the 64-bit significand of long double.
    n = std::clamp(n, 0, 18);
    long double scale = 1;
    for (int i = 0; i < n; ++i)
        scale *= 10;
    // The product is rounded to the 64-bit significand, then to an integer with ties to
    // even (the default rounding mode). fabs keeps -0.0 from printing as "-0".
    const long double v = std::nearbyint(scale * static_cast<long double>(std::fabs(x)));

    // Beyond 2^31 the integer is printed with all its digits; the largest double times
    // 10^18 has fewer than 330 digits.
    std::array<char, 400> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed, 0);
    const std::string digits =
        ec == std::errc() ? std::string(buffer.data(), end) : std::string("0");

    const auto k = static_cast<int64_t>(digits.size()) - n;
    std::string integerPart;
    std::string fraction;
    if (k <= 0) {
        integerPart = "0";
        fraction = std::string(static_cast<size_t>(-k), '0') + digits;
    } else {
        integerPart = digits.substr(0, static_cast<size_t>(k));
        fraction = digits.substr(static_cast<size_t>(k));
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();

    std::string text = fraction.empty() ? integerPart : integerPart + "." + fraction;
    return negative ? "-" + text : text;
}
