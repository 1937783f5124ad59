// The lab server as a lab runs it: the real program with --watch and --serve against a
// real Mosquitto on 127.0.0.1, real headless stations on the simulated rig publishing to
// it, and HTTP requests as a browser would make them: the live stream, the stations, the
// runs and their reports, the database across a restart, hostile messages and requests.
#include "BrokerTools.h"
#include "ProgramRunFixture.h"

#include <QFile>
#include <QProcess>
#include <QJsonArray>

#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

using namespace broker_tools;

namespace {

// Runs the lab program against a broker with a database path and any extra arguments. The HTTP
// port is chosen when the object is built. The helpers read the server's JSON API and give empty
// values on any failure, which lets tests wait for a value to appear.
class TLabServer {
public:
    TLabServer(uint16_t brokerPort, QString database, QStringList extra = {})
        : Port(FreeLocalPort()), FBrokerPort(brokerPort), FDatabase(std::move(database)), FExtra(std::move(extra))
    {
    }

    // A test that ends without Stop leaves the process running; it is killed here.
    ~TLabServer()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }

    void Start()
    {
        Process.start(KADMOR6_PROGRAM, QStringList{"--watch=mqtt://127.0.0.1:" + QString::number(FBrokerPort),
                                                   "--serve=" + QString::number(Port), "--lab-db=" + FDatabase}
                                           + FExtra);
        ASSERT_TRUE(Process.waitForStarted());
        // The wait also ends if the program exits, so one that refuses to start fails the next
        // assertion at once and shows its stderr.
        ASSERT_TRUE(WaitUntil([this] { return LocalPortAccepts(Port) || Process.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(Process.state(), QProcess::Running) << Process.readAllStandardError().toStdString();
    }

    // Sends SIGTERM and returns the exit code. The tests expect 143, that is 128 plus SIGTERM's
    // 15.
    int Stop()
    {
        ::kill(static_cast<pid_t>(Process.processId()), SIGTERM);
        EXPECT_TRUE(Process.waitForFinished(10000));
        Err += QString::fromUtf8(Process.readAllStandardError());
        return Process.exitCode();
    }

    // A fresh client for each call, with a 10 s read timeout.
    httplib::Client Client() const
    {
        httplib::Client client("127.0.0.1", Port);
        client.set_read_timeout(10);
        return client;
    }

    // Gives an empty object when there is no answer, the status is not 200, or the body is not a
    // JSON object.
    QJsonObject Json(const std::string& path) const
    {
        auto res = Client().Get(path.c_str());
        return res && res->status == 200 ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object()
                                         : QJsonObject();
    }

    QJsonArray Runs(const std::string& query = "") const { return Json("/api/runs" + query)["runs"].toArray(); }

    // Gives an empty object until the server lists the station, which tests use as the sign that a
    // message was handled.
    QJsonObject Station(const QString& name) const
    {
        for (const QJsonValue& row : Json("/api/stations")["stations"].toArray())
            if (row["station"].toString() == name)
                return row.toObject();
        return {};
    }

    uint16_t Port;
    QProcess Process;
    QString Err;

private:
    uint16_t FBrokerPort;
    QString FDatabase;
    QStringList FExtra;
};

// The lab's live stream as a page reads it, collected on a thread of its own until the
// server ends it.
class TLiveStream {
public:
    // The thread makes one GET and appends each chunk to FText under FLock. The receiver returns
    // true, so reading goes on until the server closes or 60 s pass with no data. The destructor
    // joins, so it blocks until the stream ends.
    TLiveStream(uint16_t port, const std::string& path)
    {
        FThread = std::thread([this, port, path] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            client.Get(path.c_str(), [this](const char* data, size_t length) {
                std::lock_guard lock(FLock);
                FText.append(data, length);
                return true;
            });
        });
    }
    ~TLiveStream() { FThread.join(); }

    // The data of each "rows" message so far.
    std::vector<QJsonObject> Messages()
    {
        std::lock_guard lock(FLock);
        std::vector<QJsonObject> messages;
        for (const QString& block : QString::fromStdString(FText).split("\n\n"))
            if (block.startsWith("event: rows\ndata: "))
                messages.push_back(QJsonDocument::fromJson(block.mid(18).toUtf8()).object());
        return messages;
    }

    // The states of a station in the order the stream told them, each once in a row.
    std::vector<QString> States(const QString& station)
    {
        std::vector<QString> states;
        for (const QJsonObject& m : Messages())
            for (const QJsonValue& row : m["stations"].toArray())
                if (row["station"].toString() == station && (states.empty() || states.back() != row["state"].toString()))
                    states.push_back(row["state"].toString());
        return states;
    }

private:
    std::mutex FLock;
    std::string FText;
    std::thread FThread;
};

// A real station program publishing to the broker under the given station name.
class TStation : public TProgramRun {
public:
    TStation(const QString& name, const std::string& settings = OneRelay) : Name(name)
    {
        WriteSettings(settings);
        WriteRig("");
    }

    void Start(uint16_t brokerPort)
    {
        TProgramRun::Start({"--mqtt=mqtt://127.0.0.1:" + QString::number(brokerPort), "--station=" + Name, "--quiet"});
    }

    // The report the station wrote, as on its disk.
    QByteArray Report() const
    {
        // The path is whatever follows the first "Report: " in the station's output, trimmed. An
        // unreadable file gives an empty array, so a comparison against it fails.
        const QString line = Out.section("Report: ", 1).trimmed();
        QFile f(line);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString Name;
};

// Sends a raw request and reads until the server closes or answers within timeoutMs.
std::string RawRequest(uint16_t port, const std::string& request, int timeoutMs = 3000)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Example: 15000 ms gives {15, 0}, and 1500 ms would give {1, 500000}.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            response.append(buffer, static_cast<size_t>(n));
            if (response.find("\r\n\r\n") != std::string::npos)
                break;
        }
    }
    ::close(fd);
    return response;
}

