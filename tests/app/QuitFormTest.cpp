// Leaving the program while relays may be closed: a signal, the session's end and each
// answer to the close question end the run as End does and quit only once every relay is
// open, or leave the relays as they are when the operator says so. A session save ends
// nothing.
#include "FormFixture.h"
#include "RecordedRunEvents.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <csignal>

namespace {

// Fixture whose forms report to it instead of acting: the close question is recorded and answered
// with Answer, and a quit only stores its status in QuitStatus, so a test can check each answer's
// effect on the relays and on the exit.
class QuitFormTest : public FormFixture {
protected:
    // A run with PS1 and PS2 closed.
    TMainForm& RunningForm()
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        // Events is registered before the run starts, so the TRunEnded of any later ending is
        // recorded.
        form.RunEvents.Add(&Events);
        // The form would otherwise quit the process, so the status is only stored here for the
        // test to compare.
        form.QuitApplication = [this](int status) { QuitStatus = status; };
        Ask(form);
        Board.ScanVolts.fill(5);
        form.GoButton->click();
        TickFor(1.5);
        // Relay word 0xFF means every relay open; 0xFC has its two low bits clear, which are the
        // two relays closed here.
        EXPECT_EQ(Board.RelayState(0), 0xFCu);
        // Only the writes made while ending or quitting show up in WrittenWords afterwards.
        Board.ClearCalls();
        return form;
    }

    void Ask(TMainForm& form)
    {
        // Records every question asked and gives back whatever Answer holds at that moment, so a
        // test sets Answer before it calls close or SessionSave.
        form.AskCloseDuringRun = [this](const TCloseQuestion& question) {
            Questions.push_back(question);
            return Answer;
        };
    }

    TRecordedRunEvents Events;
    std::optional<int> QuitStatus;
    std::vector<TCloseQuestion> Questions;
    // Cancel unless a test sets another answer.
    TMainForm::TCloseAnswer Answer = TMainForm::TCloseAnswer::Cancel;
};

} // namespace

TEST_F(QuitFormTest, ASignalDuringARunEndsItAndQuitsOnceTheRelaysAreOpen)
{
    TMainForm& form = RunningForm();
    // The run is not ended in one go: the label shows the relays being reset first, and no quit
    // status exists until they are open.
    form.EndingSignal(SIGTERM);
    EXPECT_EQ(form.ProcessReportLabel->text(), "Stopping...\r\n(Resetting relays first...)");
    EXPECT_FALSE(QuitStatus);
    Recover(1);
    EXPECT_FALSE(QuitStatus);
    // Two recovery steps are still needed after a second signal, and only one TRunEnded is
    // recorded for both signals.
    form.EndingSignal(SIGTERM); // a second one does not abandon the relays
    Recover(1);
    // 143 is 128 plus SIGTERM's number 15, the usual exit status for that signal; the writes 0xFE
    // then 0xFF show the relays opened one per step before it.
    EXPECT_EQ(QuitStatus, 143);
    EXPECT_EQ(Board.WrittenWords(), (std::vector<uint16_t>{0xFE, 0xFF}));
    const auto ended = Events.Of<TRunEnded>();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].Reason, TRunEndReason::Signal);
    EXPECT_EQ(ended[0].Signal, SIGTERM);
}

