// The lab's pages in a real browser: Debian's Chromium, headless, driven over the DevTools
// protocol on a pipe (--remote-debugging-pipe: JSON messages ended by a NUL on its fds 3
// and 4). The lab page lists the stations and follows a change of state without a reload,
// texts with markup show as text and run nothing, and the runs table's link opens the
// report, where its script does not run either.
#include "BrokerTools.h"

#include <QProcess>

#include <QJsonArray>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

using namespace broker_tools;

namespace {

// Owns one headless Chromium child and the parent's two pipe ends to it. The constructor starts
// the browser and the destructor ends it. Send writes each command as NUL-terminated JSON on FIn
// and reads replies from FOut through Read. Read keeps any partial message in FBuffer. The numbers
// from FNextId pair each reply with its command.
class TChromium {
public:
    explicit TChromium(const QString& profile)
    {
        std::signal(SIGPIPE, SIG_IGN); // a browser that died fails a write, not the test
        int toBrowser[2], fromBrowser[2];
        // If either pipe cannot be made, FPid stays -1, so Started reports false and the test
        // stops at its assertion.
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            return;
        const std::string dir = "--user-data-dir=" + profile.toStdString(); // no allocation after fork
        // In the child fork returns 0 and it goes on to exec; in the parent FPid is the child's
        // pid, or -1 if fork failed.
        FPid = ::fork();
        if (FPid == 0) {
            // Above 4 first, so that neither end is already 3 or 4; dup2's copies stay open on exec.
            const int in = ::fcntl(toBrowser[0], F_DUPFD, 10);
            const int out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
            ::dup2(in, 3);
            ::dup2(out, 4);
            // The browser's stdout and stderr go to /dev/null, so its logging does not mix into
            // the test's output.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--no-first-run", "--remote-debugging-pipe", dir.c_str(), "about:blank", nullptr);
            ::_exit(127);
        }
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        // The parent has closed its copies of the child's ends first, so a browser that dies shows
        // as end of file on FOut instead of a wait until the read timeout.
        FIn = toBrowser[1];
        FOut = fromBrowser[0];
    }

