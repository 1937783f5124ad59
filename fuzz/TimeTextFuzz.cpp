// The time text parser with the time and volt formatters: what the parser accepts is in
// range, and what the formatters write reads back as what they were given, as far as
// the format keeps it (seconds exactly, volts to the decimals asked for).

#include "FuzzProperty.h"
#include "platform/TextConversion.h"
#include "schedule/TheseUtils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string>
#include <string_view>

namespace {

void CheckParse(std::string_view text)
{
    // Only Result 0 is an accepted time; 1 and 2 are held only to the range.
    const TParsedTime t = ParseTimeText(text);
    Require(t.Result <= 2, "the result is 0, 1 or 2");
    if (t.Result != 0)
        return;
    Require(t.Hours >= 0 && t.Minutes >= 0 && t.Minutes <= 59 && t.Seconds >= 0 && t.Seconds <= 59,
            "an accepted time has its fields in range");
    // A text without ':' must read as its seconds, which must be 0 to 59: "45" gives Seconds 45.
    if (text.find(':') == std::string_view::npos)
        Require(TryStrToInt(text) == t.Seconds, "a time without ':' is its seconds");
    // Computed in 64 bits since Hours may be large: 600000 hours is 2160000000 seconds, above
    // INT32_MAX, and the read-back is skipped.
    const int64_t secs = int64_t{t.Hours} * 3600 + t.Minutes * 60 + t.Seconds;
    if (secs <= INT32_MAX) {
        // Mode 2 always writes H:MM:SS, which this parser must take.
        const TParsedTime again = ParseTimeText(SecsToText(static_cast<int32_t>(secs), 2));
        Require(again.Result == 0 && again.Hours == t.Hours && again.Minutes == t.Minutes
                    && again.Seconds == t.Seconds,
                "an accepted time reads back from its H:MM:SS text");
    }
}

void CheckSecsToText(int32_t secs, uint8_t mode)
{
    std::string text = SecsToText(secs, mode);
    // The text is still written for a negative count, so the formatter runs on it too.
    if (secs < 0)
        return; // a negative count has no time text to read back
    const size_t colons = static_cast<size_t>(std::count(text.begin(), text.end(), ':'));
    if (mode == 2)
        Require(colons == 2, "mode 2 writes H:MM:SS");
    else
        Require(colons == (secs < 60 ? 0u : secs < 3600 ? 1u : 2u), "modes 0 and 1 write the shortest form");
    if (mode == 1 && secs < 60) {
        // Mode 1 writes 45 as "45s"; the 's' is dropped before parsing.
        Require(!text.empty() && text.back() == 's', "mode 1 marks seconds under a minute");
        text.pop_back();
    }
    const TParsedTime t = ParseTimeText(text);
    Require(t.Result == 0, "a written time reads back");
    // Summed in 64 bits, so a large hour count cannot wrap before the compare.
    Require(int64_t{t.Hours} * 3600 + t.Minutes * 60 + t.Seconds == secs, "a written time reads back as its seconds");
}

// Accepts an optional '-', a whole part without a leading zero unless it is "0", and 1 to decimals
// fraction digits not ending in 0: "1.5" passes, "1.50", "01" and "1." fail.
bool FixedGrammar(std::string_view text, int decimals)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (whole.empty() || (whole.size() > 1 && whole.front() == '0')
        || !std::all_of(whole.begin(), whole.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (point == std::string_view::npos)
        return true;
    const std::string_view fraction = text.substr(point + 1);
    return !fraction.empty() && static_cast<int>(fraction.size()) <= decimals && fraction.back() != '0'
           && std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckFixedToText(double x, int n)
{
    const std::string text = FixedToText(x, n);
    if (std::isnan(x)) {
        Require(text == "NAN", "NaN writes NAN");
        return;
    }
    if (std::isinf(x)) {
        Require(text == (x < 0 ? "-INF" : "INF"), "infinities write INF and -INF");
        return;
    }
    // n runs from -2 to 20 and is held to 0 to 18: -2 allows no decimals, 20 allows 18.
    const int decimals = std::clamp(n, 0, 18);
    Require(FixedGrammar(text, decimals), "a fixed text is digits, at most n decimals, no trailing zero");
    // -0.0 is not below zero, so it must write no '-'; a small negative value that rounds to zero
    // may write "-0".
    Require((text.front() == '-') == (x < 0), "a fixed text has the sign of a negative value");

    const std::optional<double> back = TryStrToFloat(text);
    Require(back.has_value(), "a fixed text reads back");
    long double scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const long double ax = std::fabs(static_cast<long double>(x));
    const long double ulp = std::nextafter(std::fabs(x), static_cast<double>(INFINITY)) - std::fabs(x);
    // Half a unit of the last decimal with a tiny slack, plus relative rounding and two ulps: with
    // n 2 and x 1.0 the limit is just over 0.005.
    const long double tolerance = 0.5L / scale * (1 + 1e-15L) + ax * 4 * LDBL_EPSILON + 2 * ulp;
    Require(std::fabs(static_cast<long double>(*back) - x) <= tolerance,
            "a fixed text reads back within half its last decimal");
    // Where the double holds every decimal, writing what was read gives the same text;
    // but "-0", a negative value that rounds to zero, reads as -0.0, which writes "0".
    if (ax * scale < 0x1p52L && text != "-0")
        Require(FixedToText(*back, n) == text, "a fixed text is written again as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // FuzzedDataProvider takes integers from the end of the data and ConsumeBytes from the front.
    const auto secs = input.ConsumeIntegral<int32_t>();
    const auto mode = input.ConsumeIntegral<uint8_t>();
    const auto n = input.ConsumeIntegralInRange<int>(-2, 20);
    // Any bit pattern: NaN, infinities, subnormals and the largest values too.
    double x = 0.0;
    const std::vector<uint8_t> bits = input.ConsumeBytes<uint8_t>(sizeof x);
    // Fewer than eight bytes fill only the first bytes of x; the rest stay as 0.0 left them.
    if (!bits.empty())
        std::memcpy(&x, bits.data(), bits.size());
    CheckSecsToText(secs, mode);
    CheckFixedToText(x, n);
    // Whatever is left becomes the parser's text, possibly empty.
    CheckParse(input.ConsumeRemainingBytesAsString());
    return 0;
}
