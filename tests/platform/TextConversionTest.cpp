// The text-to-number conversions accept exactly the number forms an operator may type and
// reject everything else, including values beyond the target type.

#include "platform/TextConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace {

// One input and its expected result; nullopt means the text must be refused.
struct TIntCase {
    std::string_view text;
    std::optional<int32_t> value;
};

TEST(TryStrToIntTest, ReadsDecimalAndHexForms)
{
    // Hex may be marked with $, x, X, 0x or 0X, and its digits ignore case. The sign goes before
    // the mark, e.g. "-$10" reads 16 then negates it to -16. Leading spaces are allowed, and
    // leading zeros never count as overflow.
    const TIntCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"+5", 5},
        {"-5", -5},
        {"   12", 12},
        {"$1F", 31},
        {"$1f", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"+0x10", 16},
        {" -x10", -16},
        {"0x0", 0},
        {"00000000000000000000001", 1},
    };
    for (const TIntCase& c : cases)
        EXPECT_EQ(TryStrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TryStrToIntTest, KeepsTheSigned32BitRange)
{
    // The range applies to the signed result, so "-$80000000" gives INT32_MIN while "$80000000" is
    // refused. Hex does not wrap, so "$FFFFFFFF" is refused and not read as -1.
    const TIntCase cases[] = {
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$7FFFFFFF", 2147483647},
        {"-$80000000", INT32_MIN},
        {"$80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"0x100000000", std::nullopt},
    };
    for (const TIntCase& c : cases)
        EXPECT_EQ(TryStrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TryStrToIntTest, RejectsEverythingElse)
{
    // Only leading spaces are skipped; tabs, trailing blanks and newlines are refused. No sign may
    // follow the hex mark, and no space may separate the sign from the digits.
    const std::string_view texts[] = {
        "", " ", "+", "-", "$", "0x", "x", "5 ", "1 2", "\t5", "5\n", "1.0", "1e3", "--5",
        "+-5", "- 5", "$-10", "0x-1", "12a", "$1G", "0b101", "five",
    };
    for (std::string_view t : texts)
        EXPECT_EQ(TryStrToInt(t), std::nullopt) << '"' << t << '"';
}

// separator is the decimal mark that the text must use; in the refusal cases value stays empty.
struct TFloatCase {
    std::string_view text;
    char separator;
    std::optional<double> value;
};

TEST(TryStrToFloatTest, ReadsNumbersWithTheGivenSeparator)
{
    // Unlike integers, trailing spaces are accepted here. A missing digit on either side of the
    // mark is accepted. Underflow gives 0 rather than a refusal, e.g. "1e-400".
    const TFloatCase cases[] = {
        {"5", '.', 5.0},
        {"4.57", '.', 4.57},
        {"  -1.5  ", '.', -1.5},
        {"+0.1", '.', 0.1},
        {"5.", '.', 5.0},
        {".5", '.', 0.5},
        {"1e3", '.', 1000.0},
        {"2.5E-2", '.', 0.025},
        {"1e+2", '.', 100.0},
        {"4,57", ',', 4.57},
        {"-0", '.', -0.0},
        {"1e-400", '.', 0.0},
        {"0.000000000000000000001e-310", '.', 0.0},
        {"1.7976931348623157e308", '.', 1.7976931348623157e308},
    };
    for (const TFloatCase& c : cases) {
        const std::optional<double> v = TryStrToFloat(c.text, c.separator);
        // ASSERT stops the case before the optional is dereferenced on the next line.
        ASSERT_TRUE(v.has_value()) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(*v, *c.value) << '"' << c.text << '"';
    }
    // Called with no separator argument, so a default separator applies. This checks that "-0"
    // keeps its sign, which EXPECT_DOUBLE_EQ cannot tell because -0.0 equals 0.0.
    EXPECT_TRUE(std::signbit(*TryStrToFloat("-0")));
}

TEST(TryStrToFloatTest, RejectsOtherTextsAndOverflow)
{
    // Only the given mark is accepted, and grouping is never allowed. NaN, infinity and hex floats
    // are refused, and so is overflow past the largest double. For example, "1000e306" is 1e309.
    const TFloatCase cases[] = {
        {"", '.', {}},
        {"  ", '.', {}},
        {".", '.', {}},
        {"-", '.', {}},
        {"1.2.3", '.', {}},
        {"4.57", ',', {}},
        {"4,57", '.', {}},
        {"1,000.5", '.', {}},
        {"1e", '.', {}},
        {"1e+", '.', {}},
        {"e5", '.', {}},
        {"1e5.5", '.', {}},
        {"5 5", '.', {}},
        {"\t5", '.', {}},
        {"nan", '.', {}},
        {"NaN", '.', {}},
        {"inf", '.', {}},
        {"-Infinity", '.', {}},
        {"0x1p3", '.', {}},
        {"1e309", '.', {}},
        {"-1e309", '.', {}},
        {"1000e306", '.', {}},
        {"1e99999999999999999999", '.', {}},
        {"5V", '.', {}},
    };
    for (const TFloatCase& c : cases)
        EXPECT_EQ(TryStrToFloat(c.text, c.separator), std::nullopt) << '"' << c.text << '"';
}

} // namespace
