// The SCPI link against a scripted instrument on 127.0.0.1 (tests/support/scpi-instrument.py):
// a supply's outputs as relays read back by its state query, a meter's scan mapped onto the
// A/D channels, and each way an instrument fails: silence, a dropped connection, garbage, an
// error in its queue. Wherever the instrument answers again, the outputs end off.
#include "ChildProcess.h"
#include "LocalPort.h"
#include "board/RigFile.h"
#include "board/RigLibrary.h"
#include "board/ScpiText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

class ScpiLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Port = FreeLocalPort();
        Trace = std::filesystem::temp_directory_path() / ("scpi-trace-" + std::to_string(Port));
        std::filesystem::remove(Trace);
        Instrument = std::make_unique<TChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", SCPI_INSTRUMENT, std::to_string(Port), Trace.string()});
        while (!LocalPortAccepts(Port)) {
            ASSERT_FALSE(Instrument->Ended());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void TearDown() override { std::filesystem::remove(Trace); }

    // One line to the instrument on a connection of the test's own; the reply if asked for.
    std::string Tell(const std::string& line)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(Port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string sent = line + "\n";
        EXPECT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        std::string reply;
        if (line.find('?') != std::string::npos || line.rfind("TEST:", 0) == 0) {
            char c = 0;
            while (read(fd, &c, 1) == 1 && c != '\n')
                reply += c;
        }
        close(fd);
        return reply;
    }

    std::string Outputs()
    {
        std::string states;
        for (int n = 1; n <= 3; ++n)
            states += Tell("OUTP? (@" + std::to_string(n) + ")");
        return states;
    }

    std::string Rig(const std::string& extra = "") const
    {
        return "device psu scpi-tcp 127.0.0.1:" + std::to_string(Port)
               + "\ntimeout-ms psu 300\npoll-ms psu 20\nrelays psu outputs 1,2,3\n" + extra;
    }

    template <typename TCall>
    static uint32_t Settled(TRigLibrary& rig, TCall call)
    {
        uint32_t code = RigStatus::Pending;
        for (int i = 0; i < 2000 && rig.IsPending(code); ++i) {
            code = call();
            if (rig.IsPending(code))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return code;
    }

    // As detection does, before anything else.
    static uint32_t Contact(TRigLibrary& rig)
    {
        uint32_t id = 0;
        return rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr);
    }

    static uint32_t Write(TRigLibrary& rig, uint16_t mask)
    {
        return Settled(rig, [&] { return rig.DIO_WriteAll(TRigLibrary::RelayIndex, &mask); });
    }

    static uint32_t Scan(TRigLibrary& rig, double* volts)
    {
        return Settled(rig, [&] { return rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts); });
    }

    // Asks until the call gives 0 (the link reconnecting after its pauses), at most ~10 s.
    template <typename TCall>
    static uint32_t Eventually(TCall call)
    {
        uint32_t code = 1;
        for (int i = 0; i < 200 && code != 0; ++i) {
            code = call();
            if (code != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return code;
    }

    // Each fault in the words of its status; once the instrument answers again (after
    // replug, for one that dropped the connection) the link recovers by itself and the
    // outputs end off.
    void ExpectEachFaultNamedAndRecovered(const std::string& rigText, const char* dropWords, const std::function<void()>& replug)
    {
        struct TCase {
            const char* Mode;
            uint32_t Code;
            std::string Words;
        } cases[] = {
            {"stall", ScpiStatus::Timeout, "' within 300 ms"},
            {"garbage", ScpiStatus::BadReply, "a garbled reply to '"},
            {"refuse", ScpiStatus::InstrumentError, "the instrument reports -221,\"Settings conflict\""},
            {"drop", ScpiStatus::ConnectionLost, dropWords},
        };
        TRigLibrary rig(ParseRigFile(rigText, "s.rig"), nullptr);
        ASSERT_EQ(Contact(rig), 0u) << rig.LoadError();
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Mode);
            ASSERT_EQ(Write(rig, 0xFE), 0u) << rig.LoadError();
            Tell(std::string("TEST:MODE ") + c.Mode);
            const uint32_t code = Write(rig, 0xFC);
            EXPECT_EQ(code, c.Code);
            const std::string words = rig.StatusText(TRigLibrary::RelayIndex, code);
            EXPECT_NE(words.find(c.Words), std::string::npos) << words;
            EXPECT_NE(words.find("the outputs may still be on"), std::string::npos) << words;
            Tell("TEST:MODE normal");
            if (c.Code == ScpiStatus::ConnectionLost)
                replug();
            EXPECT_EQ(Eventually([&] { return Write(rig, 0xFF); }), 0u) << rig.StatusText(TRigLibrary::RelayIndex, code);
            EXPECT_EQ(Outputs(), "000");
        }
    }

    std::unique_ptr<TChildProcess> Instrument;
    std::filesystem::path Trace;
    uint16_t Port = 0;
};

