/*
 * Handles the ways the main window can be closed (the close button, an ending signal, a session
 * save, a session end) so that the process exits only after the relays are open. Each path that
 * goes ahead calls QuitOnceRelaysOpen. That function stores the exit status in FQuitStatus and
 * then ends the timing run, lets a running recovery finish with nothing to start after it, or
 * starts a recovery that opens all relays. QuitIfRelaysOpen quits once neither TestTime nor
 * RecoverTime is active, and ConnectQuit makes each of their timeouts check again. FQuitting marks
 * that closing may now go through without asking, and FLeaveRelaysAtSessionEnd carries a
 * session-save answer over to SessionEnding.
 */
#include "app/MainUnit.h"

#include "app/SignalWatcher.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <bit>
#include <csignal>
#include <cstdio>

namespace {

// Maps the three buttons to the three answers, with the OpenAnswer button as the default. Escape,
// closing the box, or any result that is neither of the first two buttons counts as Cancel.
TMainForm::TCloseAnswer AskWithMessageBox(QWidget* parent, const TCloseQuestion& question)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), QString::fromStdString(question.Text),
                    QMessageBox::NoButton, parent);
    QPushButton* end = box.addButton(QString::fromStdString(question.OpenAnswer), QMessageBox::AcceptRole);
    QPushButton* leave = box.addButton("Close, Leave Relays", QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(end);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == end)
        return TMainForm::TCloseAnswer::EndRunAndClose;
    if (box.clickedButton() == leave)
        return TMainForm::TCloseAnswer::CloseLeaveRelays;
    return TMainForm::TCloseAnswer::Cancel;
}

} // namespace

void TMainForm::ConnectQuit()
{
    // Asking and quitting go through these members, so the close logic below never calls the
    // message box or QCoreApplication::exit directly.
    AskCloseDuringRun = [this](const TCloseQuestion& question) { return AskWithMessageBox(this, question); };
    QuitApplication = [](int status) { QCoreApplication::exit(status); };
    // After the run's own handlers, which are connected first.
    for (QTimer* timer : {TestTime, RecoverTime})
        connect(timer, &QTimer::timeout, this, &TMainForm::QuitIfRelaysOpen);
}

bool TMainForm::RelaysBusy() const
{
    // Busy while a run or a recovery is timing, or while a relay board is open (-1 means none)
    // with any relay closed.
    return TestTime->isActive() || RecoverTime->isActive() || (RelayDevice != -1 && ClosedRelayCount() > 0);
}

int32_t TMainForm::ClosedRelayCount() const
{
    // A cleared bit in the low byte of RelayState counts as a closed relay. RelayState 0xFC gives
    // ~0xFC & 0xFF = 0x03, which is two closed.
    return std::popcount(~RelayState & 0xFFu);
}

void TMainForm::EndingSignal(int signal)
{
    // A repeated signal while a quit is already waiting only reports the relays still closed; it
    // neither exits nor restarts the quit.
    if (FQuitStatus) {
        // Leaving now would leave supplies switched on; SIGKILL remains the way to force it.
        std::fprintf(stderr, "kadmor6: %s again: still opening relays, %d left (SIGKILL forces an exit)\n",
                     SignalName(signal), static_cast<int>(ClosedRelayCount()));
        std::fflush(stderr);
        return;
    }
    if (RelaysBusy()) {
        std::fprintf(stderr, "kadmor6: %s: ending the run, relays opened first\n", SignalName(signal));
        std::fflush(stderr);
    }
    // The exit status follows the shell's 128 + signal rule, so SIGTERM (15) gives 143.
    QuitOnceRelaysOpen(128 + signal, TRunEndReason::Signal, signal);
}

bool TMainForm::SessionSave(const std::function<bool()>& mayAsk)
{
    // Cleared on each save, so a "leave relays" answer holds only until the next save asks again.
    FLeaveRelaysAtSessionEnd = false;
    // A checkpoint, or a logout that another program may still cancel: the run goes on, and
    // the session's real end (SIGTERM, or its Quit) ends it.
    if (FQuitting || FQuitStatus || !RelaysBusy() || !mayAsk())
        return true;
    // Uses the session-ending wording. Only Cancel returns false, which tells the caller that the
    // close was refused.
    switch (AskCloseDuringRun(CloseQuestionNow(true))) {
    case TCloseAnswer::EndRunAndClose:
        QuitOnceRelaysOpen(0, TRunEndReason::WindowClosed);
        return true;
    case TCloseAnswer::CloseLeaveRelays:
        FLeaveRelaysAtSessionEnd = true;
        return true;
    case TCloseAnswer::Cancel:
        break;
    }
    return false;
}