TEST_F(QuitFormTest, EachAnswerToTheCloseQuestion)
{
    struct TCase {
        TMainForm::TCloseAnswer Answer;
        bool ClosedAtOnce;
        std::optional<int> QuitStatus;
        std::vector<uint16_t> Writes;
        uint32_t RelaysLeft;
    };
    // Only EndRunAndClose writes to the relays and quits with 0, once the word is 0xFF;
    // CloseLeaveRelays lets the window close at once and leaves 0xFC; Cancel changes nothing.
    const TCase cases[] = {
        {TMainForm::TCloseAnswer::EndRunAndClose, false, 0, {0xFE, 0xFF}, 0xFF},
        {TMainForm::TCloseAnswer::CloseLeaveRelays, true, std::nullopt, {}, 0xFC},
        {TMainForm::TCloseAnswer::Cancel, false, std::nullopt, {}, 0xFC},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Answer));
        TMainForm& form = RunningForm();
        form.show();
        Answer = c.Answer;
        // close() returns whether the close event was accepted, so false here means the form is
        // holding the window open.
        EXPECT_EQ(form.close(), c.ClosedAtOnce);
        ASSERT_EQ(Questions.size(), 1u);
        EXPECT_EQ(Questions[0].Text, "A run is in progress and 2 relays are closed.");
        // Two recovery steps open both relays when the answer allows it.
        Recover(2);
        if (c.ClosedAtOnce) {
            EXPECT_FALSE(form.SessionEnding()) << "Qt's quit after the window closed leaves the relays";
        }
        EXPECT_EQ(QuitStatus, c.QuitStatus);
        EXPECT_EQ(Board.WrittenWords(), c.Writes);
        EXPECT_EQ(Board.RelayState(0), c.RelaysLeft);
        if (c.QuitStatus) {
            EXPECT_TRUE(form.isHidden());
            EXPECT_EQ(Events.Of<TRunEnded>().at(0).Reason, TRunEndReason::WindowClosed);
        }
        // Every case starts from a new form, empty records and all relays open, as the first case
        // did.
        Form.reset();
        Events.Events.clear();
        Questions.clear();
        QuitStatus.reset();
        Board.SetRelayState(0, 0xFF);
    }
}

TEST_F(QuitFormTest, WithNoRunAndEveryRelayOpenNothingIsAskedOrAwaited)
{
    TMainForm& form = CreateForm();
    SettleSchedule();
    Ask(form);
    form.QuitApplication = [this](int status) { QuitStatus = status; };
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(Questions.empty());
    // With nothing to protect, a session save that may ask the operator is allowed and asks
    // nothing.
    EXPECT_TRUE(form.SessionSave([] { return true; }));
    EXPECT_FALSE(form.SessionEnding()) << "Qt closes the window and quits";
    form.EndingSignal(SIGHUP);
    // The signal quits at once with 129, which is 128 plus SIGHUP's number 1.
    EXPECT_EQ(QuitStatus, 129);
}

