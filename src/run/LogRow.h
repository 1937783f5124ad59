#pragma once

#include "schedule/Schedule.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Everything a log row shows besides the clock. The pointers must be set.
struct TLogRowInput {
    const TSchedule* Schedule = nullptr; // PS (Name, TarV), PSCount, CustomerStr, RefNumStr, CountdownTotalSecs
    uint32_t RelayState = 0xFF;          // bit i set: relay i open
    const std::array<double, 16>* ScanVolts = nullptr;
    int32_t OverallLeftSecs = 0;
    bool ReadingsFresh = true; // false: the A/D board did not answer, so no reading is shown
};

// "Log 2024.03.07.csv"; a serial above 0 goes before the extension: "Log 2024.03.07_1.csv".
std::string LogFileName(int32_t year, int32_t month, int32_t day, uint32_t serial);

// The 22 quoted column names, ended by CR LF.
std::string_view LogHeaderLine();

// "h:nn:ss": hours without a leading zero, minutes and seconds with two digits.
std::string LogTimeText(int32_t hour, int32_t minute, int32_t second);

// text between double quotes with each quote inside doubled, so that every CSV reader
// gets it back whole.
std::string CsvQuoted(std::string_view text);

// The date as the locale writes it, quoted only when the format put a comma, a quote or
// a line break into it.
std::string CsvDateField(std::string_view date);

// The 22 fields of a row, unquoted: date, time, customer, reference, the set and read volts
// of PS1 to PS8 (empty for relays not in use, set "0" for an open relay), the overall time
// and the time left.
std::vector<std::string> LogRowFields(std::string_view date, std::string_view time, const TLogRowInput& in);

// The row of 22 fields ended by CR LF: date, time, customer, reference, the set and read
// volts of PS1 to PS8 (empty for relays not in use, set "0" for an open relay), the
// overall time and the time left.
std::string LogRowText(std::string_view date, std::string_view time, const TLogRowInput& in);
std::string LogRowText(const std::vector<std::string>& fields);
