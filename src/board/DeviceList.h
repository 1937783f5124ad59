#pragma once

#include "board/HidApi.h"

#include <filesystem>
#include <string>
#include <vector>

// What `kadmor6 --list-devices` finds, so that a rig file can be written without guessing.

// One device node or board, and why it cannot be opened (empty: it can).
struct TFoundDevice {
    std::string Name;   // a path, or a HID board's id and path
    std::string Detail; // what it is, where known
    std::string CannotOpen;
};

// The USB HID relay boards (16c0:05df, "USBRelayN") hid sees, each opened and asked for its
// state once: its id and relays, or why the driver cannot use it.
std::vector<TFoundDevice> FindHidRelayBoards(THidApi& hid);

// The device nodes in dev whose names start with one of the prefixes, sorted, each opened
// once (read and write, no controlling terminal) to see whether this user may.
std::vector<TFoundDevice> FindDeviceNodes(const std::filesystem::path& dev, const std::vector<std::string>& prefixes);

// The listing: a heading per kind, one line per device, "none found" for an empty kind, and
// what to do about a device that cannot be opened.
std::string DeviceListText(const std::vector<TFoundDevice>& hid, const std::vector<TFoundDevice>& serial,
                           const std::vector<TFoundDevice>& usbtmc);
