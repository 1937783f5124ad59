// A rig whose relays are a USB HID relay board and whose A/D is a Modbus module: the board's
// thread confirms a write only by the state read back, names the board and hidapi's reason
// when it goes, and finds it again when it is plugged back in. The board is TFakeHid (no
// virtual HID device can be made here); the A/D a real Modbus server on 127.0.0.1.
#include "FakeHid.h"
#include "ModbusTestServer.h"
#include "RigSteps.h"
#include "board/HidRelayBoard.h"
#include "board/RigFile.h"
#include "board/RigLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

TRigDescription Rig(const std::string& board, int32_t count, uint16_t adcPort)
{
    return ParseRigFile("device board usb-hid-relay " + board + "\npoll-ms board 10\nrelays board count "
                            + std::to_string(count) + "\ndevice ai modbus-tcp 127.0.0.1:" + std::to_string(adcPort)
                            + "\ntimeout-ms ai 100\npoll-ms ai 10\nadc ai unit 1 input-registers 0 2 unsigned\n",
                        "test.rig");
}

class HidRelayRig : public ::testing::Test {
protected:
    std::shared_ptr<TFakeHid> Hid = std::make_shared<TFakeHid>();
    TModbusTestServer Adc;
    std::mutex ReportLock;
    std::string Reports;
    TRigReport Report = [this](const std::string& line) {
        const std::lock_guard lock(ReportLock);
        Reports += line;
    };

    std::string Reported()
    {
        const std::lock_guard lock(ReportLock);
        return Reports;
    }
};

TEST_F(HidRelayRig, SwitchesTheBoardAndTakesTheScanFromTheOtherDevice)
{
    const size_t board = Hid->Add([](TFakeHid::TBoard& b) { b.Product = "USBRelay4"; b.Id = "QWERT"; });
    Hid->Add([](TFakeHid::TBoard& b) { b.Path = "/dev/hidraw1"; b.Id = "OTHER"; });
    TRigLibrary rig(Rig("QWERT", 4, Adc.Port()), Report, Hid);
    uint32_t id = 0;
    ASSERT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(rig.Identity(TRigLibrary::RelayIndex), "USBRelay4 'QWERT' at /dev/hidraw0");
    ASSERT_EQ(rig.QueryDeviceInfo(TRigLibrary::AdcIndex, &id, nullptr, nullptr, nullptr, nullptr), 0u);

    uint16_t word = 0xFA;
    EXPECT_TRUE(rig.IsPending(rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word))) << "not before the board's read-back";
    EXPECT_EQ(WriteUntil(rig, 0xFA, 0), 0u);
    EXPECT_EQ(Hid->Board(board).On, 0b0101);
    uint32_t state = 0;
    EXPECT_EQ(rig.DIO_ReadAll(TRigLibrary::RelayIndex, &state), 0u);
    EXPECT_EQ(state, 0xFAu);
    EXPECT_EQ(WriteUntil(rig, 0xFF, 0), 0u);
    EXPECT_EQ(Hid->Board(board).On, 0);
    EXPECT_TRUE(Hid->Board(1).Sent.empty()) << "the other board is only asked for its id";

    double volts[16] = {};
    EXPECT_TRUE(Eventually([&] { return rig.ADC_GetScanV(TRigLibrary::AdcIndex, volts) == 0; }));
    EXPECT_EQ(Reported(), "Relays: usb-hid-relay QWERT: connected to USBRelay4 'QWERT' at /dev/hidraw0\n");
}

