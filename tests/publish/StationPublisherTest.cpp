// The publisher against a real broker that asks for a password or speaks TLS: the right
// account and the test's CA get through, a stranger and an unknown CA get nothing, and a
// refusal is shown without the password.
#include "BrokerTools.h"

#include "publish/StationPublisher.h"

using namespace broker_tools;

namespace {

// A publisher whose connection notices are read as a window that comes late reads them:
// the latest, from LastNotice, which loses none that stays. Each different one seen is kept.
// (A direct connection to its signal would be made only once its thread runs, so a notice
// could come before it and be missed.)
class TNoticedPublisher {
public:
    TNoticedPublisher(TBrokerSettings settings, const std::string& station) : Publisher(std::move(settings), station)
    {
    }

    bool WaitNotice(const std::string& part)
    {
        return WaitUntil(
            [&] {
                Look();
                for (const std::string& n : FNotices)
                    if (n.find(part) != std::string::npos)
                        return true;
                return false;
            },
            30000); // loading the system's CAs is slow under the sanitizers
    }

    std::vector<std::string> Notices()
    {
        Look();
        return FNotices;
    }

    TStationPublisher Publisher;

private:
    void Look()
    {
        const std::string latest = Publisher.LastNotice().toStdString();
        if (!latest.empty() && (FNotices.empty() || FNotices.back() != latest))
            FNotices.push_back(latest);
    }

    std::vector<std::string> FNotices;
};

} // namespace

TEST(StationPublisherTest, APasswordBrokerTakesTheStationAndShowsStrangersNothing)
{
    TTestBroker broker({.Passwords = true});
    broker.Start();
    const QStringList watchAccount = {"-u", "watch", "-P", "watch-pw"};
    TTestSubscriber watcher(broker.Port, watchAccount);
    ASSERT_TRUE(watcher.WaitListening(watchAccount)) << broker.Log();
    TTestSubscriber stranger(broker.Port);

    TNoticedPublisher bench({{false, "127.0.0.1", broker.Port}, {}, TCredentials{"bench", "bench-pw"}}, "bench-pw-ok");
    TNoticedPublisher wrong({{false, "127.0.0.1", broker.Port}, {}, TCredentials{"bench", "guessed-pw"}}, "bench-pw-wrong");
    EXPECT_TRUE(watcher.WaitFor(
        [](const std::vector<TMessage>& m) {
            for (const TMessage& x : m)
                if (x.Topic == "kadmor6/bench-pw-ok/status" && x.Json()["state"] == "idle")
                    return true;
            return false;
        },
        15000));
    EXPECT_TRUE(wrong.WaitNotice("not authorised")) << testing::PrintToString(wrong.Notices());
    for (const std::string& notice : wrong.Notices())
        EXPECT_EQ(notice.find("guessed-pw"), std::string::npos) << notice;

    EXPECT_TRUE(stranger.Process.WaitForFinished(10000)); // refused: it ends
    stranger.Read();
    EXPECT_TRUE(stranger.Messages.empty());
    watcher.Read();
    EXPECT_TRUE(watcher.On("kadmor6/bench-pw-wrong/online").empty());
    EXPECT_EQ(watcher.On("kadmor6/bench-pw-ok/online").at(0).Payload, "true");
}

TEST(StationPublisherTest, TlsConnectsWithTheTestsCaAndNotWithoutIt)
{
    TTestBroker broker({.Tls = true});
    broker.Start();
    TTestSubscriber watcher(broker.TlsPort, {"--cafile", broker.Path("ca.crt")});
    ASSERT_TRUE(watcher.WaitListening({"--cafile", broker.Path("ca.crt")})) << broker.Log();

    const TBrokerUrl url{true, "127.0.0.1", broker.TlsPort};
    TNoticedPublisher trusted({url, broker.Path("ca.crt").toStdString(), std::nullopt}, "tls-ca");
    TNoticedPublisher untrusted({url, {}, std::nullopt}, "tls-system"); // the system's CAs never signed it
    EXPECT_TRUE(trusted.WaitNotice("MQTT: connected to mqtts://127.0.0.1:"));
    EXPECT_TRUE(watcher.WaitFor([](auto& m) { return !m.empty() && m.back().Topic == "kadmor6/tls-ca/status"; }, 15000));
    EXPECT_TRUE(untrusted.WaitNotice("TLS")) << testing::PrintToString(untrusted.Notices());
    for (const std::string& notice : untrusted.Notices())
        EXPECT_FALSE(notice.starts_with("MQTT: connected to")) << notice;
    watcher.Read();
    EXPECT_TRUE(watcher.On("kadmor6/tls-system/online").empty());
    EXPECT_EQ(watcher.On("kadmor6/tls-ca/online").at(0).Payload, "true");
}
