#pragma once

#include "run/DFileStreams.h"
#include "run/LogRow.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What writing one row did.
struct TLogRowOutcome {
    // For USBReportLabel: why no file could be created ("Error creating log file <name>:\r\n
    // EFOpenError=Cannot create file <name>, error <code>: <text>"), why the row could not
    // be written ("Error writing log file <name>, error 28: No space left on device. ..."),
    // that rows are written again after some were lost, or that the open file was moved or
    // deleted and logging went on in another. None when all went as usual.
    std::optional<std::string> Report;
    std::vector<std::string> Fields; // the row written, unquoted; empty when none was
    std::string File;                // the file it went to
};

// The daily CSV test log in the working directory. The file stays open between rows and
// runs; the first row after start-up and the first row of a new local day open a new file,
// and so does a row whose file was moved or deleted since the last one. Every row reaches
// the file with one write and is put on the disk before the call returns, so a crash or a
// power cut loses at most the row being written. A write that fails (a full disk) is taken
// back whole and reported; the row is lost and the next one tries again.
class TTestLog {
public:
    // Writes one row, opening a new file first when none is open, the day changed or the
    // open file lost its name. When no file can be created the next row tries again.
    TLogRowOutcome WriteLogRow(const TLogRowInput& in, const QDateTime& now, const QLocale& locale);

    // Closes the file, at exit. A later row would open a new file.
    void Close();

private:
    std::optional<std::string> OpenDayFile(const QDate& date);
    int WriteRecord(std::string_view text);

    std::unique_ptr<TDFileStream> FLogFile;
    std::string FLogFileName;
    QDate FLogFileDate; // null at start-up, so the first row always opens a new file
    bool FHeaderMissing = false; // the header goes with the file's first row written
    uint32_t FRowsLost = 0;      // by failed writes since the last row written
};
