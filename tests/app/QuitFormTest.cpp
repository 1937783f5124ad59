// Leaving the program while relays may be closed: a signal and each answer to the close
// question end the run as End does and quit only once every relay is open, or leave the
// relays as they are when the operator says so.
#include "FormFixture.h"
#include "RecordedRunEvents.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <csignal>

namespace {

class QuitFormTest : public FormFixture {
protected:
    // A run with PS1 and PS2 closed.
    TMainForm& RunningForm()
    {
        TMainForm& form = CreateForm();
        SettleSchedule();
        form.RunEvents.Add(&Events);
        form.QuitApplication = [this](int status) { QuitStatus = status; };
        form.AskCloseDuringRun = [this](const QString& question) {
            Questions << question;
            return Answer;
        };
        Board.ScanVolts.fill(5);
        form.GoButton->click();
        TickFor(1.5);
        EXPECT_EQ(Board.RelayState(0), 0xFCu);
        Board.ClearCalls();
        return form;
    }

    TRecordedRunEvents Events;
    std::optional<int> QuitStatus;
    QStringList Questions;
    TMainForm::TCloseAnswer Answer = TMainForm::TCloseAnswer::Cancel;
};

} // namespace

TEST_F(QuitFormTest, ASignalDuringARunEndsItAndQuitsOnceTheRelaysAreOpen)
{
    TMainForm& form = RunningForm();
    form.EndingSignal(SIGTERM);
    EXPECT_EQ(form.ProcessReportLabel->text(), "Stopping...\r\n(Resetting relays first...)");
    EXPECT_FALSE(QuitStatus);
    Recover(1);
    EXPECT_FALSE(QuitStatus);
    form.EndingSignal(SIGTERM); // a second one does not abandon the relays
    Recover(1);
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
        EXPECT_EQ(form.close(), c.ClosedAtOnce);
        EXPECT_EQ(Questions.value(0), "A run is in progress and 2 relays are closed.");
        Recover(2);
        EXPECT_EQ(QuitStatus, c.QuitStatus);
        EXPECT_EQ(Board.WrittenWords(), c.Writes);
        EXPECT_EQ(Board.RelayState(0), c.RelaysLeft);
        if (c.QuitStatus) {
            EXPECT_TRUE(form.isHidden());
            EXPECT_EQ(Events.Of<TRunEnded>().at(0).Reason, TRunEndReason::WindowClosed);
        }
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
    form.AskCloseDuringRun = [this](const QString& question) {
        Questions << question;
        return TMainForm::TCloseAnswer::Cancel;
    };
    form.QuitApplication = [this](int status) { QuitStatus = status; };
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(Questions.isEmpty());
    form.EndingSignal(SIGHUP);
    EXPECT_EQ(QuitStatus, 129);
}