    // Asks the browser to close over the protocol, then checks up to 50 times, 100 ms apart (about
    // 5 s), whether it has exited. After that it sends SIGKILL and reaps the child with a blocking
    // waitpid.
    ~TChromium()
    {
        if (FPid > 0) {
            // If the browser is already gone, the write fails (SIGPIPE is ignored) and Send
            // returns an empty object at once.
            Send("Browser.close", {});
            for (int i = 0; i < 50 && ::waitpid(FPid, nullptr, WNOHANG) == 0; ++i)
                ::usleep(100'000);
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        ::close(FIn);
        ::close(FOut);
    }

    // Sends a command and waits for its answer (events in between are passed over).
    QJsonObject Send(const QString& method, const QJsonObject& params, const QString& session = {})
    {
        // Ids start at 1 and grow by one per command. Events carry no id, so toInt gives them 0,
        // which never equals a command's id, and they are skipped by the loop below.
        const int id = ++FNextId;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            message["sessionId"] = session;
        // Compact JSON plus one trailing NUL is the framing that --remote-debugging-pipe reads on
        // fd 3.
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        // A short or failed write gives an empty object, so every field callers look up in it
        // comes out empty.
        if (::write(FIn, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
            return {};
        for (;;) {
            // Each read waits up to 30 s; a timeout or a closed pipe ends the whole wait with an
            // empty answer.
            const auto reply = Read(30000);
            if (!reply)
                return {};
            if ((*reply)["id"].toInt() == id)
                return *reply;
        }
    }

    // A new tab showing url, attached: gives its session.
    QString Open(const QString& url)
    {
        // The answer nests the id as result.targetId. Without it the target id is empty, the
        // attach fails, and Open returns an empty session, which the test checks for.
        const QString target = Send("Target.createTarget", {{"url", url}})["result"].toObject()["targetId"].toString();
        // With flatten, commands for this tab travel on the same pipe and are told apart by the
        // sessionId that Send adds to the message.
        return Send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["result"].toObject()["sessionId"].toString();
    }

    // The value of a JavaScript expression in the tab.
    QJsonValue Evaluate(const QString& session, const QString& expression)
    {
        // returnByValue asks for the value itself as JSON rather than a handle to a remote object.
        // The value sits at result.result.value. If the expression throws, value is undefined, so
        // toString gives "" and toBool gives false.
        const QJsonObject answer = Send("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
        return answer["result"].toObject()["result"].toObject()["value"];
    }

    // Evaluates the expression again and again until it is true or timeoutMs runs out. A failed
    // evaluation counts as not yet true.
    bool WaitFor(const QString& session, const QString& expression, int timeoutMs = 10000)
    {
        return WaitUntil([&] { return Evaluate(session, expression).toBool(); }, timeoutMs);
    }

    // True once fork succeeded in the parent; a failed exec shows up only later, as commands that
    // get no answer.
    bool Started() const { return FPid > 0; }

private:
    // Returns the first whole message in FBuffer if a NUL is there, leaving the bytes after it for
    // the next call. Otherwise it waits on FOut and appends what arrives. The timeout applies to
    // each poll, not to the call as a whole. A message that is not a JSON object comes back as an
    // empty object, not as nullopt.
    std::optional<QJsonObject> Read(int timeoutMs)
    {
        for (;;) {
            // Example: with FBuffer holding {"id":1}, a NUL and {"meth, the message is {"id":1}
            // and {"meth stays buffered.
            if (const qsizetype end = FBuffer.indexOf('\0'); end >= 0) {
                const QByteArray message = FBuffer.left(end);
                FBuffer.remove(0, end + 1);
                return QJsonDocument::fromJson(message).object();
            }
            pollfd fd{FOut, POLLIN, 0};
            // Zero means the wait timed out and a negative value is an error; both end the read.
            if (::poll(&fd, 1, timeoutMs) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(FOut, chunk, sizeof chunk);
            // Zero bytes means the browser closed its end.
            if (n <= 0)
                return std::nullopt;
            FBuffer.append(chunk, n);
        }
    }

    // -1 until fork returns a child pid.
    pid_t FPid = -1;
    // Write end of the pipe the browser reads as fd 3.
    int FIn = -1;
    // Read end of the pipe the browser writes as fd 4.
    int FOut = -1;
    // Last id used; Send increments it before each command.
    int FNextId = 0;
    // Bytes read from FOut but not yet split at a NUL.
    QByteArray FBuffer;
};

// Builds a station status in the fields the lab page shows. overall_left is in seconds.
QString Status(const QString& state, const QString& fault, const QString& customer)
{
    return QJsonDocument(QJsonObject{{"state", state},
                                     {"cycles_completed", 4},
                                     {"overall_left", 3725},
                                     {"fault", fault},
                                     {"customer", customer},
                                     {"reference", "R-1"},
                                     {"relays", QJsonArray{}}})
        .toJson(QJsonDocument::Compact);
}

// -r keeps the last message on each topic at the broker, so the server gets it whenever it
// subscribes.
void Publish(uint16_t port, const QString& topic, const QString& message)
{
    EXPECT_TRUE(Run("mosquitto_pub",
                    {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-r", "-t", topic, "-m", message}));
}

} // namespace

// Starts a broker and the lab program, publishes two statuses and a report that all carry markup,
// then drives three tabs. The stations page, the runs page and the report itself are each checked
// for text shown as text and for no script having run.
TEST(LabBrowserTest, ThePagesShowTheLabLiveAsTextAndOpenReportsThatRunNothing)
{
    TTestBroker broker;
    broker.Start();
    QTemporaryDir data;
    const uint16_t port = FreeLocalPort();
    QProcess lab;
    lab.start(KADMOR6_PROGRAM, {"--watch=mqtt://127.0.0.1:" + QString::number(broker.Port),
                                "--serve=" + QString::number(port), "--lab-db=" + data.filePath("lab.sqlite")});
    ASSERT_TRUE(lab.waitForStarted());
    // The HTTP port accepting connections is the sign that the server is ready to load pages from.
    ASSERT_TRUE(WaitUntil([&] { return LocalPortAccepts(port); }, 10000));
    const QString base = "http://127.0.0.1:" + QString::number(port);

    // A script that marks the page if it ever runs, in a fault, a customer and a report.
    const QString fault = "<img src=x onerror=\"document.body.dataset.ran='fault'\">";
    // A script element added through innerHTML would not run, so the table is also checked for no
    // script element at all, not only for the ran mark.
    const QString customer = "<script>document.body.dataset.ran='customer'</script>";
    Publish(broker.Port, "kadmor6/bench-1/status", Status("running", "", "ACME"));
    Publish(broker.Port, "kadmor6/bench-2/status", Status("halted", fault, customer));
    // An XHTML report whose script would set data-ran to 'report' if the page served it where
    // scripts run.
    const QString report = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<head><title>Report of bench-2</title></head><body><h1>Report</h1>"
                           "<script>document.body.dataset.ran='report'</script></body></html>";
    // The two times are three minutes apart; the customer carries the same markup as the status.
    Publish(broker.Port, "kadmor6/bench-2/report",
            QJsonDocument(QJsonObject{{"started", "2026-12-14T10:36:21.412Z"},
                                      {"ended", "2026-12-14T10:39:21.530Z"},
                                      {"reason", "End"},
                                      {"customer", customer},
                                      {"supplies", QJsonArray{QJsonObject{{"relay", 1}, {"name", "PS1"}, {"verdict", "fail"}}}},
                                      {"document", report}})
                .toJson(QJsonDocument::Compact));

    // A profile in the test's temporary folder keeps the browser from sharing state with any other
    // profile.
    TChromium chromium(data.filePath("profile"));
    ASSERT_TRUE(chromium.Started());
    const QString page = chromium.Open(base + "/");
    ASSERT_FALSE(page.isEmpty());
    // The page's script has filled one row for each of the two stations published.
    ASSERT_TRUE(chromium.WaitFor(page, "document.querySelectorAll('#stations tbody tr').length === 2"));
    // Reads the text of one cell in a station's row. A missing row makes the expression throw,
    // which gives an empty string.
    const auto cell = [&](const QString& station, int column) {
        return chromium.Evaluate(page, "document.querySelector('tr[data-station=\"" + station + "\"]').cells["
                                           + QString::number(column) + "].textContent")
            .toString();
    };
    EXPECT_EQ(cell("bench-1", 2), "running");
    EXPECT_EQ(cell("bench-2", 2), "halted");
    // 3725 seconds left is 1 hour, 2 minutes (120 s) and 5 seconds, shown as 1:02:05.
    EXPECT_EQ(cell("bench-2", 4), "1:02:05");
    // textContent equal to the raw string means the markup was inserted as characters, not parsed
    // into elements.
    EXPECT_EQ(cell("bench-2", 7), fault) << "the markup shows as its characters";
    EXPECT_EQ(cell("bench-2", 5), customer);
    EXPECT_EQ(chromium.Evaluate(page, "document.querySelectorAll('#stations img, #stations tbody script').length").toInt(), 0);

    // A change of state arrives on the open page: the same document, no reload.
    chromium.Evaluate(page, "window.sameDocument = true");
    Publish(broker.Port, "kadmor6/bench-1/status", Status("ended", "", "ACME"));
    // The retained status for bench-1 is replaced, and the open page must show the new state on
    // its own.
    EXPECT_TRUE(chromium.WaitFor(page, "document.querySelector('tr[data-station=\"bench-1\"]').cells[2].textContent === 'ended'"));
    EXPECT_EQ(chromium.Evaluate(page, "window.sameDocument === true").toBool(), true);
    // data-ran still unset means none of the markup in the fault or the customer ran.
    EXPECT_EQ(chromium.Evaluate(page, "document.body.dataset.ran === undefined").toBool(), true);

    // The runs table links to the report, which opens without running its script.
    const QString runs = chromium.Open(base + "/runs");
    // Exactly one run is stored, bench-2's, so its row has the only report link.
    ASSERT_TRUE(chromium.WaitFor(runs, "document.querySelectorAll('#runs tbody a[href^=\"/reports/\"]').length === 1"));
    // The customer cell shows the markup as its characters.
    EXPECT_EQ(chromium.Evaluate(runs, "document.querySelector('#runs tbody tr').cells[4].textContent").toString(), customer);
    EXPECT_EQ(chromium.Evaluate(runs, "document.body.dataset.ran === undefined").toBool(), true);
    // The href property is the absolute URL, resolved against the page, which Open needs.
    const QString href = chromium.Evaluate(runs, "document.querySelector('#runs tbody a[href^=\"/reports/\"]').href").toString();
    const QString opened = chromium.Open(href);
    // The title from the report's own head shows that the document was served as written.
    ASSERT_TRUE(chromium.WaitFor(opened, "document.readyState === 'complete' && document.title === 'Report of bench-2'"));
    EXPECT_EQ(chromium.Evaluate(opened, "document.querySelector('h1').textContent").toString(), "Report");
    EXPECT_EQ(chromium.Evaluate(opened, "document.body.dataset.ran === undefined").toBool(), true) << "its script did not run";

    ::kill(static_cast<pid_t>(lab.processId()), SIGTERM);
    EXPECT_TRUE(lab.waitForFinished(10000));
}
