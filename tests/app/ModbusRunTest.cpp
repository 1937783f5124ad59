// The real program on a rig file, against the simulated rig served over Modbus TCP by a
// second copy of the program: a run is judged from registers, a fault halts it as on any
// board, and a killed program leaves the relays to the served rig's watchdog. Also, benches
// are told apart by their relay device and settings file.
#include "LocalPort.h"
#include "ProgramRunFixture.h"

#include <QDir>

#include <csignal>
#include <fstream>

namespace {

class ModbusRunTest : public ProgramRunTest {
protected:
    // The served rig (its trace in rig.trace) and a rig file for it at modbus.conf.
    void Serve(const std::string& rig)
    {
        WriteRig("trace rig.trace\nnoise-mv 0\n" + rig);
        Port = FreeLocalPort();
        Server.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        Server.setWorkingDirectory(Dir.path());
        Server.start(KADMOR6_PROGRAM, {"--simulate=" + Path("rig.conf"), "--serve-modbus=" + QString::number(Port)});
        ASSERT_TRUE(Server.waitForStarted());
        while (!LocalPortAccepts(Port))
            ASSERT_FALSE(Server.waitForFinished(20)) << "the served rig ended";
        std::ofstream(Path("modbus.conf").toStdString())
            << "device rig modbus-tcp 127.0.0.1:" << Port << "\n"
            << "poll-ms rig 20\n"
               "relays rig unit 1 coils 0\n"
               "adc rig unit 1 input-registers 0 16 signed scale 0.001\n"
               "relays-watchdog holding-register 100 ms 1500\n";
    }

    void TearDown() override
    {
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished();
        }
        if (Server.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(Server.processId()), SIGTERM);
            EXPECT_TRUE(Server.waitForFinished(5000));
            EXPECT_EQ(Server.exitCode(), 0);
        }
    }

    QProcess Server;
    uint16_t Port = 0;
};

TEST_F(ModbusRunTest, ASagSeenInTheRegistersHaltsTheRunWithItsLogRowAndReport)
{
    WriteSettings(OneRelay);
    Serve("PS1 volts 4 from close 2\n");
    StartProgram(Program, {"--rig=" + Path("modbus.conf")});
    EXPECT_EQ(Finish(), 1) << Err.toStdString();
    EXPECT_TRUE(Out.contains("Detected: | Relays @ 0 | A/D @ 1")) << Out.toStdString();
    EXPECT_TRUE(Out.contains("PS1, expected 5V, got 4V. Click Reset or Resume to clear this fault.")) << Out.toStdString();
    EXPECT_TRUE(Out.contains("Report: ")) << Out.toStdString();
    EXPECT_EQ(RelayWrites(), (QStringList{"0xFE", "0xFF", "0xFE", "0xFF"}));

    const QStringList logs = QDir(Dir.path()).entryList({"Log *.csv"});
    ASSERT_EQ(logs.size(), 1);
    QFile log(Path(logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\"\",\"\",5,5,")) << "the first cycle's row: 5 V set, 5 V read from the registers";
}

// Over Modbus too, a signal during a run ends it with the relays opened one per second,
// highest first, each confirmed by the device before the next.
TEST_F(ModbusRunTest, ASignalDuringARunOpensTheRelaysOnePerSecond)
{
    WriteSettings(TwoRelays);
    Serve("");
    StartProgram(Program, {"--rig=" + Path("modbus.conf")});
    ASSERT_TRUE(WaitForWrites(2));
    ::kill(static_cast<pid_t>(Program.processId()), SIGINT);
    EXPECT_EQ(Finish(), 130) << Err.toStdString();
    const std::vector<TWrite> writes = TimedRelayWrites();
    EXPECT_EQ(RelayWrites(), (QStringList{"0xFE", "0xFC", "0xFE", "0xFF"}));
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_GE(writes[3].Ms - writes[2].Ms, 900);
}

