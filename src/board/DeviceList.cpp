#include "board/DeviceList.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned short RelayVendor = 0x16c0;
constexpr unsigned short RelayProduct = 0x05df;

std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (const wchar_t* c = text; c != nullptr && *c != 0; ++c)
        narrow += *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '?';
    return narrow;
}

std::string OpenFailure(int error)
{
    std::string words = std::strerror(error);
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

void AddSection(std::string& text, const char* heading, const std::vector<TFoundDevice>& found, const char* permission)
{
    text += heading;
    text += ":\n";
    if (found.empty()) {
        text += "  none found\n";
        return;
    }
    bool denied = false;
    for (const TFoundDevice& device : found) {
        text += "  " + device.Name;
        if (!device.Detail.empty())
            text += "  " + device.Detail;
        text += device.CannotOpen.empty() ? "  (can open)\n" : "  (cannot open: " + device.CannotOpen + ")\n";
        denied = denied || device.CannotOpen == OpenFailure(EACCES);
    }
    if (denied)
        text += std::string("  ") + permission + "\n";
}

} // namespace

std::vector<TFoundDevice> FindHidRelayBoards()
{
    std::vector<TFoundDevice> boards;
    if (hid_init() != 0)
        return boards;
    hid_device_info* list = hid_enumerate(RelayVendor, RelayProduct);
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
        TFoundDevice board;
        board.Name = info->path != nullptr ? info->path : "";
        board.Detail = Narrow(info->product_string);
        errno = 0;
        if (hid_device* device = hid_open_path(info->path)) {
            hid_close(device);
        } else {
            board.CannotOpen = OpenFailure(errno != 0 ? errno : EACCES);
        }
        boards.push_back(board);
    }
    hid_free_enumeration(list);
    hid_exit();
    return boards;
}

std::vector<TFoundDevice> FindDeviceNodes(const std::filesystem::path& dev, const std::vector<std::string>& prefixes)
{
    std::vector<TFoundDevice> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dev, error)) {
        const std::string name = entry.path().filename().string();
        const bool wanted = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.rfind(p, 0) == 0; });
        if (!wanted)
            continue;
        TFoundDevice device;
        device.Name = entry.path().string();
        const int fd = open(device.Name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        else
            device.CannotOpen = OpenFailure(errno);
        found.push_back(device);
    }
    std::sort(found.begin(), found.end(), [](const TFoundDevice& a, const TFoundDevice& b) { return a.Name < b.Name; });
    return found;
}

std::string DeviceListText(const std::vector<TFoundDevice>& hid, const std::vector<TFoundDevice>& serial,
                           const std::vector<TFoundDevice>& usbtmc)
{
    std::string text;
    AddSection(text, "USB HID relay boards (16c0:05df)", hid,
               "install the program's udev rules and join the plugdev group: sudo usermod -aG plugdev \"$USER\"");
    AddSection(text, "Serial ports (Modbus RTU)", serial, "join the dialout group: sudo usermod -aG dialout \"$USER\"");
    AddSection(text, "USBTMC instruments", usbtmc,
               "install the program's udev rules and join the plugdev group: sudo usermod -aG plugdev \"$USER\"");
    return text;
}
