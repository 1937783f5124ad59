#pragma once

#include "run/DFileStreams.h"
#include "run/LogRow.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <memory>
#include <optional>
#include <string>

// The daily CSV test log in the working directory. The file stays open between rows and
// runs; the first row after start-up and the first row of a new local day open a new file.
// Every row reaches the file with one write and is put on the disk before the call returns,
// so a crash or a power cut loses at most the row being written.
class TTestLog {
public:
    // Writes one row, opening the day's file first when none is open or the day changed.
    // Gives the text for USBReportLabel when the file could not be created ("Error creating
    // log file <name>:\r\nEFOpenError=Cannot create file <name>, error <code>: <text>"),
    // else none; the next row then tries again.
    std::optional<std::string> WriteLogRow(const TLogRowInput& in, const QDateTime& now, const QLocale& locale);

    // Closes the file, at exit. A later row would open a new file.
    void Close();

private:
    std::optional<std::string> OpenDayFile(const QDate& date);
    void WriteRecord(std::string_view text);

    std::unique_ptr<TDFileStream> FLogFile;
    QDate FLogFileDate; // null at start-up, so the first row always opens a new file
};