void Publish(uint16_t port, const QString& topic, const QString& message, bool retain = false)
{
    QStringList args{"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-t", topic, "-m", message};
    if (retain)
        args << "-r";
    EXPECT_TRUE(broker_tools::Run("mosquitto_pub", args));
}

// A report message with a fixed end time. Distinct start times make distinct runs.
QString ReportMessage(const QString& started, const QString& document, const QString& customer = "ACME")
{
    return QJsonDocument(QJsonObject{{"started", started},
                                     {"ended", "2026-12-14T10:39:21.530Z"},
                                     {"reason", "End"},
                                     {"customer", customer},
                                     {"reference", "R-1"},
                                     {"cycles_completed", 1},
                                     {"supplies", QJsonArray{}},
                                     {"document", document}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Two real stations run against the broker while a live stream is open. The test checks the states
// the stream told, the station rows, the stored runs and their reports. It then checks that a
// resent report is not stored twice.
TEST(LabServerTest, TwoStationsShowLiveAndEachRunIsStoredOnceWithItsReport)
{
    TTestBroker broker;
    broker.Start();
    QTemporaryDir data;
    TLabServer lab(broker.Port, data.filePath("lab.sqlite"));
    lab.Start();
    TTestSubscriber reports(broker.Port);
    ASSERT_TRUE(reports.WaitListening());
    // Held in an optional so its thread can be joined after the server is stopped, not before.
    std::optional<TLiveStream> live;
    live.emplace(lab.Port, "/api/stream");

    // bench-b's settings add a customer with markup, which must reach the API as text.
    TStation a("bench-a"), b("bench-b", std::string(OneRelay) + "\"CustomerStr\"=\"<b>ACME</b>\"\n");
    a.Start(broker.Port);
    b.Start(broker.Port);
    ASSERT_EQ(a.Finish(), 0) << a.Err.toStdString();
    ASSERT_EQ(b.Finish(), 0) << b.Err.toStdString();
    // Both stations exited 0, so each must have one stored run.
    ASSERT_TRUE(WaitUntil([&] { return lab.Runs().size() == 2; }, 10000)) << lab.Process.readAllStandardError().toStdString();

    // The page's stream told each change as it came: no reload needed.
    auto lastState = [&](const QString& station) {
        const std::vector<QString> states = live->States(station);
        return states.empty() ? QString() : states.back();
    };
    ASSERT_TRUE(WaitUntil([&] { return lastState("bench-a") == "ended" && lastState("bench-b") == "ended"; }, 5000));
    for (const QString station : {"bench-a", "bench-b"}) {
        const std::vector<QString> states = live->States(station);
        // Seeing running as well as ended shows the stream pushed the states in between.
        EXPECT_NE(std::find(states.begin(), states.end(), "running"), states.end()) << station.toStdString();
        EXPECT_EQ(lab.Station(station)["cycles_completed"].toInt(), 2);
    }
    EXPECT_EQ(lab.Station("bench-b")["customer"].toString(), "<b>ACME</b>");
    const auto raw = lab.Client().Get("/api/stations");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->body.find('<'), std::string::npos) << "markup goes out escaped";
    EXPECT_EQ(raw->get_header_value("Content-Type"), "application/json; charset=utf-8");

    // The runs, newest first, each with its supplies' verdicts and the report as written.
    const QJsonArray runs = lab.Runs();
    // ISO 8601 UTC strings of the same form sort in time order as text, so >= means newest first.
    EXPECT_GE(runs[0].toObject()["started"].toString(), runs[1].toObject()["started"].toString());
    for (const QJsonValue& run : runs) {
        const TStation& station = run["station"].toString() == "bench-a" ? a : b;
        EXPECT_EQ(run["reason"].toString(), "overall time used");
        EXPECT_EQ(run["cycles_completed"].toInt(), 2);
        EXPECT_EQ(run["supplies"].toArray(), (QJsonArray{QJsonObject{{"relay", 1}, {"name", "PS1"}, {"verdict", "pass"}}}));
        const auto report = lab.Client().Get("/reports/" + std::to_string(run["id"].toInt()));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, 200);
        // The served body must equal the file on the station's disk, byte for byte.
        EXPECT_EQ(QByteArray::fromStdString(report->body), station.Report()) << station.Name.toStdString();
        const std::string policy = report->get_header_value("Content-Security-Policy");
        // A bare sandbox with no allow- tokens and default-src 'none' keeps the report's scripts
        // and loads from running.
        EXPECT_TRUE(policy.starts_with("sandbox;")) << policy;
        EXPECT_EQ(policy.find("allow-"), std::string::npos) << policy;
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    }
    EXPECT_EQ(lab.Runs("?station=bench-b").size(), 1);
    EXPECT_EQ(lab.Runs("?customer=acme").size(), 1);
    EXPECT_EQ(lab.Client().Get("/reports/999")->status, 404);

    // The same report published again (a resend) is not stored twice.
    ASSERT_TRUE(reports.WaitFor([&](auto&) { return !reports.On("kadmor6/bench-a/report").empty(); }, 5000));
    const std::vector<TMessage> published = reports.On("kadmor6/bench-a/report");
    ASSERT_EQ(published.size(), 1u);
    QFile again(data.filePath("again.json"));
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write(QByteArray::fromStdString(published[0].Payload));
    again.close();
    EXPECT_TRUE(broker_tools::Run("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.Port), "-q", "1", "-t",
                                      "kadmor6/bench-a/report", "-f", again.fileName()}));
    // Waiting for a later message to show gives the resend time to be handled before the run count
    // is checked.
    Publish(broker.Port, "kadmor6/probe/online", "true");
    ASSERT_TRUE(WaitUntil([&] { return !lab.Station("probe").isEmpty(); }, 5000));
    EXPECT_EQ(lab.Runs().size(), 2);

    EXPECT_EQ(lab.Stop(), 143);
    // Resetting joins the stream thread, which ended when the server closed the stream.
    live.reset(); // the server's end ended the stream
}

