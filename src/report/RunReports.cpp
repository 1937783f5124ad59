/*
 * Writes a report file for each finished run away from the window's thread. RunEvent feeds every
 * event to a TRunRecorder; a finished record goes onto FJobs and wakes the worker, which builds
 * the XHTML, writes it with WriteReportFile and queues the outcome on FDone. A queued call then
 * runs Deliver, which emits each outcome as an event and passes it to the shown callback. FMutex
 * guards the queues and the flags; Flush waits until no job is queued or in progress.
 */
#include "report/RunReports.h"

#include "report/ReportFile.h"

#include <QDateTime>

namespace {

// The run's start, in local time, gives the file its name.
TReportStamp StampOf(int64_t wallMs)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(wallMs);
    const QDate d = at.date();
    const QTime t = at.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

} // namespace

TRunReports::TRunReports(TRunEvents& events, const TReadingsHistory& history, std::filesystem::path folder,
                         TReportContext context, std::function<void(const TReportWritten&)> shown)
    : FEvents(events), FFolder(std::move(folder)), FContext(std::move(context)), FShown(std::move(shown)),
      FRecorder(history), FThread([this] { Work(); })
{
}

TRunReports::~TRunReports()
{
    // Removing the listener first stops new jobs; the worker, once told to stop, still writes
    // every queued job before join returns.
    FEvents.Remove(this);
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TRunReports::RunEvent(const TRunEvent& event)
{
    std::optional<TRunRecord> finished = FRecorder.Take(event);
    if (!finished)
        return;
    {
        std::lock_guard lock(FMutex);
        FJobs.push_back(std::move(*finished));
    }
    FWake.notify_all();
}

void TRunReports::Work()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
        if (FJobs.empty())
            return; // stopping, with every report written
        TRunRecord record = std::move(FJobs.front());
        FJobs.pop_front();
        // FBusy covers a job from the moment it leaves FJobs until it lands in FDone, so Flush
        // does not see idle while a report is still being written.
        FBusy = true;
        // The lock is released while the report is built and written, so RunEvent never waits on
        // the disk.
        lock.unlock();

        TReportWritten outcome;
        outcome.Start = record.Start;
        outcome.End = record.End;
        for (int32_t k = 0; k < record.Start.Schedule.PSCount && k < PSLimit; ++k)
            outcome.Verdicts.push_back(RelayVerdict(record.Relays[k]));
        try {
            // The document is shared so the delivered outcome can hold it; it is attached only
            // when the file was written.
            auto text = std::make_shared<const std::string>(ReportXhtml(record, FContext));
            const TReportFileOutcome file = WriteReportFile(FFolder, StampOf(record.Start.WallMs), *text);
            outcome.Path = file.Path.string();
            outcome.Error = file.Error;
            if (file.Error.empty())
                outcome.Document = std::move(text);
        } catch (const std::exception& e) { // out of memory: the run goes on without its report
            outcome.Error = e.what();
        }
        outcome.WallMs = QDateTime::currentMSecsSinceEpoch();

        lock.lock();
        FDone.push_back(std::move(outcome));
        FBusy = false;
        FIdle.notify_all();
        // Deliver drains all of FDone, so several outcomes may arrive in one call and a later
        // queued call may find nothing.
        QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
}

// On the window's thread.
void TRunReports::Deliver()
{
    std::deque<TReportWritten> done;
    {
        std::lock_guard lock(FMutex);
        // The outcomes are swapped out under the lock and emitted after it, so the handlers run
        // without holding FMutex.
        done.swap(FDone);
    }
    for (const TReportWritten& outcome : done) {
        FLatest = outcome;
        FEvents.Emit(outcome);
        if (FShown)
            FShown(outcome);
    }
}

std::optional<TReportWritten> TRunReports::Flush()
{
    {
        std::unique_lock lock(FMutex);
        // Waits until every queued and in-progress job is done, then delivers here directly;
        // returns the latest outcome delivered, or nothing if there is none yet.
        FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
    }
    Deliver();
    return FLatest;
}
