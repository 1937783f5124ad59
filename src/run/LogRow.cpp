/*
 * Builds the CSV log: file names by date and serial, the header, clock times, and rows whose 22
 * fields LogRowFields makes and LogRowText joins. Customer and reference are always quoted, the
 * date only when its text needs it, and the other fields go in as made.
 */
#include "run/LogRow.h"

#include "schedule/TheseUtils.h"

#include <cstdio>

std::string LogFileName(int32_t year, int32_t month, int32_t day, uint32_t serial)
{
    char name[64];
    // %.4d pads the year to at least four digits; the returned length places the serial right
    // after the date.
    int length = std::snprintf(name, sizeof name, "Log %.4d.%.2d.%.2d", static_cast<int>(year),
                               static_cast<int>(month), static_cast<int>(day));
    if (serial > 0)
        length += std::snprintf(name + length, sizeof name - static_cast<size_t>(length), "_%u",
                                static_cast<unsigned>(serial));
    return std::string(name, static_cast<size_t>(length)) + ".csv";
}

std::string_view LogHeaderLine()
{
    return "\"Date\",\"Time\",\"Customer\",\"Reference Number\","
           "\"PS1 Set\",\"PS1 Read\",\"PS2 Set\",\"PS2 Read\",\"PS3 Set\",\"PS3 Read\","
           "\"PS4 Set\",\"PS4 Read\",\"PS5 Set\",\"PS5 Read\",\"PS6 Set\",\"PS6 Read\","
           "\"PS7 Set\",\"PS7 Read\",\"PS8 Set\",\"PS8 Read\",\"Time Set\",\"Time Left\"\r\n";
}

std::string LogTimeText(int32_t hour, int32_t minute, int32_t second)
{
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%d:%.2d:%.2d", static_cast<int>(hour),
                                     static_cast<int>(minute), static_cast<int>(second));
    return std::string(text, static_cast<size_t>(length));
}

std::string CsvQuoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvDateField(std::string_view date)
{
    // "7.3.2024" stays bare; "March 7, 2024" has a comma and is quoted.
    if (date.find_first_of(",\"\r\n") != std::string_view::npos)
        return CsvQuoted(date);
    return std::string(date);
}

std::vector<std::string> LogRowFields(std::string_view date, std::string_view time, const TLogRowInput& in)
{
    const TSchedule& s = *in.Schedule;
    const std::array<double, 16>& volts = *in.ScanVolts;
    std::vector<std::string> fields;
    fields.reserve(22);
    fields.emplace_back(date);
    fields.emplace_back(time);
    fields.push_back(s.CustomerStr);
    fields.push_back(s.RefNumStr);
    // Each index below PSLimit gives a set and a read field, an empty pair when not in use, so the
    // columns stay under their header names whatever PSCount is.
    for (int32_t i = 0; i < PSLimit; ++i) {
        const bool inUse = i < s.PSCount;
        if (!inUse) {
            fields.emplace_back();
            fields.emplace_back();
            continue;
        }
        // A set RelayState bit means the relay is open, so it shows "0" rather than its target.
        fields.push_back((in.RelayState & (1u << i)) != 0 ? std::string("0") : FixedToText(s.PS[i].TarV, 2));
        // Stale readings leave the field empty rather than repeat an old value.
        fields.push_back(in.ReadingsFresh ? FixedToText(volts[i], 2) : std::string());
    }
    fields.push_back(SecsToText(s.CountdownTotalSecs, 2));
    fields.push_back(SecsToText(in.OverallLeftSecs, 2));
    return fields;
}

std::string LogRowText(const std::vector<std::string>& fields)
{
    std::string row;
    // fields must hold at least four entries, since the customer and reference sizes are read here
    // for the reserve.
    row.reserve(192 + fields[2].size() + fields[3].size());
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        // The customer and the reference are typed by the operator: always quoted.
        if (i == 0)
            row += CsvDateField(fields[i]);
        else if (i == 2 || i == 3)
            row += CsvQuoted(fields[i]);
        else
            row += fields[i];
    }
    row += "\r\n";
    return row;
}

std::string LogRowText(std::string_view date, std::string_view time, const TLogRowInput& in)
{
    return LogRowText(LogRowFields(date, time, in));
}
