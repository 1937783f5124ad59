// The program itself, headless on the simulated rig, publishing to a real broker as a rack
// station would: what a subscriber hears of a whole run, the retained status left behind,
// the last will after SIGKILL, the credentials file's rules, and --watch over stations.
#include "BrokerTools.h"
#include "ProgramRunFixture.h"

#include <QFile>

#include <sys/stat.h>

using namespace broker_tools;

namespace {

// A station in a folder of its own, as on its own PC, on the default simulated rig.
class TStation : public TProgramRun {
public:
    // Defaults to OneRelay. The settings and the empty rig description are written at
    // construction, so they are in place before any Start call.
    explicit TStation(const char* settings = OneRelay)
    {
        WriteSettings(settings);
        WriteRig("");
    }
};

QString Url(uint16_t port)
{
    return "--mqtt=mqtt://127.0.0.1:" + QString::number(port);
}

} // namespace

TEST(HeadlessPublishTest, ARunPublishesOnlineEveryStatusChangeAndEveryEventInOrder)
{
    // The subscriber is listening before the station starts, so nothing the station publishes
    // comes before it.
    TTestBroker broker;
    broker.Start();
    TTestSubscriber subscriber(broker.Port);
    ASSERT_TRUE(subscriber.WaitListening());
    TStation station;
    station.Start({Url(broker.Port), "--station=bench-a"});
    // Finish gives the exit code. Stderr is printed on failure because that is where the program
    // reports its MQTT connection, as the next check reads.
    ASSERT_EQ(station.Finish(), 0) << station.Err.toStdString();
    EXPECT_TRUE(station.Err.contains("MQTT: connected to mqtt://127.0.0.1:" + QString::number(broker.Port)
                                     + " as station bench-a"))
        << station.Err.toStdString();
    // For this subscriber the run is over once the last message heard is online false on this
    // station's topic. The broker has up to 10 s to pass it on.
    ASSERT_TRUE(subscriber.WaitFor([](auto& m) { return !m.empty() && m.back().Topic == "kadmor6/bench-a/online"
                                                          && m.back().Payload == "false"; },
                                   10000));

    std::vector<std::string> online;
    for (const TMessage& m : subscriber.On("kadmor6/bench-a/online"))
        online.push_back(m.Payload);
    // Online goes true once and false once: exactly two messages, with no repeats from a
    // reconnection.
    EXPECT_EQ(online, (std::vector<std::string>{"true", "false"}));

    std::vector<QString> events;
    for (const TMessage& m : subscriber.On("kadmor6/bench-a/events"))
        events.push_back(m.Json()["event"].toString());
    EXPECT_EQ(events, (std::vector<QString>{"run_started", "log_row", "log_row", "run_ended", "report_written"}));
    // The seq numbers on the events topic must run from 1 to 5, in order and with no gap.
    EXPECT_EQ(FirstHeardSeqs(subscriber.Messages, "kadmor6/bench-a/events"), (std::vector<int>{1, 2, 3, 4, 5}));
    const std::vector<TMessage> published = subscriber.On("kadmor6/bench-a/events");
    ASSERT_EQ(published.size(), 5u);
    // Index 3 is run_ended and index 4 is report_written, by the order checked above; the latter
    // carries the report's path.
    const QJsonObject ended = published[3].Json();
    EXPECT_TRUE(published[4].Json()["path"].toString().contains("Report ")) << published[4].Payload;
    EXPECT_EQ(ended["reason"].toString(), "overall time used");
    EXPECT_EQ(ended["cycles_completed"].toInt(), 2);

    // A status per change: never the same twice in a row, from idle through running to ended.
    const std::vector<TMessage> statuses = subscriber.On("kadmor6/bench-a/status");
    ASSERT_GE(statuses.size(), 3u);
    // Only neighbours are compared: a status may come back later, just never twice in a row, since
    // only a change is published.
    for (size_t i = 1; i < statuses.size(); ++i)
        EXPECT_NE(statuses[i].Payload, statuses[i - 1].Payload) << i;
    EXPECT_EQ(statuses.front().Json()["state"].toString(), "idle");
    EXPECT_EQ(statuses[1].Json()["state"].toString(), "running");
    const QJsonObject last = statuses.back().Json();
    EXPECT_EQ(last["state"].toString(), "ended");
    EXPECT_EQ(last["cycles_completed"].toInt(), 2);
    EXPECT_EQ(last["overall_left"].toInt(), 0);

    // Nothing comes in: the station never subscribed to anything.
    const std::string log = broker.Log();
    EXPECT_NE(log.find("New client connected"), std::string::npos);
    // The broker log names the client kadmor6-bench-a, that is, the prefix and the station name.
    // It must show a PUBLISH from that client and no SUBSCRIBE.
    EXPECT_NE(log.find("Received PUBLISH from kadmor6-bench-a"), std::string::npos) << log;
    EXPECT_EQ(log.find("Received SUBSCRIBE from kadmor6-bench-a"), std::string::npos) << log;

    // What a dashboard that comes later is given: the status at the end of the run.
    QProcess retained;
    // With -C 1 -W 10, mosquitto_sub leaves after one message or 10 s. A fresh subscriber gets
    // only the retained status, which must equal the last status heard live.
    retained.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(broker.Port), "-t",
                                     "kadmor6/bench-a/status", "-C", "1", "-W", "10"});
    ASSERT_TRUE(retained.waitForFinished(15000));
    EXPECT_EQ(retained.readAllStandardOutput().trimmed().toStdString(), statuses.back().Payload);
}

