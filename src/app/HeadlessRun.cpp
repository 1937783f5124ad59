/*
 * Runs the program without a screen by driving TMainForm through its own timers and handlers.
 * Check is hooked onto the form's three timers. Each call moves FPhase along: Settling waits for
 * both boards and a ready schedule and clicks Start, then the phase passes through Starting and
 * Running (or Halted after a voltage fault) to Stopping and Done. ReportCaptions prints each
 * change of seven labels, and ShowProgress rewrites one progress line. Finish prints the summary
 * and ends the event loop with the exit status; FinishOnceRelaysOpen defers it while recovery is
 * still opening relays.
 */
#include "app/HeadlessRun.h"

#include "app/MainUnit.h"
#include "app/SignalWatcher.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

namespace {

QString ReasonNoBoards(const TMainForm& form)
{
    // When neither board is found, only the relay board is named, because its device is tested
    // first.
    QString reason = form.RelayDevice == -1 ? "no relay board found" : "no A/D board found";
    if (const QString report = form.USBReportLabel->text(); !report.isEmpty())
        reason += " (" + report + ")";
    return reason;
}

} // namespace

QString HeadlessCaptionLine(const QString& time, const QString& label, const QString& caption)
{
    QString text = caption;
    // CR LF is replaced first, so "a\r\nb" becomes "a | b" and not "a |  | b".
    text.replace("\r\n", " | ").replace('\r', " | ").replace('\n', " | ");
    return time + " " + label + ": " + text;
}

THeadlessRun::THeadlessRun(TMainForm& form, const TOptions& options, const TLocalClock& clock)
    : FForm(form), FOptions(options), FClock(clock), FTerminal(::isatty(STDOUT_FILENO) == 1)
{
    // The loop below fills all 7 entries of FCaptions from this list in order, so the list must
    // hold exactly seven labels.
    QLabel* watched[] = {form.DetectLabel,    form.USBReportLabel, form.ProcessReportLabel, form.CountdownLabel,
                         form.DoneCycleLabel, form.DoneAllLabel,   form.CompletedLabel};
    for (size_t i = 0; i < FCaptions.size(); ++i)
        FCaptions[i] = {watched[i], QString()};
    // The window's texts change only in its timer handlers, which run before these.
    for (QTimer* timer : {form.TestTime, form.RecoverTime, form.CorrectDragTime})
        connect(timer, &QTimer::timeout, this, &THeadlessRun::Check);
}

THeadlessRun::~THeadlessRun() = default;

void THeadlessRun::Begin()
{
    FSignals = new TSignalWatcher([this](int signal) { SignalArrived(signal); }, this);
    // This is connected after the constructor connected Check to the same timer. On each
    // correction tick Check therefore runs first and sees FScheduleStuck as the previous tick left
    // it.
    connect(FForm.CorrectDragTime, &QTimer::timeout, this, &THeadlessRun::CorrectionTicked);
    // The first look runs from the loop, so that Finish can end it.
    QTimer::singleShot(0, this, &THeadlessRun::Check);
}

void THeadlessRun::SignalArrived(int signal)
{
    // Only the first signal counts and sets the exit status; a later one only prints how many
    // relays are left while they are still being opened.
    if (FSignal != 0) {
        if (FForm.RelaysBusy()) {
            std::fprintf(stderr, "kadmor6: %s again: still opening relays, %d left (SIGKILL forces an exit)\n",
                         SignalName(signal), static_cast<int>(FForm.ClosedRelayCount()));
            std::fflush(stderr);
        }
        return;
    }
    FSignal = signal;
    PrintLine(FClock.Now().toString("HH:mm:ss") + " " + SignalName(signal) + ": ending the run, relays opened first");
    if (FForm.RecoverTime->isActive() && !FForm.TestTime->isActive())
        FForm.Run.PendingAction = PendingNothing; // let recovery finish opening, but start nothing
    Check();
}

// A stored schedule may need the correction timer's steps before it is valid; only one
// that a step no longer changes stays invalid.
void THeadlessRun::CorrectionTicked()
{
    const TSchedule& now = FForm.Schedule;
    // FLastCorrected starts as a default TSchedule, so the first tick compares against that. The
    // schedule counts as stuck only on a tick where neither the view span nor the On and Off times
    // of any of the first PSLimit supplies changed.
    bool same = now.ViewSpanSecs == FLastCorrected.ViewSpanSecs;
    for (int i = 0; i < PSLimit && same; ++i)
        same = now.PS[i].On == FLastCorrected.PS[i].On && now.PS[i].Off == FLastCorrected.PS[i].Off;
    FScheduleStuck = same && ValidateSchedule(now) == ScheduleInvalid;
    FLastCorrected = now;
}

