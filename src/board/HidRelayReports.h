#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The USB HID relay boards' protocol (USB ids 16c0:05df, product "USBRelayN" for N relays):
// one feature report, report id 0, 8 data bytes. Plain functions; HidRelayBoard does the I/O.

constexpr uint16_t HidRelayVendor = 0x16c0;
constexpr uint16_t HidRelayProduct = 0x05df;
constexpr size_t HidRelayReportLength = 9; // the report id, then 8 data bytes, as hidapi takes them
constexpr size_t HidRelayIdLength = 5;

using THidRelayReport = std::array<unsigned char, HidRelayReportLength>;

// Relay n (1-based) on (closed) or off.
THidRelayReport SwitchRelayReport(int32_t relay, bool on);
// Every relay of the board on or off.
THidRelayReport SwitchAllReport(bool on);
// The buffer for reading report 0.
inline THidRelayReport StateRequest() { return {}; }

// What report 0 says: the board's id (data bytes 0 to 4) and which relays are on (data
// byte 7, bit n - 1 for relay n).
struct THidRelayState {
    std::string Id;
    uint8_t On = 0;
};

// The report as hid_get_feature_report left it, got being what that call returned (the
// bytes read plus one for the report id); none when the report is short. An id byte
// outside printable ASCII reads as '?'.
std::optional<THidRelayState> ParseStateReport(const THidRelayReport& report, int got);

// "USBRelay4" -> 4; 0 for a product string that is not "USBRelay1" to "USBRelay8".
int32_t HidRelayCount(std::string_view product);

// The program's relay word (set bit = open relay) for the board's relays 1 to count, the
// program's relays past count open.
uint8_t ProgramMask(uint8_t boardOn, int32_t count);

// A board as found: where, what it says it is, and what keeps it from use (empty: nothing).
struct THidRelayCandidate {
    std::string Path;
    std::string Product;
    int32_t Relays = 0; // from the product string
    std::string Id;     // empty unless its state report was read
    std::string Problem;
};

// Which of the boards found the rig file means: the one with wantedId, or with an empty
// wantedId the only one there is. Error says what was found when none or several fit.
struct THidRelayChoice {
    std::optional<size_t> Index;
    std::string Error;
};
THidRelayChoice ChooseHidRelayBoard(const std::vector<THidRelayCandidate>& found, const std::string& wantedId);

// "'QWERT' (/dev/hidraw3)", or "/dev/hidraw3 (cannot open: permission denied)".
std::string CandidateText(const THidRelayCandidate& board);