TEST(HeadlessPublishTest, SigkillLeavesOnlineFalseThroughTheLastWill)
{
    TTestBroker broker;
    broker.Start();
    TTestSubscriber subscriber(broker.Port);
    ASSERT_TRUE(subscriber.WaitListening());
    TStation station;
    station.Start({Url(broker.Port), "--station=bench-k"});
    // Waiting for run_started puts the kill in the middle of a run, before any run_ended can be
    // published.
    ASSERT_TRUE(subscriber.WaitFor(
        [](auto& m) { return HasEvent(m, "kadmor6/bench-k/events", "run_started"); }, 15000));
    ::kill(static_cast<pid_t>(station.Program.processId()), SIGKILL);
    // SIGKILL leaves the program no chance to publish anything, so online false can come only from
    // the broker sending the will set at connect.
    station.Program.waitForFinished(10000);
    // The broker gets up to 30 s to notice the lost client and publish the will.
    ASSERT_TRUE(subscriber.WaitFor([](auto& m) { return !m.empty() && m.back().Topic == "kadmor6/bench-k/online"; }, 30000));
    EXPECT_EQ(subscriber.On("kadmor6/bench-k/online").back().Payload, "false");
    EXPECT_FALSE(HasEvent(subscriber.Messages, "kadmor6/bench-k/events", "run_ended"));
}

TEST(HeadlessPublishTest, TheCredentialsFileMustBeTheOwnersAndThePasswordIsNeverShown)
{
    // This broker asks for accounts, so the watcher logs in with its own to be heard and to hear
    // the station's topics.
    TTestBroker broker({.Passwords = true});
    broker.Start();
    const QStringList watchAccount = {"-u", "watch", "-P", "watch-pw"};
    TTestSubscriber subscriber(broker.Port, watchAccount);
    ASSERT_TRUE(subscriber.WaitListening(watchAccount));

    TStation station;
    // The file holds user:password on one line. At 0644, group and others can read it, so the
    // program must refuse with exit code 2, naming the cause but never the password.
    const QString credentials = station.Dir.filePath("bench.credentials");
    std::ofstream(credentials.toStdString()) << "bench:bench-pw\n";
    ::chmod(credentials.toUtf8().constData(), 0644);
    station.Start({Url(broker.Port), "--station=bench-p", "--mqtt-credentials=" + credentials});
    EXPECT_EQ(station.Finish(), 2);
    EXPECT_TRUE(station.Err.contains("group or others")) << station.Err.toStdString();
    // Both streams are searched, here on refusal and below on success.
    EXPECT_FALSE((station.Out + station.Err).contains("bench-pw"));

    ::chmod(credentials.toUtf8().constData(), 0600);
    // The same station and file, now at 0600: the run completes, and its run_ended reaches the
    // watcher, so the password was taken.
    station.Start({Url(broker.Port), "--station=bench-p", "--mqtt-credentials=" + credentials});
    EXPECT_EQ(station.Finish(), 0) << station.Err.toStdString();
    EXPECT_FALSE((station.Out + station.Err).contains("bench-pw"));
    EXPECT_TRUE(subscriber.WaitFor([](auto& m) { return HasEvent(m, "kadmor6/bench-p/events", "run_ended"); }, 10000));
}

TEST(HeadlessPublishTest, WatchShowsEveryStationLineByLine)
{
    TTestBroker broker;
    broker.Start();
    QProcess watch;
    // --watch takes the broker URL and prints the stations it hears as lines on stdout.
    watch.start(KADMOR6_PROGRAM, {"--watch=mqtt://127.0.0.1:" + QString::number(broker.Port)});
    ASSERT_TRUE(watch.waitForStarted());
    // The watcher is listening once it hears a station's retained status: leave one.
    ASSERT_TRUE(broker_tools::Run("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.Port), "-r", "-t",
                                      "kadmor6/bench-z/status", "-m",
                                      R"({"state":"idle","cycles_completed":0,"overall_left":0,"fault":""})"}));
    QString out;
    // out is never cleared, so each heard call searches all output so far, and lines may be
    // checked in any order. Each poll waits up to 50 ms for output, for at most 20 s in all.
    auto heard = [&](const QString& part) {
        return WaitUntil(
            [&] {
                watch.waitForReadyRead(50);
                out += QString::fromUtf8(watch.readAllStandardOutput());
                return out.contains(part);
            },
            20000);
    };
    // bench-z has a status but no online message, and is shown with ?. The columns are padded with
    // spaces, so the exact spacing is part of the check.
    ASSERT_TRUE(heard("bench-z  ?        idle")) << out.toStdString();

    TStation a, b;
    // Both stations run at once against the same broker, and both must show up in the one watcher.
    a.Start({Url(broker.Port), "--station=bench-a"});
    b.Start({Url(broker.Port), "--station=bench-b"});
    EXPECT_EQ(a.Finish(), 0);
    EXPECT_EQ(b.Finish(), 0);
    // The third line carries cycles 2 and 0:00:00 left, from the ended status. bench-b is also
    // expected as OFFLINE once its online false arrives.
    for (const char* line : {"bench-a  online   running", "bench-b  online   running", "bench-a  online   ended                2      0:00:00",
                             "bench-b  OFFLINE  ended"})
        EXPECT_TRUE(heard(line)) << line << "\n" << out.toStdString();

    watch.terminate();
    ASSERT_TRUE(watch.waitForFinished(10000));
    // terminate sends SIGTERM, and 143 is 128 plus SIGTERM's 15: the exit code the watcher is
    // expected to give for it.
    EXPECT_EQ(watch.exitCode(), 143);
}
