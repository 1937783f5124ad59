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
        outcome.Fields = LogRowFields(locale.toString(date, QLocale::ShortFormat).toStdString(),
                                      LogTimeText(time.hour(), time.minute(), time.second()), in);
        WriteRecord(LogRowText(outcome.Fields));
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
        WriteRecord(LogHeaderLine());
        FLogFileDate = date;
        return std::nullopt;
    }
}

void TTestLog::WriteRecord(std::string_view text)
{
    // A write cut short (a full disk) is taken back, so that the next row does not run on
    // from a fragment. Failures are not reported: the run goes on.
    const int64_t start = FLogFile->Position();
    if (FLogFile->WriteText(text) != text.size() && start >= 0)
        FLogFile->SetSize(start);
    FLogFile->Flush();
}
