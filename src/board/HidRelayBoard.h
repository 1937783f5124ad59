#pragma once

#include "board/HidApi.h"
#include "board/HidRelayReports.h"
#include "board/RigLink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The failures of a USB HID relay board, besides the statuses all links share (RigStatus).
namespace HidRelayStatus {
constexpr uint32_t NotFound = 401;    // no board fits the rig file, or it has too few relays
constexpr uint32_t CannotOpen = 402;  // the board is there but cannot be opened
constexpr uint32_t Lost = 403;        // a report failed: the board was unplugged, or stopped answering
constexpr uint32_t BadReply = 404;    // a short state report, or another board's id
constexpr uint32_t WrongState = 405;  // the relays read back other than they were switched
} // namespace HidRelayStatus

// Every relay board hidapi sees, each opened once and asked for its state: its id, or what
// keeps it from use (it cannot be opened, cannot report its state, or is no USBRelayN).
std::vector<THidRelayCandidate> SurveyHidRelayBoards(THidApi& hid, std::string& error);

// One board's I/O: finds it (by id, or the only one), opens it, and switches and reads its
// relays 1 to Relays as the program's relays 1 to Relays. Used by one thread at a time.
class THidRelayBoard {
public:
    // wantedId empty: the only board there is.
    THidRelayBoard(std::shared_ptr<THidApi> hid, std::string wantedId, int32_t relays);

    // Finds and opens the board; checks that it reports its state and has the relays asked for.
    TLinkFailure Connect();
    void Disconnect();
    bool Connected() const { return FConnection != nullptr; }
    // The board found by the latest Connect: "USBRelay2 'QWERT' at /dev/hidraw3".
    std::string Found() const;

    // The program's relay word (set bit = open) as the board reports it.
    std::optional<uint8_t> ReadRelays(TLinkFailure& failure);
    // Switches the relays that differ from known (every one when unknown), off first. Not
    // confirmed: read the relays back after.
    bool SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure);

private:
    std::optional<THidRelayState> ReadState(TLinkFailure& failure);
    bool Send(const THidRelayReport& report, const std::string& what, TLinkFailure& failure);

    const std::shared_ptr<THidApi> FHid;
    const std::string FWantedId;
    const int32_t FRelays;
    std::unique_ptr<THidConnection> FConnection;
    std::string FPath;
    std::string FId;
    std::string FProduct;
    int32_t FBoardRelays = 0;
};
