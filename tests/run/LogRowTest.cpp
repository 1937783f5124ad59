// The texts of the test log: file names, the header line, the time field, CSV quoting,
// and a row's 22 fields for relays in use, open, not in use and reading just below zero.
#include "run/LogRow.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Row fields split at every comma: good enough for rows whose quoted texts hold none.
std::vector<std::string> Fields(std::string row)
{
    // Starts with one empty field, so a row without commas still gives one field; the last field
    // keeps the row's closing CR LF, as the check on field 21 expects.
    std::vector<std::string> fields(1);
    for (char c : row) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Every row test shares this fixture: a schedule with eight targets and readings picked to show
// the number format, and Row, which sets the relay count and formats one row under a fixed date
// and time.
class LogRow : public testing::Test {
protected:
    LogRow()
    {
        Schedule.CustomerStr = "ACME";
        Schedule.RefNumStr = "R-17";
        // 3600 s prints as Time Set 1:00:00; Row's default of 1770 s left prints as Time Left
        // 0:29:30 (29 × 60 + 30).
        Schedule.CountdownTotalSecs = 3600;
        const double targets[] = {5, 12, 3.3, 24, 15, 9, 1.25, 48};
        for (int i = 0; i < PSLimit; ++i)
            Schedule.PS[i].TarV = targets[i];
        // The readings trace rounding to two decimals with trailing zeros dropped: 12.014 gives
        // 12.01, 1.251 gives 1.25, 15 gives 15.
        Volts = {4.98, 12.014, 3.3, 23.99, 15, 8.9, 1.251, 47.5};
    }

    // relayState has one bit per relay, a cleared bit for a closed relay: 0xFC with two relays in
    // use closes both, so both Set fields show their targets.
    std::string Row(int32_t psCount, uint32_t relayState, int32_t left = 1770)
    {
        Schedule.PSCount = psCount;
        return LogRowText("3/7/24", "9:05:07", {&Schedule, relayState, &Volts, left});
    }

    TSchedule Schedule;
    std::array<double, 16> Volts{};
};

} // namespace