TEST_F(ScpiLinkTest, OutputsSwitchAsRelaysAndTheMeterScanIsMapped)
{
    std::mutex lock;
    std::string reports;
    TRigLibrary rig(ParseRigFile(Rig("command-delay-ms psu 2\nadc psu scan 101:103 scale 2\n"
                                     "channel 1 input 103\nchannel 5 input 101 offset 1\n"),
                                 "s.rig"),
                    [&](const std::string& line) {
                        const std::lock_guard guard(lock);
                        reports += line;
                    });
    uint32_t id = 0, state = 0;
    ASSERT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u) << rig.LoadError();
    {
        const std::lock_guard guard(lock);
        EXPECT_NE(reports.find("scpi-tcp 127.0.0.1:" + std::to_string(Port) + ": connected to KADMOR,SCRIPTED-SCPI,0,1.0"),
                  std::string::npos)
            << reports;
    }
    ASSERT_EQ(rig.DIO_ReadAll(TRigLibrary::RelayIndex, &state), 0u);
    EXPECT_EQ(state, 0xFFu);

    EXPECT_EQ(Write(rig, 0xFA), 0u); // relays 1 and 3 closed
    EXPECT_EQ(Outputs(), "101");
    ASSERT_EQ(rig.DIO_ReadAll(TRigLibrary::RelayIndex, &state), 0u);
    EXPECT_EQ(state, 0xFAu);
    double volts[16] = {};
    for (int i = 0; i < 3; ++i) // a scan taken before the switch may still be the latest
        ASSERT_EQ(Scan(rig, volts), 0u);
    EXPECT_DOUBLE_EQ(volts[0], 10.0); // channel 103 = output 3, scaled
    EXPECT_DOUBLE_EQ(volts[4], 11.0); // channel 101, scaled and offset
    EXPECT_DOUBLE_EQ(volts[1], 0.0);  // unmapped

    // A relay past the outputs cannot close: said, and nothing switched.
    EXPECT_EQ(Write(rig, 0x7F), ScpiStatus::WrongState);
    EXPECT_NE(rig.StatusText(TRigLibrary::RelayIndex, ScpiStatus::WrongState).find("relay 8 has no output"),
              std::string::npos);
    EXPECT_EQ(Write(rig, 0xFF), 0u);
    EXPECT_EQ(Outputs(), "000");
}

TEST_F(ScpiLinkTest, ASupplyMeasuresItsOwnOutputs)
{
    TRigLibrary rig(ParseRigFile(Rig("adc psu outputs 1,2\n"), "s.rig"), nullptr);
    ASSERT_EQ(Contact(rig), 0u) << rig.LoadError();
    EXPECT_EQ(Write(rig, 0xFD), 0u);
    double volts[16] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Scan(rig, volts), 0u);
    EXPECT_DOUBLE_EQ(volts[0], 0.0);
    EXPECT_DOUBLE_EQ(volts[1], 5.0);
    EXPECT_EQ(Write(rig, 0xFF), 0u);
}

TEST_F(ScpiLinkTest, EachFaultIsNamedAndTheLinkRecovers)
{
    ExpectEachFaultNamedAndRecovered(Rig("adc psu outputs 1\n"), "the instrument closed the connection", [] {});
}