// True means this object takes over quitting, so the Quit event stops here and the loop keeps
// running until the relays are open. False lets Qt quit at once.
bool TMainForm::SessionEnding()
{
    // Qt's own quit after the window closed comes the same way: "Close, Leave Relays" holds.
    if (FQuitting || FLeaveRelaysAtSessionEnd || !RelaysBusy()) {
        FQuitting = true; // nothing to wait for, or the operator said so
        return false;
    }
    // A second session end while the quit is waiting does not restart it.
    if (!FQuitStatus) {
        std::fprintf(stderr, "kadmor6: the desktop session ends: ending the run, relays opened first\n");
        std::fflush(stderr);
        QuitOnceRelaysOpen(128 + SIGTERM, TRunEndReason::Signal, SIGTERM);
    }
    return true;
}

// Chooses how the relays get opened. An active run is ended through EndRunBecause. A recovery
// already under way keeps going. A board with closed relays and no timer running gets a recovery
// aimed at 0xFF, with all eight bits set open. With none of these, the QuitIfRelaysOpen call at
// the end quits at once.
void TMainForm::QuitOnceRelaysOpen(int status, TRunEndReason reason, int signal)
{
    FQuitStatus = status;
    if (TestTime->isActive()) {
        EndRunBecause(reason, signal);
    } else if (RecoverTime->isActive()) {
        Run.PendingAction = PendingNothing; // open the relays, but start nothing
    } else if (RelayDevice != -1 && ClosedRelayCount() > 0) {
        RelayTarget = 0xFF;
        SetTimerEnabled(RecoverTime, true);
    }
    // The note is added only once, on its own line after any text already shown, whenever a
    // recovery is running after the choice above.
    if (RecoverTime->isActive()) {
        const QString shown = ProcessReportLabel->text();
        if (!shown.contains("(Resetting relays first...)"))
            ProcessReportLabel->setText(shown.isEmpty() ? "(Resetting relays first...)"
                                                        : shown + "\r\n(Resetting relays first...)");
    }
    QuitIfRelaysOpen();
}

// Quits only when a status is stored and both timers have stopped; until then each timer timeout
// calls this again. FQuitting is set first so that later close events and the session end pass
// without asking.
void TMainForm::QuitIfRelaysOpen()
{
    if (!FQuitStatus || TestTime->isActive() || RecoverTime->isActive())
        return;
    FQuitting = true;
    hide();
    QuitApplication(*FQuitStatus);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing while idle, or once quitting is settled, goes through; otherwise the operator
    // chooses.
    if (FQuitting || !RelaysBusy()) {
        event->accept();
        return;
    }
    switch (AskCloseDuringRun(CloseQuestionNow(false))) {
    case TCloseAnswer::EndRunAndClose:
        // The window stays open until the relays are open, and QuitIfRelaysOpen then exits with
        // status 0. A second close while waiting asks again but does not restart the quit.
        event->ignore();
        if (!FQuitStatus)
            QuitOnceRelaysOpen(0, TRunEndReason::WindowClosed);
        break;
    case TCloseAnswer::CloseLeaveRelays:
        FQuitting = true;
        event->accept(); // the relays stay as last written
        break;
    case TCloseAnswer::Cancel:
        event->ignore();
        break;
    }
}

TCloseQuestion TMainForm::CloseQuestionNow(bool sessionEnding) const
{
    // The wording depends on what holds the relays: a timing run, a recovery that will start a run
    // (PendingStart), or a plain recovery.
    const TCloseSituation situation = TestTime->isActive()               ? TCloseSituation::Run
                                      : Run.PendingAction == PendingStart ? TCloseSituation::StartingRun
                                                                          : TCloseSituation::Recovery;
    return CloseQuestion(situation, ClosedRelayCount(), sessionEnding);
}