// An exception reply is shown with the device and its code, and the write is tried again.
TEST_F(ModbusRunTest, AnExceptionReplyIsNamedAndTheWriteRetried)
{
    WriteSettings(OneRelay);
    Serve("fail DIO_WriteAll 5 5 times\n"); // refused for about 100 ms of the device's retries
    StartProgram(Program, {"--rig=" + Path("modbus.conf")});
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    const QString named = QString("Error 104 writing to relays(will retry). Relays: modbus-tcp 127.0.0.1:%1 unit 1: "
                                  "exception 4 (server device failure).")
                              .arg(Port);
    EXPECT_TRUE(Out.contains(named)) << Out.toStdString();
    EXPECT_TRUE(Err.contains("exception 4 (server device failure)")) << Err.toStdString();
    const QStringList writes = RelayWrites(); // the refused ones are traced too
    ASSERT_EQ(writes.size(), 9);
    EXPECT_EQ(writes.mid(5), (QStringList{"0xFE", "0xFF", "0xFE", "0xFF"}));
}

TEST_F(ModbusRunTest, AKilledProgramLeavesTheRelaysToTheWatchdog)
{
    WriteSettings(TwoRelays);
    Serve("");
    StartProgram(Program, {"--rig=" + Path("modbus.conf")});
    ASSERT_TRUE(WaitForWrites(2)); // PS1 and PS2 closed
    Program.kill();
    Program.waitForFinished();
    while (RelayWrites().size() < 3)
        ASSERT_FALSE(Server.waitForFinished(50)) << "the served rig ended";
    const std::vector<TWrite> writes = TimedRelayWrites();
    EXPECT_EQ(RelayWrites(), (QStringList{"0xFE", "0xFC", "0xFF"}));
    // Opened by the watchdog, a silence of its time after the program's last request.
    EXPECT_GE(writes[2].Ms - writes[1].Ms, 1500);
}

TEST_F(ModbusRunTest, AnUnreachableDeviceIsNamedAtDetection)
{
    WriteSettings(OneRelay);
    const uint16_t port = FreeLocalPort();
    std::ofstream(Path("modbus.conf").toStdString()) << "device box modbus-tcp 127.0.0.1:" << port << "\n"
                                                     << "relays box unit 3 coils 0\n"
                                                        "adc box unit 3 input-registers 0 8 unsigned\n";
    StartProgram(Program, {"--rig=" + Path("modbus.conf")});
    EXPECT_EQ(Finish(), 3);
    const std::string named = "Relays: modbus-tcp 127.0.0.1:" + std::to_string(port) + " unit 3: connection refused";
    EXPECT_TRUE(Out.contains("NO Relays")) << Out.toStdString();
    EXPECT_TRUE(Out.contains(QString::fromStdString(named))) << Out.toStdString();
    EXPECT_TRUE(Err.contains(QString::fromStdString(named))) << Err.toStdString();
}

// Two benches with their own rig and settings run side by side; a copy on the same relay
// device, or on the same settings file, is refused.
TEST_F(ModbusRunTest, ACopyOnTheSameRelayDeviceOrSettingsFileIsRefused)
{
    WriteSettings(TwoRelays);
    Serve("");
    std::ofstream(Path("other.conf").toStdString()) << "device b modbus-tcp 127.0.0.1:" << Port << "\n"
                                                    << "relays b unit 2 coils 0\n"
                                                       "adc b unit 2 input-registers 0 8 signed\n";
    StartProgram(Program, {"--rig=" + Path("modbus.conf")});
    ASSERT_TRUE(WaitForWrites(1));

    struct TCopy {
        QString Rig, Settings;
        bool Refused;
    } copies[] = {{"modbus.conf", "other.reg", true}, {"other.conf", "k6.reg", true}, {"other.conf", "other.reg", false}};
    QFile::copy(Path("k6.reg"), Path("other.reg"));
    for (const TCopy& copy : copies) {
        QProcess second;
        StartProgram(second, {"--rig=" + Path(copy.Rig), "--settings=" + Path(copy.Settings), "--cycles=1"}, true);
        const bool ended = second.waitForFinished(copy.Refused ? 10000 : 1500);
        if (copy.Refused) {
            EXPECT_EQ(second.exitCode(), 3) << copy.Rig.toStdString() << " " << copy.Settings.toStdString();
            EXPECT_TRUE(second.readAllStandardError().contains("already running"));
        } else {
            EXPECT_FALSE(ended) << "a bench of its own runs: " << second.readAllStandardError().toStdString();
            second.kill();
            second.waitForFinished();
        }
    }
}

} // namespace