// Looks at the window after each of its timer ticks and moves the run along.
void THeadlessRun::Check()
{
    if (FPhase == TPhase::Done)
        return;
    ReportCaptions();
    // A deferred finish fires on the first look after the recovery timer has stopped.
    if (FPendingFinish) {
        if (!FForm.RecoverTime->isActive())
            Finish(FPendingFinish->Status, FPendingFinish->Summary, FPendingFinish->Error);
        return;
    }
    // For example, SIGINT is signal 2 and gives status 130; with no signal the status is 0.
    const int signalStatus = FSignal == 0 ? 0 : 128 + FSignal;

    if (FPhase == TPhase::Settling) {
        if (FSignal != 0)
            return FinishOnceRelaysOpen(signalStatus, "ended before the run started");
        if (FForm.RelayDevice == -1 || FForm.AdcDevice == -1)
            return FinishOnceRelaysOpen(3, "could not start", ReasonNoBoards(FForm));
        const ScheduleState state = ValidateSchedule(FForm.Schedule);
        // An invalid schedule is final only when a correction step no longer changes it or the
        // correction timer is off; until then it may still become valid.
        if (state == ScheduleInvalid && (FScheduleStuck || !FForm.CorrectDragTime->isActive()))
            return FinishOnceRelaysOpen(3, "could not start", "the schedule is not valid");
        if (state != ScheduleReady)
            return; // the correction timer is still settling the schedule or the diagram's span
        // The phase is set before the click, so the Starting step below runs in this same call and
        // may already see the test timer running.
        FPhase = TPhase::Starting;
        FForm.GoButtonClick();
    }
    if (FPhase == TPhase::Starting) {
        if (FForm.TestTime->isActive()) {
            FPhase = TPhase::Running;
        } else if (!FForm.RecoverTime->isActive()) {
            if (FSignal != 0)
                return FinishOnceRelaysOpen(signalStatus, "ended before the run started");
            const QString why = FForm.USBReportLabel->text();
            return FinishOnceRelaysOpen(3, "could not start", why.isEmpty() ? "the run did not start" : why);
        } else {
            return; // recovery opens the relays before the start
        }
    }
    if (FPhase == TPhase::Running) {
        if (FForm.Run.Halted) {
            FPhase = TPhase::Halted;
            // Only the fault text's first line, up to the first CR, is kept for the error message.
            FFault = FForm.ProcessReportLabel->text().section('\r', 0, 0);
        } else if (FSignal != 0 || (FOptions.Cycles > 0 && FForm.Run.CyclesCompleted >= FOptions.Cycles)) {
            Stop();
        }
    }
    if (FPhase == TPhase::Halted) {
        if (FSignal != 0)
            Stop();
        else if (!FForm.RecoverTime->isActive()) {
            FForm.EndRunBecause(TRunEndReason::FaultUnattended); // so the run gets its report
            return Finish(1, "halted by a voltage fault", FFault);
        }
    }
    // This is reached after Stop once the test timer has stopped, or in Running when the run ended
    // some other way. Starting is excluded because its test timer is not running yet.
    if (FPhase != TPhase::Done && !FForm.TestTime->isActive() && FPhase != TPhase::Starting) {
        FPhase = TPhase::Done;
        Finish(signalStatus, FSignal != 0 ? "ended by a signal" : "ended");
        return;
    }
    ShowProgress();
}

void THeadlessRun::Stop()
{
    FPhase = TPhase::Stopping;
    if (FSignal != 0)
        FForm.EndRunBecause(TRunEndReason::Signal, FSignal);
    else
        FForm.EndRunBecause(TRunEndReason::CyclesReached);
    ReportCaptions();
}

void THeadlessRun::ReportCaptions()
{
    for (auto& [label, shown] : FCaptions) {
        const QString now = label->text();
        if (now == shown)
            continue;
        shown = now;
        if (!FOptions.Quiet)
            PrintLine(HeadlessCaptionLine(FClock.Now().toString("HH:mm:ss"), label->objectName(), now));
    }
}

// On a terminal, one line that keeps being rewritten; elsewhere nothing.
void THeadlessRun::ShowProgress()
{
    if (!FTerminal || FOptions.Quiet || !FForm.TestTime->isActive())
        return;
    const QString progress = QString("%1 cycles completed, %2").arg(FForm.Run.CyclesCompleted).arg(FForm.CountdownLabel->text());
    if (progress == FProgress)
        return;
    FProgress = progress;
    // The CR and the ANSI erase-line sequence rewrite the same terminal line without starting a
    // new one.
    std::fprintf(stdout, "\r\033[K%s", qPrintable(progress));
    std::fflush(stdout);
}

void THeadlessRun::PrintLine(const QString& line)
{
    // The progress line is erased before a full line is printed. FProgress is cleared so the next
    // ShowProgress draws the progress line again.
    if (FTerminal && !FProgress.isEmpty())
        std::fputs("\r\033[K", stdout);
    FProgress.clear();
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Every way out leaves the relays open: relays found closed at start are opened first.
void THeadlessRun::FinishOnceRelaysOpen(int status, const QString& summary, const QString& error)
{
    if (!FForm.RecoverTime->isActive())
        return Finish(status, summary, error);
    // Clearing the pending action keeps recovery from going on to start a run once the relays are
    // open.
    FForm.Run.PendingAction = PendingNothing;
    FPendingFinish = TPendingFinish{status, summary, error};
}

void THeadlessRun::Finish(int status, const QString& summary, const QString& error)
{
    FPhase = TPhase::Done;
    ReportCaptions();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kadmor6: %s\n", qPrintable(error));
        std::fflush(stderr);
    }
    PrintLine(QString("%1 Run %2: %3 cycles completed, exit status %4")
                  .arg(FClock.Now().toString("HH:mm:ss"), summary)
                  .arg(FForm.Run.CyclesCompleted)
                  .arg(status));
    QCoreApplication::exit(status);
}