// Year padded to four digits, month and day to two; serial 0 adds nothing, any other serial
// follows an underscore, up to UINT32_MAX in full.
TEST(LogFileName, DateWithLeadingZerosAndSerialBeforeTheExtension)
{
    const struct {
        int32_t Year, Month, Day;
        uint32_t Serial;
        const char* Name;
    } cases[] = {
        {2024, 3, 7, 0, "Log 2024.03.07.csv"},
        {2024, 3, 7, 1, "Log 2024.03.07_1.csv"},
        {2024, 12, 31, 12, "Log 2024.12.31_12.csv"},
        {987, 1, 1, 0, "Log 0987.01.01.csv"},
        {10000, 10, 10, UINT32_MAX, "Log 10000.10.10_4294967295.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogFileName(c.Year, c.Month, c.Day, c.Serial), c.Name);
}

TEST(LogHeaderLine, TwentyTwoQuotedNamesEndedByCrLf)
{
    std::string expected = "\"Date\",\"Time\",\"Customer\",\"Reference Number\"";
    for (int n = 1; n <= 8; ++n)
        expected += ",\"PS" + std::to_string(n) + " Set\",\"PS" + std::to_string(n) + " Read\"";
    expected += ",\"Time Set\",\"Time Left\"\r\n";
    EXPECT_EQ(LogHeaderLine(), expected);
    // 22 quoted names: 43 bytes for the first four, 21 per supply (168), 23 for the two times and
    // 2 for CR LF make 236.
    EXPECT_EQ(LogHeaderLine().size(), 236u);
}

TEST(LogTimeText, HoursUnpaddedMinutesAndSecondsTwoDigits)
{
    EXPECT_EQ(LogTimeText(0, 0, 0), "0:00:00");
    EXPECT_EQ(LogTimeText(9, 5, 7), "9:05:07");
    EXPECT_EQ(LogTimeText(23, 59, 59), "23:59:59");
}

// CsvQuoted always wraps and doubles inner quotes; CsvDateField returns the date as given unless
// it holds a quote, comma, CR or LF, and leaves an empty date empty.
TEST(CsvQuoting, QuotesInsideAreDoubledAndOnlyAnAwkwardDateIsQuoted)
{
    const struct {
        const char* Text;
        const char* Quoted;
        const char* AsDate;
    } cases[] = {
        {"", "\"\"", ""},
        {"ACME", "\"ACME\"", "ACME"},
        {"07.03.2024", "\"07.03.2024\"", "07.03.2024"},
        {"a\"b", "\"a\"\"b\"", "\"a\"\"b\""},
        {"\"", "\"\"\"\"", "\"\"\"\""},
        {"7 March, 2024", "\"7 March, 2024\"", "\"7 March, 2024\""},
        {"7\r\n3", "\"7\r\n3\"", "\"7\r\n3\""},
        {"7\n3", "\"7\n3\"", "\"7\n3\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvQuoted(c.Text), c.Quoted) << c.Text;
        EXPECT_EQ(CsvDateField(c.Text), c.AsDate) << c.Text;
    }
}

TEST_F(LogRow, TwoRelaysInUseLeaveTwelveEmptyFieldsBeforeTheTimes)
{
    // PS3 to PS8 are not in use and leave six pairs, twelve empty fields, before Time Set and Time
    // Left.
    EXPECT_EQ(Row(2, 0xFC), "3/7/24,9:05:07,\"ACME\",\"R-17\",5,4.98,12,12.01,,,,,,,,,,,,,1:00:00,0:29:30\r\n");
}

// When the A/D board did not answer, the last readings are old: no Read field shows them.
TEST_F(LogRow, AStaleScanLeavesTheReadFieldsEmpty)
{
    Schedule.PSCount = 2;
    const TLogRowInput stale{&Schedule, 0xFC, &Volts, 1770, false};
    EXPECT_EQ(LogRowText("3/7/24", "9:05:07", stale),
              "3/7/24,9:05:07,\"ACME\",\"R-17\",5,,12,,,,,,,,,,,,,,1:00:00,0:29:30\r\n");
}

TEST_F(LogRow, EightRelaysFillEveryField)
{
    // 0x00 closes all eight relays, so fields 4 to 19 hold the sixteen Set and Read values.
    const std::vector<std::string> fields = Fields(Row(8, 0x00));
    ASSERT_EQ(fields.size(), 22u);
    const std::vector<std::string> volts(fields.begin() + 4, fields.begin() + 20);
    EXPECT_EQ(volts, (std::vector<std::string>{"5", "4.98", "12", "12.01", "3.3", "3.3", "24", "23.99", "15", "15", "9",
                                               "8.9", "1.25", "1.25", "48", "47.5"}));
    EXPECT_EQ(fields[21], "0:29:30\r\n");
}

TEST_F(LogRow, AnOpenRelaySetsZeroAndShowsWhatItReads)
{
    Volts[1] = -0.004;
    Volts[2] = 0.02;
    // 0xFE closes only relay 1: PS2 and PS3 stay open, so their Set fields read 0 while their Read
    // fields still show the readings.
    const std::vector<std::string> fields = Fields(Row(3, 0xFF & ~0x01u));
    EXPECT_EQ(fields[4], "5");
    EXPECT_EQ(fields[6], "0");
    EXPECT_EQ(fields[7], "-0") << "a reading just below zero keeps its sign";
    EXPECT_EQ(fields[8], "0");
    EXPECT_EQ(fields[9], "0.02");
}

TEST_F(LogRow, TimesInModeTwoAndCustomerTextsQuotedWhole)
{
    Schedule.CountdownTotalSecs = 90000;
    Schedule.CustomerStr = "Bob \"Best\", Co.";
    Schedule.RefNumStr = "";
    // 90000 s prints as 25:00:00, hours not wrapped at 24; Time Left 0 prints as 0:00:00, and the
    // empty reference still gets its pair of quotes.
    const std::string row = Row(1, 0xFE, 0);
    // The first ,5, is PS1's Set field, so the prefix is the date, the time and both quoted texts.
    EXPECT_EQ(row.substr(0, row.find(",5,")), "3/7/24,9:05:07,\"Bob \"\"Best\"\", Co.\",\"\"");
    EXPECT_EQ(row.substr(row.rfind(",25:")), ",25:00:00,0:00:00\r\n");
}
