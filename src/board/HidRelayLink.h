#pragma once

#include "board/HidRelayBoard.h"
#include "board/RigDescription.h"
#include "board/RigLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// A USB HID relay board and the thread that talks to it: it finds and opens the board (again
// after growing pauses when it is unplugged or missing), then every poll period reads the
// relays back, and switches a handed-over relay mask at once, confirmed by reading the
// relays back. The board has no A/D: this link serves the relays only.
class THidRelayLink final : public TRigLink {
public:
    THidRelayLink(TRigDevice device, THidRelays relays, std::shared_ptr<THidApi> hid, TRigReport report);
    ~THidRelayLink() override;
    THidRelayLink(const THidRelayLink&) = delete;
    THidRelayLink& operator=(const THidRelayLink&) = delete;

    uint32_t AwaitContact() override;
    uint32_t Health() override;
    uint32_t ReadRelays(uint8_t& state) override;
    uint32_t WriteRelays(uint8_t mask) override;
    uint32_t TakeScan(double* volts) override;
    std::string StatusText(bool relays, uint32_t code) override;
    std::string Identity() override;

private:
    using TClock = std::chrono::steady_clock;

    void Run();
    void ReportChange();
    std::string RoleLine(const std::string& reason) const;

    const TRigDevice FDevice;
    const TRigReport FReport;

    // The thread's own.
    THidRelayBoard FBoard;
    TClock::duration FBackoff{};
    std::string FReported;

    // Shared with the callers, under FLock.
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FContacted;
    bool FStop = false;
    bool FConnected = false;
    std::string FFound; // the board of the latest connection
    TClock::time_point FNextConnect{};
    TClock::time_point FNextPoll{};
    uint64_t FContactWanted = 0;
    uint64_t FContactDone = 0;
    THidRelayFailure FLinkFailure{RigStatus::NoAnswerYet, "no answer yet"};
    std::optional<uint8_t> FWanted;
    std::optional<uint8_t> FConfirmed;
    bool FMayBeClosed = false;
    THidRelayFailure FRelayFailure;

    std::thread FThread; // last: starts once everything above exists
};
