// A run on the real window while its broker stalls (SIGSTOP), is killed, or is not there
// at all: every tick still runs on the manual clock, and once the broker is back every
// event of the run arrives, in order, none lost. The subscriber keeps a persistent session
// so that what the publisher sends while it reconnects waits for it.
#include "BrokerTools.h"
#include "FormFixture.h"

#include "publish/PublishHandlers.h"
#include "publish/StationPublisher.h"

#include <QLabel>
#include <QPushButton>

#include <numeric>

using namespace broker_tools;

namespace {

enum class TOutage { Stalled, Killed, Absent };

// Counts the run's ticks as the run reports them.
class TTickCounter : public TRunObserver {
public:
    void RunEvent(const TRunEvent& event) override
    {
        if (const auto* scan = std::get_if<TScan>(&event)) {
            ++Scans;
            LastRunSecs = scan->RunSecs;
        } else if (!std::holds_alternative<TRelaySwitched>(event)) {
            ++Published;
        }
    }
    int Scans = 0;
    int Published = 0; // the events that go to the broker
    double LastRunSecs = 0;
};

class PublishOutageTest : public FormFixture, public ::testing::WithParamInterface<TOutage> {
protected:
    void Tick(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            Clock.AdvanceSeconds(0.015);
            Form->TestTimeTimer();
        }
    }

    // A second of run, then Pause (recovery opens the relays) and Resume: two events.
    void PauseAndResume()
    {
        Tick(70);
        Form->PauseButtonClick();
        for (int i = 0; i < 8; ++i)
            Form->RecoverTimeTimer();
        Form->ResumeButtonClick();
    }

    void Listen(TTestBroker& broker)
    {
        Subscriber = std::make_unique<TTestSubscriber>(broker.Port, QStringList{"-c", "-i", "outage-watcher"});
        ASSERT_TRUE(Subscriber->WaitListening()) << broker.Log();
    }

    std::vector<TMessage> Heard() const
    {
        std::vector<TMessage> all = Earlier;
        all.insert(all.end(), Subscriber->Messages.begin(), Subscriber->Messages.end());
        return all;
    }

    std::unique_ptr<TTestSubscriber> Subscriber;
    std::vector<TMessage> Earlier; // heard by a subscriber before the broker was killed
};

} // namespace

TEST_P(PublishOutageTest, TicksStayOnTimeAndEveryEventArrivesInOrderAfterwards)
{
    const TOutage outage = GetParam();
    const std::string events = "kadmor6/outage/events";
    TTestBroker broker({.Persistence = true});
    broker.Start();
    Listen(broker);
    QThread::msleep(1500); // the broker saves the subscriber's session
    if (outage == TOutage::Absent)
        broker.End(SIGTERM);

    TStationPublisher publisher({{false, "127.0.0.1", broker.Port}, {}, std::nullopt}, "outage");
    TMainForm& form = CreateForm();
    SettleSchedule();
    Board.ScanVolts.fill(5.0);
    TTickCounter ticks;
    form.RunEvents.Add(&ticks);
    ConnectPublisher(form, publisher, true);
    form.GoButton->click();
    PauseAndResume();
    if (outage != TOutage::Absent) {
        ASSERT_TRUE(Subscriber->WaitFor([&](auto& m) { return FirstHeardSeqs(m, events).size() == 3; }, 15000));
        if (outage == TOutage::Stalled) {
            broker.Signal(SIGSTOP);
        } else {
            broker.End(SIGKILL);
            Subscriber->Read();
            Earlier = Subscriber->Messages;
            Subscriber.reset();
        }
    }

    // The run goes on while the publisher meets the outage.
    const int scansBefore = ticks.Scans;
    const double secsBefore = ticks.LastRunSecs;
    for (int i = 0; i < 3; ++i) {
        PauseAndResume();
        QThread::msleep(150);
    }
    Tick(400);
    EXPECT_EQ(ticks.Scans - scansBefore, 3 * 70 + 400);
    EXPECT_NEAR(ticks.LastRunSecs - secsBefore, (3 * 70 + 400) * 0.015, 1e-6); // the manual clock's time

    if (outage == TOutage::Stalled) {
        broker.Signal(SIGCONT);
    } else {
        broker.Start();
        Listen(broker);
    }
    PauseAndResume();
    form.StopButtonClick();
    for (int i = 0; i < 8; ++i)
        form.RecoverTimeTimer();
    ASSERT_FALSE(form.TestTime->isActive());

    ASSERT_TRUE(Subscriber->WaitFor([&](auto&) { return HasEvent(Heard(), events, "run_ended"); }, 60000))
        << broker.Log();
    std::vector<int> all(static_cast<size_t>(ticks.Published));
    std::iota(all.begin(), all.end(), 1);
    EXPECT_GE(ticks.Published, 12); // run_started, five pauses with their resumes, run_ended, and log rows
    EXPECT_EQ(FirstHeardSeqs(Heard(), events), all);
    EXPECT_TRUE(Subscriber->WaitFor(
        [](auto& m) {
            const auto status = std::find_if(m.rbegin(), m.rend(), [](auto& x) { return x.Topic == "kadmor6/outage/status"; });
            return status != m.rend() && status->Json()["state"] == "ended";
        },
        15000));
}

INSTANTIATE_TEST_SUITE_P(Broker, PublishOutageTest,
                         ::testing::Values(TOutage::Stalled, TOutage::Killed, TOutage::Absent),
                         [](const auto& info) {
                             return std::string(info.param == TOutage::Stalled  ? "StopsReading"
                                                : info.param == TOutage::Killed ? "KilledMidRun"
                                                                                 : "NotThere");
                         });

TEST_F(FormFixture, TheConnectionShowsOnTheBottomLineButNeverHidesABoardError)
{
    TTestBroker broker;
    TStationPublisher publisher({{false, "127.0.0.1", broker.Port}, {}, std::nullopt}, "label");
    TMainForm& form = CreateForm();
    ConnectPublisher(form, publisher, true);
    auto shows = [&](const QString& part) {
        return WaitUntil(
            [&] {
                ProcessEvents();
                return form.USBReportLabel->text().contains(part);
            },
            15000);
    };
    ASSERT_TRUE(shows("MQTT: not connected to mqtt://127.0.0.1:")) << form.USBReportLabel->text().toStdString();

    broker.Start();
    ASSERT_TRUE(shows("MQTT: connected to")) << form.USBReportLabel->text().toStdString(); // replaces its own

    const QString boardError = "Error 7 reading from A/D(will retry).";
    form.USBReportLabel->setText(boardError);
    broker.End(SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return publisher.LastNotice().contains("not connected"); }, 15000));
    for (int i = 0; i < 10; ++i)
        ProcessEvents(); // the queued notice arrives, and must not land
    EXPECT_EQ(form.USBReportLabel->text(), boardError);
}
