/*
 * Gives tests a real broker and subscriber to publish against. TTestBroker's constructor picks
 * free ports, makes the password file and a CA-signed server certificate when asked, and writes
 * mosquitto.conf into its temporary folder. Start then launches the broker and waits until every
 * listener accepts. TTestSubscriber runs mosquitto_sub and turns each output line into a TMessage;
 * WaitListening confirms the subscription before a test publishes. WaitFor polls the collected
 * messages, which On, FirstHeardSeqs and HasEvent then inspect through their topics and JSON
 * payloads.
 */
#pragma once

// A real Mosquitto broker for tests, on 127.0.0.1 at a free port with a configuration the
// test writes, and mosquitto_sub as an independent subscriber. Every wait is bounded. They
// run beside publisher threads in the test's own process, so they are spawned processes.
#include "LocalPort.h"
#include "SpawnedProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace broker_tools {

// The condition is checked before each 20 ms sleep, so one that already holds returns at once; the
// timeout is tested only after a failed check, so a wait can pass timeoutMs by one poll.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Succeeds only if the program starts, ends within 30 seconds and exits with 0; a hanging tool
// counts as a failure.
inline bool Run(const QString& program, const QStringList& args, const QString& dir = {})
{
    TSpawnedProcess p;
    return p.Start(program, args, dir) && p.WaitForFinished(30000) && p.ExitCode() == 0;
}

struct TBrokerOptions {
    bool Passwords = false;   // a password file with "bench:bench-pw" and "watch:watch-pw"
    bool Tls = false;         // also a TLS listener with the test's own CA
    bool Persistence = false; // sessions survive a restart (saved every second)
};

class TTestBroker {
public:
    explicit TTestBroker(TBrokerOptions options = {}) : Options(options)
    {
        Port = FreeLocalPort();
        if (Options.Tls) {
            TlsPort = FreeLocalPort();
            MakeCertificates();
        }
        if (Options.Passwords) {
            // -c creates the file with the first user, so this call must come before the one that
            // adds the second.
            EXPECT_TRUE(Run("mosquitto_passwd", {"-c", "-b", Path("passwd"), "bench", "bench-pw"}));
            EXPECT_TRUE(Run("mosquitto_passwd", {"-b", Path("passwd"), "watch", "watch-pw"}));
        }
        std::ofstream conf(Path("mosquitto.conf").toStdString());
        // per_listener_settings false makes the anonymous and password settings written below
        // apply to the TLS listener too.
        conf << "user " << ::getpwuid(::getuid())->pw_name << "\n"
             << "per_listener_settings false\n"
             << "log_dest file " << Path("broker.log").toStdString() << "\nlog_type all\n"
             << "listener " << Port << " 127.0.0.1\n";
        if (Options.Tls)
            conf << "listener " << TlsPort << " 127.0.0.1\n"
                 << "cafile " << Path("ca.crt").toStdString() << "\n"
                 << "certfile " << Path("server.crt").toStdString() << "\n"
                 << "keyfile " << Path("server.key").toStdString() << "\n";
        if (Options.Passwords)
            conf << "allow_anonymous false\npassword_file " << Path("passwd").toStdString() << "\n";
        else
            conf << "allow_anonymous true\n";
        if (Options.Persistence)
            conf << "persistence true\nautosave_interval 1\npersistence_location " << Dir.path().toStdString() << "/\n";
    }

    void Start()
    {
        ASSERT_TRUE(Process.Start("mosquitto", {"-c", Path("mosquitto.conf")}));
        // Waits up to 10 seconds for the plain port and, with TLS, the TLS port to accept, and
        // prints the broker log if they never do.
        ASSERT_TRUE(WaitUntil([this] { return LocalPortAccepts(Port) && (!Options.Tls || LocalPortAccepts(TlsPort)); }, 10000))
            << Log();
    }

    void Signal(int signal) { Process.Signal(signal); }

    // SIGTERM saves the sessions; SIGKILL does not.
    void End(int signal)
    {
        Signal(signal);
        Process.WaitForFinished(10000);
    }

    QString Path(const QString& name) const { return Dir.filePath(name); }

