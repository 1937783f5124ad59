#pragma once

#include "report/ReportXhtml.h"
#include "report/RunRecord.h"
#include "run/RunEvents.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes a report for every run when it ends. The run's events are collected on the
// window's thread; the report is made and written on a thread of its own, so the run's
// tick never waits on the disk. The outcome comes back to the window's thread as a
// TReportWritten through the same TRunEvents, and to Shown.
class TRunReports : public QObject, public TRunObserver {
public:
    // The history must be told of each event before this is.
    TRunReports(TRunEvents& events, const TReadingsHistory& history, std::filesystem::path folder,
                TReportContext context, std::function<void(const TReportWritten&)> shown = {});
    // Waits for a report being written, so that none is lost at exit.
    ~TRunReports() override;

    void RunEvent(const TRunEvent& event) override;

    // Waits until every report handed over is on the disk (or failed) and tells the
    // outcomes not told yet, now. Gives the latest outcome, if any report was written.
    std::optional<TReportWritten> Flush();

private:
    void Work();
    void Deliver();

    TRunEvents& FEvents;
    const std::filesystem::path FFolder;
    const TReportContext FContext;
    std::function<void(const TReportWritten&)> FShown;
    TRunRecorder FRecorder;
    std::optional<TReportWritten> FLatest;

    std::mutex FMutex; // guards what follows
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<TRunRecord> FJobs;
    std::deque<TReportWritten> FDone;
    bool FBusy = false;
    bool FStopping = false;
    std::thread FThread; // last: started once the rest is ready
};
