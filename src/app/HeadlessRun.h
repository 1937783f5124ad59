#pragma once

#include "app/CommandLine.h"
#include "schedule/Schedule.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdio>
#include <optional>

class QLabel;
class TSignalWatcher;
class TLocalClock;
class TMainForm;

// A run without a screen, driven through the same window and handlers as an operator's:
// it waits for a ready schedule, clicks Start, prints every change of the window's texts
// and ends the process with a status that tells how the run ended (see UsageText).
class THeadlessRun : public QObject {
public:
    THeadlessRun(TMainForm& form, const TOptions& options, const TLocalClock& clock);
    ~THeadlessRun() override;

    // Installs the SIGINT, SIGTERM and SIGHUP handlers and looks at the window for the first time.
    void Begin();

private:
    enum class TPhase { Settling, Starting, Running, Halted, Stopping, Done };

    void Check();
    void ReportCaptions();
    void ShowProgress();
    void PrintLine(const QString& line);
    void Stop();
    void Finish(int status, const QString& summary, const QString& error = {});
    void FinishOnceRelaysOpen(int status, const QString& summary, const QString& error = {});
    void SignalArrived(int signal);
    void CorrectionTicked();

    TMainForm& FForm;
    TOptions FOptions;
    const TLocalClock& FClock;
    TPhase FPhase = TPhase::Settling;
    int FSignal = 0;
    QString FFault;
    bool FTerminal = false;
    QString FProgress;
    std::array<std::pair<QLabel*, QString>, 7> FCaptions{};
    TSignalWatcher* FSignals = nullptr;
    bool FScheduleStuck = false; // invalid, and the last correction tick changed nothing
    TSchedule FLastCorrected;
    struct TPendingFinish {
        int Status;
        QString Summary;
        QString Error;
    };
    std::optional<TPendingFinish> FPendingFinish; // waits for recovery to open the relays
};

// "12:00:03 DetectLabel: Detected: | Relays @ 0 | A/D @ 1": a caption's line breaks as " | ".
QString HeadlessCaptionLine(const QString& time, const QString& label, const QString& caption);
