// The listing of --list-devices: device nodes found by name and opened once, the words for
// each, and the group to join after a refusal. No HID board can be made here (no /dev/uhid):
// the boards come from TFakeHid in place of hidapi's calls.
#include "FakeHid.h"
#include "board/DeviceList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

TEST(DeviceList, NodesAreFoundByNameSortedAndOpenedOnce)
{
    const std::filesystem::path dev = std::filesystem::temp_directory_path() / ("k6-dev-" + std::to_string(getpid()));
    std::filesystem::create_directories(dev / "ttyACM0"); // a directory cannot be opened for writing
    for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyS0", "usbtmc0"})
        std::ofstream(dev / name) << "";
    const std::vector<TFoundDevice> serial = FindDeviceNodes(dev, {"ttyUSB", "ttyACM"});
    ASSERT_EQ(serial.size(), 3u);
    EXPECT_EQ(serial[0].Name, (dev / "ttyACM0").string());
    EXPECT_EQ(serial[0].CannotOpen, "is a directory");
    EXPECT_EQ(serial[1].Name, (dev / "ttyUSB0").string());
    EXPECT_EQ(serial[1].CannotOpen, "");
    EXPECT_EQ(FindDeviceNodes(dev / "absent", {"usbtmc"}).size(), 0u);
    std::filesystem::remove_all(dev);
}

TEST(DeviceList, TextSaysNoneFoundAndWhichGroupToJoin)
{
    EXPECT_EQ(DeviceListText({}, {}, {}), "USB HID relay boards (16c0:05df):\n  none found\n"
                                          "Serial ports (Modbus RTU):\n  none found\n"
                                          "USBTMC instruments:\n  none found\n");
    std::string denied = std::strerror(EACCES);
    denied[0] = static_cast<char>(std::tolower(denied[0]));
    const std::string text = DeviceListText({{"/dev/hidraw3", "USBRelay2", ""}},
                                            {{"/dev/ttyUSB0", "", denied}}, {});
    EXPECT_NE(text.find("  /dev/hidraw3  USBRelay2  (can open)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  /dev/ttyUSB0  (cannot open: permission denied)\n  join the dialout group"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("plugdev"), std::string::npos) << "no refusal among the HID boards: " << text;
}

// Each board with its id and relays, or why the driver cannot use it.
TEST(DeviceList, HidBoardsShowTheirIdRelaysAndWhetherTheyCanBeUsed)
{
    TFakeHid hid;
    hid.Add([](TFakeHid::TBoard& b) { b.Product = "USBRelay8"; b.Id = "QWERT"; });
    hid.Add([](TFakeHid::TBoard& b) {
        b.Path = "/dev/hidraw1";
        b.OpenRefusal = std::string("Failed to open a device with path '/dev/hidraw1': ") + std::strerror(EACCES);
    });
    hid.Add([](TFakeHid::TBoard& b) { b.Path = "/dev/hidraw2"; b.Product = "USBRelay1"; b.NoState = true; });
    const std::string text = DeviceListText(FindHidRelayBoards(hid), {}, {});
    EXPECT_EQ(text.substr(0, text.find("Serial ports")),
              "USB HID relay boards (16c0:05df):\n"
              "  /dev/hidraw0  USBRelay8, id 'QWERT', 8 relays  (can open)\n"
              "  /dev/hidraw1  USBRelay2  (cannot open: permission denied)\n"
              "  /dev/hidraw2  USBRelay1, unsupported: cannot report its state (ioctl (GFEATURE): Broken pipe)  (can open)\n"
              "  install the program's udev rules and join the plugdev group: sudo usermod -aG plugdev \"$USER\"\n");
}

} // namespace
