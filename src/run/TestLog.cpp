#include "run/TestLog.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Created new, never replaced: each name is tried with an exclusive create, so a file or a
// link that is already there, or appears meanwhile, is passed over and never overwritten.
constexpr TDFileFlags LogOpenFlags = dfCreate | dfReadWrite;

// A new file's name is on the disk only once its folder is synced.
void SyncWorkingDirectory()
{
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

TLogRowOutcome TTestLog::WriteLogRow(const TLogRowInput& in, const QDateTime& now, const QLocale& locale)
{
    TLogRowOutcome outcome;
    const QDate date = now.date();
    std::string lostName;
    if (FLogFile && date == FLogFileDate && !FLogFile->StillNamed(FLogFileName)) {
        lostName = FLogFileName; // rows after this would go to a file nobody can find
        FLogFileDate = QDate();
    }
    if (date != FLogFileDate) {
        FLogFile.reset();
        if ((outcome.Report = OpenDayFile(date)))
            return outcome;
        if (!lostName.empty())
            outcome.Report = "Log file " + lostName + " was moved or deleted; logging to " + FLogFileName + ".";
    }
    if (FLogFile) {
        const QTime time = now.time();
        std::vector<std::string> fields = LogRowFields(locale.toString(date, QLocale::ShortFormat).toStdString(),
                                                       LogTimeText(time.hour(), time.minute(), time.second()), in);
        const std::string row = LogRowText(fields);
        // A file whose header could not be written gets it with its first row, so that it
        // never holds rows without one.
        if (const int error = WriteRecord(FHeaderMissing ? std::string(LogHeaderLine()) + row : row); error != 0) {
            ++FRowsLost;
            outcome.Report = "Error writing log file " + FLogFileName + ", error " + std::to_string(error) + ": "
                             + SystemErrorText(static_cast<uint32_t>(error)) + ". The row is lost; the next one tries again.";
            return outcome;
        }
        FHeaderMissing = false;
        if (FRowsLost > 0) {
            const std::string again = "Log file " + FLogFileName + " written again; " + std::to_string(FRowsLost)
                                      + (FRowsLost == 1 ? " row" : " rows") + " lost.";
            outcome.Report = outcome.Report ? *outcome.Report + " " + again : again;
            FRowsLost = 0;
        }
        outcome.Fields = std::move(fields);
        outcome.File = FLogFileName;
    }
    return outcome;
}

void TTestLog::Close()
{
    FLogFile.reset();
    FLogFileDate = QDate(); // a row after Close opens a new file rather than being dropped
}

std::optional<std::string> TTestLog::OpenDayFile(const QDate& date)
{
    for (uint32_t serial = 0;; ++serial) {
        const std::string name = LogFileName(date.year(), date.month(), date.day(), serial);
        try {
            FLogFile = std::make_unique<TDFileStream>(name, LogOpenFlags);
        } catch (const EFOpenError& e) {
            if (e.Code() == EEXIST && serial < UINT32_MAX)
                continue;
            return "Error creating log file " + name + ":\r\n" + std::string(e.ClassName()) + "=" + e.what();
        }
        SyncWorkingDirectory();
        FLogFileName = name;
        FHeaderMissing = true;
        FLogFileDate = date;
        return std::nullopt;
    }
}

// Gives 0, or the error number of the write or the sync that failed.
int TTestLog::WriteRecord(std::string_view text)
{
    // A write cut short (a full disk) or not put on the disk is taken back, so that the
    // next row does not run on from a fragment and a row reported lost is not there.
    const int64_t start = FLogFile->Position();
    errno = 0;
    const bool written = FLogFile->WriteText(text) == text.size() && FLogFile->Flush();
    if (written)
        return 0;
    const int error = errno != 0 ? errno : EIO;
    if (start >= 0)
        FLogFile->SetSize(start);
    return error;
}
