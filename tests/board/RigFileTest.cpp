// Reading a rig file: each statement lands in the description, the shipped examples stay
// valid, and each mistake names the file, the line and what was expected.
#include "board/RigFile.h"

#include <gtest/gtest.h>

namespace {

// Only named in messages: every error's text must start with this path and a colon.
const std::filesystem::path File = "/lab/bench.rig";

TEST(RigFile, ReadsTwoDevicesWithEveryOption)
{
    // Packs many forms into one text: a comment line, a trailing comment, a CRLF ending, a tab
    // between words, a bracketed IPv6 host with its port, and hex numbers for the first coil and
    // the watchdog register.
    const TRigDescription rig = ParseRigFile("# bench 3\n"
                                             "device bus modbus-rtu /dev/ttyUSB0 19200 8E1   # RS-485\r\n"
                                             "device net\tmodbus-tcp [fe80::1]:1502\n"
                                             "timeout-ms bus 200\n"
                                             "poll-ms bus 150\n"
                                             "relays bus unit 7 coils 0x10 write-single-coils no-read-back\n"
                                             "relays-watchdog holding-register 0x20 ms 3000 step-ms 100\n"
                                             "adc net unit 0 holding-registers 100 4 signed scale 0.01 offset -0.5\n"
                                             "channel 2 register 103 offset 1\n"
                                             "channel 16 register 100\n",
                                             File);
    // Devices keep the order they are declared in; the 8E1 frame splits into parity E, 8 data bits
    // and 1 stop bit.
    ASSERT_EQ(rig.Devices.size(), 2u);
    const TSerialLine& line = std::get<TSerialLine>(rig.Devices[0].Where);
    EXPECT_EQ(line.Path, "/dev/ttyUSB0");
    EXPECT_EQ(line.Baud, 19200);
    EXPECT_EQ(line.Parity, 'E');
    EXPECT_EQ(line.DataBits, 8);
    EXPECT_EQ(line.StopBits, 1);
    EXPECT_EQ(rig.Devices[0].TimeoutMs, 200);
    EXPECT_EQ(rig.Devices[0].PollMs, 150);
    EXPECT_EQ(std::get<TModbusTcpAddress>(rig.Devices[1].Where).Host, "fe80::1");
    EXPECT_EQ(std::get<TModbusTcpAddress>(rig.Devices[1].Where).Port, 1502);
    // The device text puts the brackets back around an IPv6 host and adds the unit it is given.
    EXPECT_EQ(DeviceText(rig.Devices[1], 0), "modbus-tcp [fe80::1]:1502 unit 0");

    EXPECT_EQ(rig.Relays.Device, "bus");
    EXPECT_EQ(rig.Relays.Unit, 7);
    EXPECT_EQ(rig.Relays.First, 0x10);
    EXPECT_EQ(rig.Relays.Style, TRelayWriteStyle::SingleCoils);
    EXPECT_FALSE(rig.Relays.ReadBack);
    ASSERT_TRUE(rig.Relays.Watchdog);
    EXPECT_EQ(rig.Relays.Watchdog->Register, 0x20);
    // 3000 ms in 100 ms steps is 30 steps.
    EXPECT_EQ(rig.Relays.Watchdog->Ms / rig.Relays.Watchdog->StepMs, 30);

    EXPECT_EQ(rig.Adc.Kind, TRegisterKind::Holding);
    EXPECT_TRUE(rig.Adc.Signed);
    // Mapped channels only; each takes the adc's scale and offset unless it gives its own.
    for (size_t i = 0; i < rig.Adc.Channels.size(); ++i)
        EXPECT_EQ(rig.Adc.Channels[i].has_value(), i == 1 || i == 15) << i;
    EXPECT_EQ(rig.Adc.Channels[1]->Register, 103);
    // Channel 2 gives only an offset, so it keeps the adc's scale 0.01; channel 16 gives neither
    // and keeps the adc's offset −0.5.
    EXPECT_DOUBLE_EQ(rig.Adc.Channels[1]->Scale, 0.01);
    EXPECT_DOUBLE_EQ(rig.Adc.Channels[1]->Offset, 1.0);
    EXPECT_DOUBLE_EQ(rig.Adc.Channels[15]->Offset, -0.5);
}

TEST(RigFile, DefaultsAndUnmappedChannels)
{
    // A TCP device without a port, timeout or read-back option takes port 502, a 500 ms timeout
    // and read-back on; the holding-register form sets the HoldingRegister style, and with no
    // watchdog line there is none.
    const TRigDescription rig = ParseRigFile("device m modbus-tcp plc.lab\n"
                                             "relays m unit 1 holding-register 5\n"
                                             "adc m unit 2 input-registers 0 3 unsigned\n",
                                             File);
    EXPECT_EQ(std::get<TModbusTcpAddress>(rig.Devices[0].Where).Port, 502);
    EXPECT_EQ(rig.Devices[0].TimeoutMs, 500);
    EXPECT_EQ(rig.Relays.Style, TRelayWriteStyle::HoldingRegister);
    EXPECT_TRUE(rig.Relays.ReadBack);
    EXPECT_FALSE(rig.Relays.Watchdog);
    // Register First + i feeds channel i + 1 as far as the registers go.
    for (size_t i = 0; i < rig.Adc.Channels.size(); ++i) {
        ASSERT_EQ(rig.Adc.Channels[i].has_value(), i < 3) << i;
        if (i < 3) {
            EXPECT_EQ(rig.Adc.Channels[i]->Register, i);
        }
    }
}

TEST(RigFile, ShippedExamplesAreValid)
{
    // Each shipped example is read from the examples folder of the source tree and must load
    // without an exception.
    for (const char* name : {"modbus-local.conf", "modbus-rtu.conf", "modbus-tcp.conf", "scpi-lan.conf", "scpi-usb.conf",
                             "hid-relay.conf"})
        EXPECT_NO_THROW(LoadRigFile(std::filesystem::path(KADMOR6_SOURCE_DIR) / "examples" / name)) << name;
}

// A meter and a supply: the port's default, the command sequence written by the file (blanks
// kept, comment cut), the defaults where it writes none, channels mapped by instrument channel.
TEST(RigFile, ScpiInstruments)
{
    // The command texts keep placeholders such as {channels} and {output} exactly as written.
    const TRigDescription rig = ParseRigFile("device meter scpi-tcp 10.0.0.7\n"
                                             "device psu scpi-tcp [fe80::2]:5555\n"
                                             "command-delay-ms meter 20\n"
                                             "scpi meter setup CONF:VOLT:DC 10,(@{channels})  # range 10 V\n"
                                             "scpi meter setup TRIG:SOUR IMM\n"
                                             "scpi psu on :OUTP CH{output},ON\n"
                                             "relays psu outputs 3,1\n"
                                             "adc meter scan 101:104 scale 2\n"
                                             "channel 2 input 103\n",
                                             File);
    ASSERT_EQ(rig.Devices.size(), 2u);
    const TRigDevice& meter = rig.Devices[0];
    // No port was given, so the SCPI TCP default of 5025 applies.
    EXPECT_EQ(std::get<TScpiTcpAddress>(meter.Where).Port, 5025);
    EXPECT_EQ(meter.CommandDelayMs, 20);
    EXPECT_EQ(meter.Commands.Setup, (std::vector<std::string>{"CONF:VOLT:DC 10,(@{channels})", "TRIG:SOUR IMM"}));
    EXPECT_EQ(meter.Commands.Read, "READ?");
    EXPECT_EQ(rig.Devices[1].Commands.On, ":OUTP CH{output},ON");
    // Read and Off were not given, so they take their defaults, READ? and OUTP OFF,(@{output}).
    EXPECT_EQ(rig.Devices[1].Commands.Off, "OUTP OFF,(@{output})");
    // An SCPI device has no unit, so its text is only the kind and the address.
    EXPECT_EQ(DeviceText(rig.Devices[1], 0), "scpi-tcp [fe80::2]:5555");
    ASSERT_TRUE(rig.ScpiRelays && rig.ScpiAdc);
    EXPECT_EQ(rig.ScpiRelays->Outputs, (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(rig.ScpiAdc->ChannelList, "101:104");
    // Once a channel line is given only listed channels are mapped; channel 2 takes the adc's
    // scale 2.
    EXPECT_FALSE(rig.ScpiAdc->Channels[0]);
    ASSERT_TRUE(rig.ScpiAdc->Channels[1]);
    EXPECT_EQ(rig.ScpiAdc->Channels[1]->Input, 2); // 103 is the third of the scan
    EXPECT_EQ(rig.ScpiAdc->Channels[1]->Scale, 2.0);
}

// A HID relay board for the relays, by id or as the only one, beside a device for the A/D.
TEST(RigFile, HidRelayBoard)
{
    // Each case is what follows usb-hid-relay, the id the rig must keep, and the device text
    // expected; an empty text marks a file that must be refused.
    for (const auto& [board, id, text] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"QW3-#", "QW3-", ""}, // '#' starts a comment: 'QW3-' is too short
             {"QW3_7", "QW3_7", "usb-hid-relay QW3_7"},
             {"only", "", "usb-hid-relay (the only board)"}}) {
        const std::string file = "device board usb-hid-relay " + board + "\npoll-ms board 20\nrelays board count 4\n"
                                 "device ai modbus-tcp 10.0.0.5\nadc ai unit 1 input-registers 0 4 signed\n";
        if (text.empty()) {
            EXPECT_THROW(ParseRigFile(file, File), TRigFileError) << board;
            continue;
        }
        const TRigDescription rig = ParseRigFile(file, File);
        EXPECT_EQ(std::get<THidRelayBoardId>(rig.Devices[0].Where).Id, id);
        EXPECT_EQ(DeviceText(rig.Devices[0], 0), text);
        // poll-ms applies to the HID board just as to a Modbus device.
        EXPECT_EQ(rig.Devices[0].PollMs, 20);
        ASSERT_TRUE(rig.HidRelays);
        EXPECT_EQ(rig.HidRelays->Device, "board");
        EXPECT_EQ(rig.HidRelays->Count, 4);
        // The board's relays go to HidRelays and leave the Modbus relays unset, while the A/D
        // stays on the Modbus device ai.
        EXPECT_TRUE(rig.Relays.Device.empty());
        EXPECT_EQ(rig.Adc.Device, "ai");
    }
}

// One refused rig text: the line the error must name, 0 for a mistake only seen at the end such as
// a missing statement, and a part of the reason.
struct TMistake {
    std::string Text;
    int32_t Line;
    const char* Says;
};

// Valid relays and adc lines for device m, used to complete texts up to the line at fault.
const char* const Relays = "relays m unit 1 coils 0\n";
const char* const Adc = "adc m unit 1 input-registers 0 8 unsigned\n";

class RigFileMistake : public ::testing::TestWithParam<TMistake> {};

// Parsing must throw TRigFileError; rfind at position 0 checks that what() starts with the path.
TEST_P(RigFileMistake, IsRefusedWithItsLineAndReason)
{
    const TMistake& m = GetParam();
    try {
        ParseRigFile(m.Text, File);
        FAIL() << "accepted: " << m.Text;
    } catch (const TRigFileError& e) {
        EXPECT_EQ(e.Line(), m.Line) << e.what();
        EXPECT_NE(e.Reason().find(m.Says), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind(File.string() + ":", 0), 0u) << e.what();
    }
}

const std::string Tcp = "device m modbus-tcp 10.0.0.5\n";
const std::string Scpi = "device s scpi-tcp 10.0.0.7\n";
const std::string Hid = "device h usb-hid-relay AB12C\n";

// Some bounds traced: 8 relays from coil 65529 would pass 65535, so the first coil may be at most
// 65528; an adc of 8 registers from 0 lets a channel take registers 0 to 7 only; channels run from
// 1 to 16; a watchdog of 250 ms is not a whole number of 100 ms steps; a HID board takes a count
// from 1 to 8 and no A/D.
const TMistake Mistakes[] = {
    {"relay m unit 1 coils 0\n", 1, "unknown statement 'relay'"},
    {"device m modbus-tcp 10.0.0.5:70000\n", 1, "port: '70000' is not a whole number from 1 to 65535"},
    {"device m modbus-tcp fe80::1\n", 1, "IPv6 address in brackets"},
    {"device m modbus-rtu ttyUSB0 9600 8N1\n", 1, "absolute device path"},
    {"device m modbus-rtu /dev/ttyUSB0 9601 8N1\n", 1, "baud rate '9601'"},
    {"device m modbus-rtu /dev/ttyUSB0 9600 N81\n", 1, "frame 'N81'"},
    {"device m modbus-tcp a\ndevice m modbus-tcp b\n", 2, "device 'm' already declared on line 1"},
    {"device m modbus-tcp a:502\ndevice n modbus-tcp a\n", 2, "same place as 'm' on line 1"},
    {"device m modbus-rtu /dev/ttyS0 9600 8N1\nrelays m unit 0 coils 0\n", 2, "'unit' on a serial line: '0'"},
    {(Tcp + "timeout-ms m 5\n"), 2, "'timeout-ms': '5' is not a whole number from 10 to 60000"},
    {(Tcp + "poll-ms x 5\n"), 2, "no device 'x' declared above"},
    {(Tcp + "poll-ms m 5\npoll-ms m 6\n"), 3, "already given on line 2"},
    {(Tcp + "relays m unit 1 coils 65529\n"), 2, "from 0 to 65528"},
    {(Tcp + "relays m unit 1 holding-register 0 write-single-coils\n"), 2, "is not no-read-back"},
    {(Tcp + Relays + Relays), 3, "'relays' already given on line 2"},
    {(Tcp + Adc), 0, "no 'relays' statement"},
    {(Tcp + Relays), 0, "no 'adc' statement"},
    {(Tcp + Relays + "adc m unit 1 input-registers 65535 2 signed\n"), 3, "run past 65535"},
    {(Tcp + Relays + "adc m unit 1 input-registers 0 8 signed scale x\n"), 3, "'scale': 'x' is not a number"},
    {(Tcp + Relays + "adc m unit 1 input-registers 0 8 signed scale 1 scale 2\n"), 3, "(each once)"},
    {(Tcp + Relays + Adc + "channel 17 register 0\n"), 4, "'channel': '17'"},
    {(Tcp + Relays + Adc + "channel 1 register 8\n"), 4, "'register': '8' is not a whole number from 0 to 7"},
    {(Tcp + Relays + "channel 1 register 0\n"), 3, "comes after the 'adc' statement"},
    {(Tcp + Relays + Adc + "relays-watchdog holding-register 1 ms 250 step-ms 100\n"), 4, "whole number of 100 ms steps"},
    {(Tcp + Relays + Adc + "relays-watchdog holding-register 1 ms 1000\n"), 4, "less than twice device 'm'"},
    {(Tcp + "device n modbus-tcp b\n" + Relays + Adc), 2, "neither the relays' nor the A/D's"},
    {(Tcp + "relays m unit 1 coils 0 \x01\n"), 2, "control character"},
    {(Scpi + "relays s unit 1 coils 0\n"), 2, "'outputs LIST'"},
    {(Scpi + "relays s outputs 1:9\n"), 2, "more than the 8 relays"},
    {(Scpi + "relays s outputs 4:2\n"), 2, "is not a list of channels"},
    {(Scpi + "scpi s on OUTP ON\n"), 2, "needs '{output}'"},
    {(Scpi + "scpi s reed READ?\n"), 2, "'reed' is not setup, read"},
    {(Scpi + "scpi s read\n"), 2, "'scpi' takes a device"},
    {(Tcp + "scpi m read READ?\n"), 2, "not an SCPI device"},
    {(Tcp + "command-delay-ms m 5\n"), 2, "for SCPI devices"},
    {(Scpi + "relays s outputs 1\nadc s scan 101:102\nchannel 1 input 103\n"), 4, "not in the 'adc' list '101:102'"},
    {(Scpi + "relays s outputs 1\nadc s outputs 1\nrelays-watchdog holding-register 1 ms 5000\n"), 4, "for Modbus"},
    {"device u scpi-usbtmc usbtmc0\n", 1, "'scpi-usbtmc': 'usbtmc0' is not an absolute device path"},
    {"device u scpi-usbtmc /dev/usbtmc0\ndevice v scpi-usbtmc /dev/usbtmc0\n", 2, "same place as 'u' on line 1"},
    {"device h usb-hid-relay AB12\n", 1, "'AB12' is neither a board's 5-character id"},
    {"device h usb-hid-relay \xC3\xA9" "BCD\n", 1, "is neither a board's 5-character id"},
    {"device h usb-hid-relay any\n", 1, "nor 'only'"},
    {(Hid + "device g usb-hid-relay AB12C\n"), 2, "same place as 'h' on line 1"},
    {(Hid + "relays h count 9\n"), 2, "'count': '9' is not a whole number from 1 to 8"},
    {(Hid + "relays h outputs 1\n"), 2, "takes the device and 'count N'"},
    {(Hid + "timeout-ms h 100\n"), 2, "not for a USB HID relay board"},
    {(Hid + "relays h count 2\nadc h unit 1 input-registers 0 8 signed\n"), 3, "which has no A/D"},
    {(Hid + "relays h count 2\n"), 0, "no 'adc' statement"},
    {(Hid + Tcp + "relays h count 2\n" + Adc + "relays-watchdog holding-register 1 ms 5000\n"), 5, "for Modbus"},
};

// Without a name generator, instances are numbered by their place in Mistakes.
INSTANTIATE_TEST_SUITE_P(Cases, RigFileMistake, ::testing::ValuesIn(Mistakes));

// A path that cannot be opened gives the path, cannot open and the system's reason on one line.
TEST(RigFile, UnreadableFileNamesIt)
{
    try {
        LoadRigFile("/nonexistent/bench.rig");
        FAIL();
    } catch (const TRigFileError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/bench.rig: cannot open: No such file or directory");
    }
}

} // namespace