    std::string Log() const
    {
        QFile log(Path("broker.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

    TBrokerOptions Options;
    QTemporaryDir Dir;
    TSpawnedProcess Process; // killed first, before its folder goes
    uint16_t Port = 0;
    uint16_t TlsPort = 0;

private:
    void MakeCertificates()
    {
        // The openssl calls run in the temporary folder, so their relative file names land beside
        // mosquitto.conf, where Path finds them.
        const QString d = Dir.path();
        std::ofstream(Path("server.ext").toStdString()) << "subjectAltName=IP:127.0.0.1\n";
        // P-256 keys; -nodes leaves them unencrypted, so the broker can load server.key without a
        // passphrase.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        EXPECT_TRUE(Run("openssl", QStringList{"req", "-x509"} + ec
                                       + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                                                     "/CN=Kadmor 6 test CA"},
                        d));
        EXPECT_TRUE(Run("openssl", QStringList{"req"} + ec
                                       + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                        d));
        EXPECT_TRUE(Run("openssl", {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                                    "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"},
                        d));
    }
};

struct TMessage {
    std::string Topic;
    std::string Payload;

    // A payload that is not a JSON object gives an empty object, so its fields read as missing.
    QJsonObject Json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(Payload)).object(); }
};

// mosquitto_sub on kadmor6/# (and a probe topic to know when it listens), one message a line.
class TTestSubscriber {
public:
    TTestSubscriber(uint16_t port, QStringList extra = {})
    {
        FPort = port;
        FExtra = extra;
        // -v prints the topic before each payload, which Read splits on; with -q 1 a message may
        // arrive more than once.
        EXPECT_TRUE(Process.Start("mosquitto_sub",
                                  QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-v", "-q", "1", "-t",
                                              "kadmor6/#", "-t", "test/probe"}
                                      + extra,
                                  {}, true));
    }

    // Publishes to the probe topic until this subscriber hears it.
    bool WaitListening(QStringList pubExtra = {})
    {
        return WaitUntil(
            [&] {
                // Each poll publishes a fresh probe, so a probe sent before the subscription was
                // live cannot leave the wait hanging.
                Run("mosquitto_pub", QStringList{"-h", "127.0.0.1", "-p", QString::number(FPort), "-q", "1", "-t",
                                                 "test/probe", "-m", "x"}
                                         + pubExtra);
                Read();
                for (const TMessage& m : Messages)
                    if (m.Topic == "test/probe")
                        return true;
                return false;
            },
            10000);
    }

    // Takes the lines that came, waiting at most waitMs for the first.
    void Read(int waitMs = 0)
    {
        std::string line;
        // Only the first read waits; after a line arrives the wait drops to 0, draining what is
        // buffered without blocking again.
        while (Process.ReadLine(line, waitMs)) {
            const size_t space = line.find(' ');
            // The topic ends at the first space; a line without one becomes a message with an
            // empty payload.
            Messages.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
            waitMs = 0;
        }
    }

    bool WaitFor(const std::function<bool(const std::vector<TMessage>&)>& condition, int timeoutMs)
    {
        return WaitUntil(
            [&] {
                Read(50);
                return condition(Messages);
            },
            timeoutMs);
    }

    std::vector<TMessage> On(const std::string& topic) const
    {
        std::vector<TMessage> found;
        for (const TMessage& m : Messages)
            if (m.Topic == topic)
                found.push_back(m);
        return found;
    }

    TSpawnedProcess Process;
    std::vector<TMessage> Messages;

private:
    uint16_t FPort = 0;
    QStringList FExtra;
};

// The events' seq numbers in the order first heard: 1, 2, 3 ... when none was lost.
inline std::vector<int> FirstHeardSeqs(const std::vector<TMessage>& messages, const std::string& topic)
{
    std::vector<int> seqs;
    for (const TMessage& m : messages)
        if (m.Topic == topic) {
            const int seq = m.Json()["seq"].toInt();
            // Repeats of a seq are skipped and first positions are kept: 1, 2, 2, 4, 3 gives 1, 2,
            // 4, 3, which shows a loss and a reordering; a payload without seq reads as 0.
            if (std::find(seqs.begin(), seqs.end(), seq) == seqs.end())
                seqs.push_back(seq);
        }
    return seqs;
}

inline bool HasEvent(const std::vector<TMessage>& messages, const std::string& topic, const QString& name)
{
    for (const TMessage& m : messages)
        if (m.Topic == topic && m.Json()["event"].toString() == name)
            return true;
    return false;
}

} // namespace broker_tools
