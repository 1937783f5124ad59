// The text-to-number conversions against the C library and std::from_chars: the same
// texts accepted, the same values, and every value read back from its own text.

#include "FuzzProperty.h"
#include "platform/TextConversion.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Tests bytes by range, so only ASCII digits count.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The integer grammar read plainly, and the value by from_chars.
std::optional<int32_t> ReferenceInt(std::string_view text)
{
    // Only the space is skipped, so a leading tab makes the text fail below.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Hex is marked by "$", "x" or "X" alone or by "0x"/"0X": "-$1F" reads as -31.
    if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A sign or a hex mark with no digits after it, such as "+" or "0x", is refused.
    if (text.empty())
        return std::nullopt;
    // Every remaining character must be a digit of the base, so a trailing blank or a second sign
    // is refused.
    for (char c : text)
        if (base == 10 ? !IsDigit(c) : !IsHexDigit(c))
            return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars reports result_out_of_range for a magnitude above 64 bits; the end test also
    // catches a partial read.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt; // beyond 64 bits
    // The negative bound is 2^31 so "-2147483648" is accepted, while "2147483648" is refused.
    if (magnitude > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX}))
        return std::nullopt;
    // The magnitude is negated in 64 bits, where 2^31 fits; negating it as int32 would not fit.
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

void CheckInt(std::string_view text)
{
    const std::optional<int32_t> value = TryStrToInt(text);
    Require(value == ReferenceInt(text), "TryStrToInt agrees with from_chars on grammar and range");
    // One more blank in front must not change the outcome, valid or not.
    Require(TryStrToInt(" " + std::string(text)) == value, "leading blanks are skipped");
    if (value)
        Require(TryStrToInt(std::to_string(*value)) == value, "an integer reads back from its decimal text");
}

// [+-] digits with at most one "." (at least one digit), then an optional exponent.
bool FloatGrammar(std::string_view text)
{
    // By this grammar "." fails, ".5" and "5." pass, "1e" and "1e+" fail, "1e-3" passes.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i]))
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != 'e' && text[i] != 'E')
        return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return false;
    return true;
}

// Compares bits, so 0.0 and -0.0 count as different values.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckFloat(std::string_view text)
{
    // The reference trims blanks at both ends, so TryStrToFloat is held to ignore them on the
    // untrimmed text too.
    const std::optional<double> value = TryStrToFloat(text);

    std::string_view trimmed = text;
    while (!trimmed.empty() && trimmed.front() == ' ')
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.remove_suffix(1);
    const bool grammar = FloatGrammar(trimmed);
    if (!grammar) {
        Require(!value, "TryStrToFloat takes only the number grammar");
    } else {
        // The process runs in the C locale, where strtod reads "." as the separator.
        const std::string copy(trimmed);
        errno = 0;
        char* end = nullptr;
        const double reference = std::strtod(copy.c_str(), &end);
        // Underflow also sets ERANGE but leaves a finite result, so only an infinite one counts as
        // overflow: "1e400" must be refused, "1e-400" taken.
        const bool overflow = errno == ERANGE && std::isinf(reference);
        Require(end == copy.c_str() + copy.size(), "strtod reads the whole grammar");
        Require(value.has_value() == !overflow, "TryStrToFloat refuses overflow alone");
        if (value) {
            Require(std::isfinite(*value), "TryStrToFloat gives finite values");
            // Below DBL_MIN the result is subnormal, where a zero is accepted in place of strtod's
            // value.
            if (std::fabs(reference) >= DBL_MIN)
                Require(SameDouble(*value, reference), "TryStrToFloat gives strtod's value");
            else
                Require(SameDouble(*value, reference) || *value == 0.0, "a tiny value reads as itself or zero");
        }
    }

    // Only texts without ',' are converted, so each ',' in the copy came from a '.': "1.5" becomes
    // "1,5", read with ',' as separator.
    if (text.find(',') == std::string_view::npos) {
        std::string comma(text);
        for (char& c : comma)
            if (c == '.')
                c = ',';
        const std::optional<double> withComma = TryStrToFloat(comma, ',');
        Require(withComma.has_value() == value.has_value() && (!value || SameDouble(*withComma, *value)),
                "the decimal separator is only a character");
    }

    if (value) {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value);
        Require(ec == std::errc(), "to_chars prints a finite value");
        const std::optional<double> again = TryStrToFloat(std::string_view(buffer, static_cast<size_t>(end - buffer)));
        // to_chars with no format writes the shortest text that round-trips, and its exponent form
        // "1e+300" fits FloatGrammar.
        Require(again && SameDouble(*again, *value), "a value reads back from its shortest text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both checks run on the same raw text, blanks and all.
    CheckInt(text);
    CheckFloat(text);
    return 0;
}