// The first server's session must exist before it stops, so the broker keeps the station's report
// for it. The second server, on the same database, must then store it.
TEST(LabServerTest, AReportPublishedWhileTheServerWasDownArrivesWhenItIsBack)
{
    TTestBroker broker;
    broker.Start();
    QTemporaryDir data;
    const QString database = data.filePath("lab.sqlite");
    {
        TLabServer first(broker.Port, database);
        first.Start();
        // Once it shows a station it has subscribed: the broker keeps its session from then on.
        Publish(broker.Port, "kadmor6/probe/online", "true");
        ASSERT_TRUE(WaitUntil([&] { return !first.Station("probe").isEmpty(); }, 10000));
        EXPECT_EQ(first.Stop(), 143);
    }

    TStation station("bench-c");
    station.Start(broker.Port);
    // The station runs and publishes its report while no server is running.
    ASSERT_EQ(station.Finish(), 0) << station.Err.toStdString();

    TLabServer second(broker.Port, database);
    second.Start();
    // The run was queued at the broker for the server's session and is now stored.
    ASSERT_TRUE(WaitUntil([&] { return second.Runs().size() == 1; }, 10000));
    EXPECT_EQ(second.Runs()[0].toObject()["station"].toString(), "bench-c");
    const auto report = second.Client().Get("/reports/" + std::to_string(second.Runs()[0].toObject()["id"].toInt()));
    ASSERT_TRUE(report);
    EXPECT_EQ(QByteArray::fromStdString(report->body), station.Report());
    // Its row comes from the retained status: the live topics are not queued for the server.
    EXPECT_TRUE(WaitUntil([&] { return second.Station("bench-c")["state"].toString() == "ended"; }, 5000));
}

