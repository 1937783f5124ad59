#include "platform/TextConversion.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
}

} // namespace

std::optional<int32_t> TryStrToInt(std::string_view text)
{
    SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;

    // The magnitude may reach 2^31 for a negative value; anything beyond fails at once, so
    // the accumulator never grows past 2^35.
    constexpr int64_t magnitudeLimit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (char c : text) {
        const int digit = base == 16 ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > magnitudeLimit)
            return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<double> TryStrToFloat(std::string_view text, char decimalSeparator)
{
    SkipBlanks(text);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    // Check the grammar here and hand std::from_chars a copy with "." as the separator:
    // from_chars is locale-free, but would also take texts such as "inf" or hex floats.
    std::string normal;
    normal.reserve(text.size());
    size_t i = 0;
    int64_t integerDigits = 0;
    int64_t fractionDigits = 0;
    // Decimal order of the first non-zero digit, before the exponent: tells an overflow
    // from an underflow when from_chars reports either as out of range.
    std::optional<int64_t> leadIntegerIndex;
    std::optional<int64_t> leadFractionIndex;
    bool separatorSeen = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            int64_t& count = separatorSeen ? fractionDigits : integerDigits;
            ++count;
            if (c != '0' && !leadIntegerIndex && !leadFractionIndex)
                (separatorSeen ? leadFractionIndex : leadIntegerIndex) = count;
            normal.push_back(c);
        } else if (c == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
            normal.push_back('.');
        } else {
            break;
        }
    }
    const int64_t mantissaDigits = integerDigits + fractionDigits;
    const int64_t leadOrder = leadIntegerIndex ? integerDigits - *leadIntegerIndex
                                               : -leadFractionIndex.value_or(0);
    if (mantissaDigits == 0)
        return std::nullopt;

    int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            return std::nullopt;
        normal.push_back('e');
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            normal.push_back(text[i]);
            ++i;
        }
        if (i == text.size())
            return std::nullopt;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i]))
                return std::nullopt;
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
            normal.push_back(text[i]);
        }
        if (exponentNegative)
            exponent = -exponent;
    }

    double value = 0.0;
    const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports underflow and overflow alike; only overflow is an error,
        // a value too small for a double reads as zero.
        if (leadOrder + exponent > 0)
            return std::nullopt;
        value = 0.0;
    } else if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}