// A board that takes the reports but does not switch: the write never counts.
TEST_F(HidRelayRig, AWriteTheBoardDoesNotShowIsAFailure)
{
    const size_t board = Hid->Add([](TFakeHid::TBoard& b) { b.Stuck = true; });
    TRigLibrary rig(Rig("only", 2, Adc.Port()), Report, Hid);
    EXPECT_EQ(WriteUntil(rig, 0xFE, HidRelayStatus::WrongState), HidRelayStatus::WrongState);
    // The board says every relay is open, and that is all there is to go by.
    EXPECT_EQ(rig.StatusText(TRigLibrary::RelayIndex, HidRelayStatus::WrongState),
              "Relays: usb-hid-relay (the only board): relays read back 0xFF after switching to 0xFE");
    Hid->Change(board, [](TFakeHid::TBoard& b) { b.Stuck = false; });
    EXPECT_EQ(WriteUntil(rig, 0xFE, 0), 0u) << "tried again at the poll";
}

// Unplugged during a run: named with hidapi's reason and "may still be closed" until the
// board is back, then found again, read back and switched as asked.
TEST_F(HidRelayRig, AnUnpluggedBoardIsFoundAgain)
{
    const size_t board = Hid->Add([](TFakeHid::TBoard& b) { b.Id = "AB12C"; });
    TRigLibrary rig(Rig("AB12C", 2, Adc.Port()), Report, Hid);
    ASSERT_EQ(WriteUntil(rig, 0xFC, 0), 0u);
    Hid->Change(board, [](TFakeHid::TBoard& b) { b.Present = false; });
    EXPECT_TRUE(Eventually([&] { return rig.LoadError() != ""; }));
    uint32_t code = 0;
    EXPECT_TRUE(Eventually([&] {
        uint16_t word = 0xFF;
        code = rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word);
        return code == HidRelayStatus::NotFound;
    })) << code;
    EXPECT_EQ(rig.LoadError(), "Relays: usb-hid-relay AB12C: no USB HID relay board (16c0:05df) found; the relays may "
                               "still be closed");
    // Whichever report meets the unplugged board first, the state read or the switch, says so.
    EXPECT_THAT(Reported(), ::testing::ContainsRegex("Relays: usb-hid-relay AB12C: cannot (read the relays' state|switch "
                                                     "every relay off): ioctl \\([GS]FEATURE\\): No such device; the "
                                                     "relays may still be closed\n"));
    Hid->Change(board, [](TFakeHid::TBoard& b) { b.Present = true; });
    EXPECT_EQ(WriteUntil(rig, 0xFF, 0), 0u);
    EXPECT_EQ(Hid->Board(board).On, 0);
    EXPECT_EQ(rig.LoadError(), "");
    EXPECT_NE(Reported().find("Relays: usb-hid-relay AB12C: answering again\n"), std::string::npos) << Reported();
}

// Detection with no board, several, or one too small: the reason names what was found.
TEST_F(HidRelayRig, DetectionSaysWhichBoardsItFound)
{
    struct TCase {
        std::vector<std::string> Boards; // ids, one per board
        std::string Wanted;
        std::string Says;
    };
    const TCase cases[] = {
        {{}, "only", "no USB HID relay board (16c0:05df) found"},
        {{"AAAAA", "BBBBB"}, "only", "several USB HID relay boards found: 'AAAAA' (/dev/hidraw0), 'BBBBB' (/dev/hidraw1)"},
        {{"AAAAA"}, "BBBBB", "no USB HID relay board with the id 'BBBBB'; found 'AAAAA' (/dev/hidraw0)"},
    };
    for (const TCase& c : cases) {
        auto hid = std::make_shared<TFakeHid>();
        for (size_t i = 0; i < c.Boards.size(); ++i)
            hid->Add([&](TFakeHid::TBoard& b) { b.Id = c.Boards[i]; b.Path = "/dev/hidraw" + std::to_string(i); });
        TRigLibrary rig(Rig(c.Wanted, 2, Adc.Port()), nullptr, hid);
        uint32_t id = 0;
        EXPECT_EQ(rig.QueryDeviceInfo(TRigLibrary::RelayIndex, &id, nullptr, nullptr, nullptr, nullptr), HidRelayStatus::NotFound);
        EXPECT_NE(rig.LoadError().find(c.Says), std::string::npos) << rig.LoadError();
    }
}

} // namespace
