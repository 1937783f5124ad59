#include "app/MainUnit.h"

#include "app/SignalWatcher.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <bit>
#include <cstdio>

namespace {

TMainForm::TCloseAnswer AskWithMessageBox(QWidget* parent, const QString& question)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question, QMessageBox::NoButton,
                    parent);
    QPushButton* end = box.addButton("End Run and Close", QMessageBox::AcceptRole);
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
    AskCloseDuringRun = [this](const QString& question) { return AskWithMessageBox(this, question); };
    QuitApplication = [](int status) { QCoreApplication::exit(status); };
    // After the run's own handlers, which are connected first.
    for (QTimer* timer : {TestTime, RecoverTime})
        connect(timer, &QTimer::timeout, this, &TMainForm::QuitIfRelaysOpen);
}

bool TMainForm::RelaysBusy() const
{
    return TestTime->isActive() || RecoverTime->isActive() || (RelayDevice != -1 && ClosedRelayCount() > 0);
}

int32_t TMainForm::ClosedRelayCount() const
{
    return std::popcount(~RelayState & 0xFFu);
}

void TMainForm::EndingSignal(int signal)
{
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
    QuitOnceRelaysOpen(128 + signal, TRunEndReason::Signal, signal);
}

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
    if (RecoverTime->isActive()) {
        const QString shown = ProcessReportLabel->text();
        if (!shown.contains("(Resetting relays first...)"))
            ProcessReportLabel->setText(shown.isEmpty() ? "(Resetting relays first...)"
                                                        : shown + "\r\n(Resetting relays first...)");
    }
    QuitIfRelaysOpen();
}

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
    if (FQuitting || !RelaysBusy()) {
        event->accept();
        return;
    }
    const QString question = QString("A run is in progress and %1 relays are closed.").arg(ClosedRelayCount());
    switch (AskCloseDuringRun(question)) {
    case TCloseAnswer::EndRunAndClose:
        event->ignore();
        if (!FQuitStatus)
            QuitOnceRelaysOpen(0, TRunEndReason::WindowClosed);
        break;
    case TCloseAnswer::CloseLeaveRelays:
        event->accept(); // the relays stay as last written
        break;
    case TCloseAnswer::Cancel:
        event->ignore();
        break;
    }
}