// Markup in a status and a report stays text. An oversized report is counted as refused.
// Malformed, oversized or stalled requests get their own codes without blocking others, and live
// streams beyond the limit are refused.
TEST(LabServerTest, HostileMessagesStayTextAndAreCountedAndBadRequestsGetTheirCodes)
{
    TTestBroker broker;
    broker.Start();
    QTemporaryDir data;
    TLabServer lab(broker.Port, data.filePath("lab.sqlite"));
    lab.Start();

    const QString markup = "<img src=x onerror=alert(1)><script>alert(2)</script>";
    // Retained, as a station's status is: the server subscribes after its port opens.
    Publish(broker.Port, "kadmor6/evil/status",
            QJsonDocument(QJsonObject{{"state", "halted"}, {"fault", markup}, {"customer", markup}, {"relays", QJsonArray{}}})
                .toJson(QJsonDocument::Compact),
            true);
    // The fault is stored and served as the exact markup string, not altered.
    ASSERT_TRUE(WaitUntil([&] { return lab.Station("evil")["fault"].toString() == markup; }, 10000));
    EXPECT_EQ(lab.Station("evil")["customer"].toString(), markup);

    // A report over the limit is refused and counted; one holding a script is kept but
    // served where it cannot run.
    QFile big(data.filePath("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // A 4 MiB document is written to a file and sent with -f; a single command-line argument that
    // size would go over Linux's limit per argument.
    big.write(ReportMessage("2026-12-14T10:36:21.412Z", QString(4 * 1024 * 1024, 'x')).toUtf8());
    big.close();
    EXPECT_TRUE(broker_tools::Run("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.Port), "-q", "1", "-t",
                                      "kadmor6/evil/report", "-f", big.fileName()}));
    ASSERT_TRUE(WaitUntil([&] { return lab.Json("/api/stations")["limits"].toObject()["reports_refused"].toInt() == 1; }, 10000));
    // A different start time makes this a new run; its customer holds the markup.
    Publish(broker.Port, "kadmor6/evil/report",
            ReportMessage("2026-12-14T10:37:00.000Z", "<html><body><script>alert(3)</script></body></html>", markup));
    ASSERT_TRUE(WaitUntil([&] { return lab.Runs().size() == 1; }, 10000));
    EXPECT_EQ(lab.Runs()[0].toObject()["customer"].toString(), markup);
    const auto report = lab.Client().Get("/reports/" + std::to_string(lab.Runs()[0].toObject()["id"].toInt()));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->get_header_value("Content-Security-Policy").starts_with("sandbox;"));

    // Every page and answer allows only the server's own script and style.
    for (const char* path : {"/", "/runs", "/stations/evil", "/assets/lab.js", "/api/stations", "/nowhere"}) {
        const auto res = lab.Client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy").find("default-src 'none'; script-src 'self'; style-src 'self'"), 0u)
            << path;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    }

    // A client that sends half a request and stalls holds up no one, and is let go after
    // the read timeout.
    std::atomic<bool> stalledClosed = false;
    // Only the head is sent, without its closing blank line. Being let go means the connection
    // closes with nothing or with a 400.
    std::thread stalled([&] {
        const std::string response = RawRequest(lab.Port, "GET / HTTP/1.1\r\nHost: x\r\n", 15000);
        stalledClosed = response.empty() || response.starts_with("HTTP/1.1 400");
    });
    // These run while the stalled client holds its connection, so each answer shows the server
    // still serves others.
    const std::pair<std::string, const char*> requests[] = {
        {"GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"GET /stations/%3Cscript%3E HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
        {"DELETE /reports/1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'), "HTTP/1.1 413"},
        {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 400"},
        {"NONSENSE\r\n\r\n", "HTTP/1.1 400"},
        {"GET /api/stations HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
    };
    for (const auto& [request, status] : requests)
        EXPECT_TRUE(RawRequest(lab.Port, request).starts_with(status)) << request.substr(0, 60);
    stalled.join();
    EXPECT_TRUE(stalledClosed);

    // Live pages up to the limit, and still workers for everything else; one more is refused.
    std::vector<int> streams;
    // Connects, asks for the stream and reads exactly 12 bytes, the status line's start. On any
    // failure the first byte is set to NUL, so the string is empty. The socket stays open to hold
    // its stream slot.
    auto openStream = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(lab.Port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const std::string request = "GET /api/stream HTTP/1.1\r\nHost: x\r\n\r\n";
        // Sixteen zero bytes keep the 12 read bytes NUL-terminated.
        char head[16] = {};
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0 || ::recv(fd, head, 12, MSG_WAITALL) != 12)
            head[0] = 0;
        streams.push_back(fd);
        return std::string(head);
    };
    // 64 streams must be accepted; the 65th gets 503, and ordinary requests are still served.
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(openStream(), "HTTP/1.1 200") << k;
    EXPECT_EQ(openStream(), "HTTP/1.1 503");
    EXPECT_TRUE(RawRequest(lab.Port, "GET /api/runs HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 200"));
    EXPECT_EQ(lab.Json("/api/stations")["limits"].toObject()["streams_refused"].toInt(), 1);
    // Closing the sockets frees the stream slots.
    for (const int fd : streams)
        ::close(fd);
    EXPECT_EQ(lab.Station("evil")["state"].toString(), "halted") << "the broker's side went on";
}

// The program must refuse a credentials file that others can read, exit with 2 and not echo the
// password. With mode 0600 every path needs the user and password.
TEST(LabServerTest, BasicAuthWithACredentialsFileOfTheOwnersAlone)
{
    TTestBroker broker;
    broker.Start();
    QTemporaryDir data;
    const QString credentials = data.filePath("lab.credentials");
    std::ofstream(credentials.toStdString()) << "lab:s3cret\n";
    ::chmod(credentials.toLocal8Bit().constData(), 0644);
    {
        QProcess refused;
        refused.start(KADMOR6_PROGRAM, {"--watch=mqtt://127.0.0.1:" + QString::number(broker.Port), "--serve=1",
                                        "--serve-credentials=" + credentials});
        ASSERT_TRUE(refused.waitForFinished(10000));
        EXPECT_EQ(refused.exitCode(), 2);
        // The password must not appear in the error output.
        EXPECT_FALSE(refused.readAllStandardError().contains("s3cret"));
    }
    ::chmod(credentials.toLocal8Bit().constData(), 0600);
    TLabServer lab(broker.Port, data.filePath("lab.sqlite"), {"--serve-credentials=" + credentials});
    lab.Start();
    // Without credentials the pages, the API, the stream and the reports all answer 401.
    for (const char* path : {"/", "/api/stations", "/api/stream", "/reports/1"}) {
        const auto res = lab.Client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 401) << path;
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Basic realm=\"Kadmor 6 lab\", charset=\"UTF-8\"");
    }
    httplib::Client wrong = lab.Client();
    // A wrong password is refused like no password; only the right one gets 200.
    wrong.set_basic_auth("lab", "guess");
    EXPECT_EQ(wrong.Get("/")->status, 401);
    httplib::Client right = lab.Client();
    right.set_basic_auth("lab", "s3cret");
    EXPECT_EQ(right.Get("/")->status, 200);
    EXPECT_EQ(right.Get("/api/runs")->status, 200);
}
