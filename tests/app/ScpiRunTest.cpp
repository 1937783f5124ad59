// The real program on a rig file of an SCPI supply whose output 1 is relay 1 and whose meter
// channel 101 reads it, against the scripted instrument (tests/support/scpi-instrument.py):
// a run switches the output as the schedule says, a sag halts it, and the output ends off.
// The same over USBTMC, with a pseudo-terminal from socat standing for /dev/usbtmcN (no
// USBTMC device can be made here).
#include "LocalPort.h"
#include "ProgramRunFixture.h"

#include <fstream>

namespace {

class ScpiRunTest : public ProgramRunTest {
protected:
    void Serve(const char* volts)
    {
        Port = FreeLocalPort();
        Instrument.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        Instrument.start("/usr/bin/python3", {SCPI_INSTRUMENT, QString::number(Port), Path("scpi.trace"), volts});
        ASSERT_TRUE(Instrument.waitForStarted());
        while (!LocalPortAccepts(Port))
            ASSERT_FALSE(Instrument.waitForFinished(20)) << "the instrument ended";
        std::ofstream(Path("scpi.conf").toStdString()) << "device bench scpi-tcp 127.0.0.1:" << Port << "\n"
                                                       << "poll-ms bench 50\n"
                                                          "command-delay-ms bench 1\n"
                                                          "relays bench outputs 1\n"
                                                          "adc bench scan 101\n";
    }

    QStringList Switches() const
    {
        QFile trace(Path("scpi.trace"));
        if (!trace.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(trace.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The instrument behind a pseudo-terminal, and the rig file naming it as a USBTMC device.
    void ServeOverUsb(const char* volts)
    {
        Serve(volts);
        const QString device = Path("usbtmc0");
        Cable.start("socat", {"pty,raw,echo=0,link=" + device, QString("tcp:127.0.0.1:%1").arg(Port)});
        ASSERT_TRUE(Cable.waitForStarted()) << "socat is needed (scripts/common.sh installs it)";
        while (!QFile::exists(device))
            ASSERT_FALSE(Cable.waitForFinished(20)) << "socat ended";
        std::ofstream(Path("scpi.conf").toStdString()) << "device bench scpi-usbtmc " << device.toStdString() << "\n"
                                                       << "poll-ms bench 50\n"
                                                          "relays bench outputs 1\n"
                                                          "adc bench scan 101\n";
    }

    void TearDown() override
    {
        for (QProcess* helper : {&Cable, &Instrument}) {
            helper->kill();
            helper->waitForFinished();
        }
    }

    QProcess Instrument;
    QProcess Cable;
    uint16_t Port = 0;
};

TEST_F(ScpiRunTest, ARunSwitchesTheOutputAndEndsWithItOff)
{
    WriteSettings(OneRelay);
    Serve("5");
    StartProgram(Program, {"--rig=" + Path("scpi.conf")});
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    EXPECT_TRUE(Out.contains("Detected: | Relays @ 0 (KADMOR,SCRIPTED-SCPI,0,1.0) | A/D @ 1 (KADMOR,SCRIPTED-SCPI,0,1.0)"))
        << Out.toStdString();
    EXPECT_TRUE(Err.contains(QString("Relays: scpi-tcp 127.0.0.1:%1: connected to KADMOR,SCRIPTED-SCPI,0,1.0").arg(Port)))
        << Err.toStdString();
    EXPECT_EQ(Switches(), (QStringList{"OUTP 1 ON", "OUTP 1 OFF", "OUTP 1 ON", "OUTP 1 OFF"}));
}

TEST_F(ScpiRunTest, ASagReadByTheMeterHaltsTheRunAndTheOutputEndsOff)
{
    WriteSettings(OneRelay);
    Serve("4");
    StartProgram(Program, {"--rig=" + Path("scpi.conf")});
    EXPECT_EQ(Finish(), 1) << Err.toStdString();
    EXPECT_TRUE(Out.contains("PS1, expected 5V, got 4V.")) << Out.toStdString();
    EXPECT_EQ(Switches(), (QStringList{"OUTP 1 ON", "OUTP 1 OFF"}));
}

TEST_F(ScpiRunTest, ARunOverUsbtmcSwitchesTheOutputAndEndsWithItOff)
{
    WriteSettings(OneRelay);
    ServeOverUsb("5");
    StartProgram(Program, {"--rig=" + Path("scpi.conf")});
    EXPECT_EQ(Finish(), 0) << Err.toStdString();
    EXPECT_TRUE(Out.contains("Detected: | Relays @ 0 (KADMOR,SCRIPTED-SCPI,0,1.0) | A/D @ 1 (KADMOR,SCRIPTED-SCPI,0,1.0)"))
        << Out.toStdString();
    EXPECT_TRUE(Err.contains("Relays: scpi-usbtmc " + Path("usbtmc0") + ": connected to KADMOR")) << Err.toStdString();
    EXPECT_EQ(Switches(), (QStringList{"OUTP 1 ON", "OUTP 1 OFF", "OUTP 1 ON", "OUTP 1 OFF"}));
}

} // namespace
