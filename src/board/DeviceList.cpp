/*
 * Builds the device listing. FindHidRelayBoards turns each surveyed HID board into an entry,
 * FindDeviceNodes tries to open each matching node under a directory, and DeviceListText prints
 * three sections from the lists. Both finders write a refused open in one form,
 * OpenFailure(EACCES), so AddSection can spot it by plain string equality and add the group hint.
 */
#include "board/DeviceList.h"

#include "board/HidRelayBoard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string OpenFailure(int error)
{
    // Only the first letter is lowercased, so an English "Permission denied" becomes "permission
    // denied" and reads well after "cannot open: ".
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
        // The hint is printed once per section, after the devices, however many of them were
        // refused.
        denied = denied || device.CannotOpen == OpenFailure(EACCES);
    }
    if (denied)
        text += std::string("  ") + permission + "\n";
}

} // namespace

std::vector<TFoundDevice> FindHidRelayBoards(THidApi& hid)
{
    std::vector<TFoundDevice> boards;
    std::string error;
    for (const THidRelayCandidate& candidate : SurveyHidRelayBoards(hid, error)) {
        TFoundDevice board;
        board.Name = candidate.Path;
        board.Detail = candidate.Product;
        constexpr std::string_view CannotOpen = "cannot open: ";
        // rfind with position 0 is a starts-with test.
        if (candidate.Problem.rfind(CannotOpen, 0) == 0) {
            // hidapi's words end with strerror's; the listing's hint looks for a refusal.
            const std::string reason = candidate.Problem.substr(CannotOpen.size());
            const bool denied = reason.find(std::strerror(EACCES)) != std::string::npos;
            // Any reason other than a refusal is kept in hidapi's own words.
            board.CannotOpen = denied ? OpenFailure(EACCES) : reason;
        } else if (!candidate.Problem.empty()) {
            board.Detail += ", " + candidate.Problem;
        } else {
            // A working two-relay board with id R1 reads as its product followed by ", id 'R1', 2
            // relays".
            board.Detail += ", id '" + candidate.Id + "', " + std::to_string(candidate.Relays)
                            + (candidate.Relays == 1 ? " relay" : " relays");
        }
        boards.push_back(board);
    }
    return boards;
}

std::vector<TFoundDevice> FindDeviceNodes(const std::filesystem::path& dev, const std::vector<std::string>& prefixes)
{
    std::vector<TFoundDevice> found;
    std::error_code error;
    // A directory that cannot be read leaves error set and yields an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dev, error)) {
        const std::string name = entry.path().filename().string();
        const bool wanted = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.rfind(p, 0) == 0; });
        if (!wanted)
            continue;
        TFoundDevice device;
        device.Name = entry.path().string();
        // O_NONBLOCK keeps open from waiting on a serial line, and O_NOCTTY keeps a terminal from
        // becoming this process's controlling terminal. The descriptor is closed at once, since
        // only the outcome of the open matters.
        const int fd = open(device.Name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        else
            device.CannotOpen = OpenFailure(errno);
        found.push_back(device);
    }
    // Directory order is unspecified, so the list is sorted by full path.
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