TEST_F(ScpiLinkTest, AMeterThatRefusesTheSetupIsNotScanned)
{
    TRigLibrary rig(ParseRigFile(Rig("scpi psu setup SENS:FUNC VOLT\nadc psu scan 101\n"), "s.rig"), nullptr);
    uint32_t id = 0;
    const uint32_t code = rig.QueryDeviceInfo(TRigLibrary::AdcIndex, &id, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(code, ScpiStatus::Unreachable);
    EXPECT_NE(rig.LoadError().find("scan setup refused: the instrument reports -113,\"Undefined header\""), std::string::npos)
        << rig.LoadError();
}

// No USBTMC device can be made here: a pseudo-terminal stands for /dev/usbtmcN, with socat
// carrying its bytes to the scripted instrument. The driver's ioctls are refused on a
// terminal, so the link times its reads with the terminal's read timer there; the SCPI
// exchange, the timeouts, the error queue and the recovery are the ones a USBTMC device gets.
class ScpiUsbtmcTest : public ScpiLinkTest {
protected:
    void SetUp() override
    {
        ScpiLinkTest::SetUp();
        Device = Trace.string() + ".usbtmc";
        Plug();
    }

    // socat makes the terminal and carries it to the instrument; when the instrument drops
    // the connection socat ends at once (-t), as a device goes when it is unplugged.
    void Plug()
    {
        Cable = std::make_unique<TChildProcess>(std::vector<std::string>{
            "socat", "-t", "0", "pty,raw,echo=0,link=" + Device, "tcp:127.0.0.1:" + std::to_string(Port)});
        for (int i = 0; i < 500 && !std::filesystem::exists(Device); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(Device)) << "socat is needed (scripts/common.sh installs it)";
    }

    std::string UsbRig(const std::string& extra) const
    {
        return "device psu scpi-usbtmc " + Device + "\ntimeout-ms psu 300\npoll-ms psu 20\nrelays psu outputs 1,2,3\n" + extra;
    }

    std::string Device;
    std::unique_ptr<TChildProcess> Cable;
};

TEST_F(ScpiUsbtmcTest, OutputsSwitchAndTheMeterScansOverTheDeviceFile)
{
    std::mutex lock;
    std::string reports;
    TRigLibrary rig(ParseRigFile(UsbRig("command-delay-ms psu 2\nadc psu scan 101:103\nchannel 1 input 102\n"), "u.rig"),
                    [&](const std::string& line) {
                        const std::lock_guard guard(lock);
                        reports += line;
                    });
    ASSERT_EQ(Contact(rig), 0u) << rig.LoadError();
    EXPECT_EQ(rig.Identity(TRigLibrary::RelayIndex), "KADMOR,SCRIPTED-SCPI,0,1.0");
    {
        const std::lock_guard guard(lock);
        EXPECT_NE(reports.find("Relays: scpi-usbtmc " + Device + ": connected to KADMOR"), std::string::npos) << reports;
    }
    EXPECT_EQ(Write(rig, 0xFD), 0u);
    EXPECT_EQ(Outputs(), "010");
    double volts[16] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Scan(rig, volts), 0u);
    EXPECT_DOUBLE_EQ(volts[0], 5.0);
    EXPECT_EQ(Write(rig, 0xFF), 0u);
    EXPECT_EQ(Outputs(), "000");
}

// A dropped connection is an unplugged device: it is gone until it is plugged in again.
TEST_F(ScpiUsbtmcTest, EachFaultIsNamedAndTheLinkRecovers)
{
    ExpectEachFaultNamedAndRecovered(UsbRig("adc psu outputs 1\n"), "the instrument is gone (", [this] {
        for (int i = 0; i < 500 && !Cable->Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Cable->Ended());
        Plug();
    });
}

TEST(ScpiUsbtmc, ADeviceThatIsNoneIsNamed)
{
    TRigLibrary rig(ParseRigFile("device m scpi-usbtmc /dev/null\ntimeout-ms m 200\nrelays m outputs 1\nadc m scan 101\n", "u.rig"), nullptr);
    uint32_t id = 0;
    EXPECT_EQ(rig.QueryDeviceInfo(TRigLibrary::AdcIndex, &id, nullptr, nullptr, nullptr, nullptr), ScpiStatus::Unreachable);
    EXPECT_NE(rig.LoadError().find("A/D: scpi-usbtmc /dev/null: not a USBTMC device"), std::string::npos) << rig.LoadError();
}

TEST(ScpiTextTest, RepliesAreReadStrictly)
{
    EXPECT_EQ(ParseReadings("+1.250000E+00,-5.0E-03, 7"), (std::vector<double>{1.25, -0.005, 7.0}));
    for (const char* bad : {"", "1,,2", "1.0V", "nan", "9e999", "1;2"})
        EXPECT_FALSE(ParseReadings(bad)) << bad;
    EXPECT_EQ(ParseOnOff(" on\r\n"), true);
    EXPECT_EQ(ParseOnOff("0"), false);
    EXPECT_FALSE(ParseOnOff("2"));
    EXPECT_EQ(ParseErrorReply("-113,\"Undefined header\"")->Number, -113);
    EXPECT_EQ(ParseErrorReply("+0,\"No error\"")->Number, 0);
    EXPECT_FALSE(ParseErrorReply("No error"));
    EXPECT_FALSE(CleanReply("1\x01"));
    EXPECT_FALSE(CleanReply("\xc3\xa9"));
    EXPECT_EQ(ExpandChannelList("101:103,201"), (std::vector<int32_t>{101, 102, 103, 201}));
    for (const char* bad : {"", "3:1", "1,", "a", "10000", "1:99"})
        EXPECT_FALSE(ExpandChannelList(bad)) << bad;
    EXPECT_EQ(FillCommand("OUTP ON,(@{output});:OUTP? (@{output})", "output", "12"), "OUTP ON,(@12);:OUTP? (@12)");
}

} // namespace