// The question says what is true: a run, a start waiting for its relays, or no run at all
// while relays found closed are opened.
TEST_F(QuitFormTest, TheCloseQuestionSaysWhatTheRelaysAreDoing)
{
    struct TCase {
        const char* Name;
        // 0xF9 has bits 1 and 2 clear, so 2 relays are found closed; 0xFD has only bit 1 clear, so
        // 1.
        uint32_t FoundClosed; // the relay word detection reads
        bool Start;
        TCloseQuestion Question;
    };
    const TCase cases[] = {
        {"start-up recovery", 0xF9, false,
         {"Relays found closed are being opened: 2 relays left.", "Open Relays and Close"}},
        {"one relay", 0xFD, false, {"Relays found closed are being opened: 1 relay left.", "Open Relays and Close"}},
        {"a start waiting", 0xFD, true,
         {"A run is starting: relays found closed are being opened first, 1 relay left.", "Open Relays and Close"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The state is set before the form exists, so the relay detection at creation finds these
        // relays closed.
        Board.SetRelayState(0, c.FoundClosed);
        TMainForm& form = CreateForm();
        SettleSchedule();
        Ask(form);
        form.QuitApplication = [this](int status) { QuitStatus = status; };
        // Go pressed while found relays are still being opened leaves the start waiting for them.
        if (c.Start)
            form.GoButton->click();
        form.show();
        Answer = TMainForm::TCloseAnswer::EndRunAndClose;
        EXPECT_FALSE(form.close());
        ASSERT_EQ(Questions.size(), 1u);
        EXPECT_EQ(Questions[0].Text, c.Question.Text);
        EXPECT_EQ(Questions[0].OpenAnswer, c.Question.OpenAnswer);
        Recover(3);
        EXPECT_EQ(QuitStatus, 0) << "quits once the relays are open";
        EXPECT_EQ(Board.RelayState(0), 0xFFu);
        // Ending by EndRunAndClose gives up the waiting start, so no run is ever recorded as
        // started.
        EXPECT_TRUE(Events.Of<TRunStarted>().empty()) << "the start is given up";
        Form.reset();
        Questions.clear();
        QuitStatus.reset();
    }
    EXPECT_EQ(CloseQuestion(TCloseSituation::Run, 1).Text, "A run is in progress and 1 relay is closed.");
}

// A session save, or a logout no one may be asked about, leaves the run going; the
// session's end then ends it as End does. At a logout that allows it, the operator answers
// the close question, and Cancel cancels the logout.
TEST_F(QuitFormTest, ASessionSaveLeavesTheRunGoingAndTheSessionsEndEndsIt)
{
    TMainForm& form = RunningForm();
    // A false callback stands for a logout where no one may be asked: the run keeps going and
    // nothing is written or asked.
    EXPECT_TRUE(form.SessionSave([] { return false; }));
    TickFor(0.3);
    EXPECT_TRUE(form.TestTime->isActive());
    EXPECT_FALSE(form.RecoverTime->isActive());
    EXPECT_TRUE(Board.WrittenWords().empty());
    EXPECT_TRUE(Questions.empty());

    Answer = TMainForm::TCloseAnswer::Cancel;
    // With Cancel the save returns false and the run stays active.
    EXPECT_FALSE(form.SessionSave([] { return true; })) << "the logout is cancelled";
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Text, "The desktop session is ending. A run is in progress and 2 relays are closed.");
    EXPECT_TRUE(form.TestTime->isActive());

    // True tells the caller that the form quits by itself once the relays are open, so Qt does not
    // have to quit.
    EXPECT_TRUE(form.SessionEnding()) << "the form quits by itself, once the relays are open";
    EXPECT_FALSE(QuitStatus);
    Recover(2);
    // The session's end counts as a signal ending: status 143 and reason Signal.
    EXPECT_EQ(QuitStatus, 143);
    EXPECT_EQ(Board.WrittenWords(), (std::vector<uint16_t>{0xFE, 0xFF}));
    ASSERT_EQ(Events.Of<TRunEnded>().size(), 1u);
    EXPECT_EQ(Events.Of<TRunEnded>()[0].Reason, TRunEndReason::Signal);
}

TEST_F(QuitFormTest, EachAnswerAtALogout)
{
    struct TCase {
        TMainForm::TCloseAnswer Answer;
        bool LogoutGoesOn;
        bool QuitsItself; // at the session's end
        std::optional<int> QuitStatus;
        uint32_t RelaysLeft;
    };
    const TCase cases[] = {
        {TMainForm::TCloseAnswer::EndRunAndClose, true, true, 0, 0xFF},
        {TMainForm::TCloseAnswer::CloseLeaveRelays, true, false, std::nullopt, 0xFC},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Answer));
        TMainForm& form = RunningForm();
        form.show();
        Answer = c.Answer;
        // Both answers let the logout go on; only EndRunAndClose makes the form do the quitting at
        // the session's end.
        EXPECT_EQ(form.SessionSave([] { return true; }), c.LogoutGoesOn);
        EXPECT_EQ(form.SessionEnding(), c.QuitsItself);
        if (!c.QuitsItself) {
            // After CloseLeaveRelays the question is not asked again, which is why Questions still
            // holds one entry.
            EXPECT_TRUE(form.close()) << "Qt closes the window without asking again";
        }
        Recover(2);
        EXPECT_EQ(QuitStatus, c.QuitStatus);
        EXPECT_EQ(Board.RelayState(0), c.RelaysLeft);
        EXPECT_EQ(Questions.size(), 1u);
        Form.reset();
        Events.Events.clear();
        Questions.clear();
        QuitStatus.reset();
        Board.SetRelayState(0, 0xFF);
    }
}
