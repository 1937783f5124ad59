#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The local date and time a run started, to the second.
struct TReportStamp {
    int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// "Report 2024.03.07 12-00-05.html"; a serial above 0 goes before the extension:
// "Report 2024.03.07 12-00-05_1.html".
std::string ReportFileName(const TReportStamp& stamp, uint32_t serial);

// What writing a report gave: the path written, or why none was.
struct TReportFileOutcome {
    std::filesystem::path Path;
    std::string Error;
};

// Puts contents into the folder under the first free ReportFileName, atomically: the text
// goes to a temporary file in the same folder, is synced, and then gets its name without
// replacing any file already there, so a reader never sees half a report and no file is
// ever overwritten. The folder is synced so the name survives a power cut.
TReportFileOutcome WriteReportFile(const std::filesystem::path& folder, const TReportStamp& stamp,
                                   std::string_view contents);
