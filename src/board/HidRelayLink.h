#pragma once

#include "board/DeviceLink.h"
#include "board/HidRelayBoard.h"
#include "board/RigDescription.h"

#include <memory>
#include <string>

// A USB HID relay board and the thread that talks to it: it finds and opens the board (again
// after growing pauses when it is unplugged or missing), then every poll period reads the
// relays back, and switches a handed-over relay mask at once, confirmed by reading the
// relays back. The board has no A/D: this link serves the relays only.
class THidRelayLink final : public TDeviceLink {
public:
    THidRelayLink(TRigDevice device, THidRelays relays, std::shared_ptr<THidApi> hid, TRigReport report);
    ~THidRelayLink() override;

private:
    TLinkFailure Connect(std::string& identity) override;
    void Disconnect() override;
    std::optional<uint8_t> SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure) override;
    std::optional<uint8_t> PollRelays(std::optional<uint8_t> known, TLinkFailure& failure) override;
    bool Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure) override;
    bool Drops(const TLinkFailure& failure) const override;
    std::string RoleDevice(bool relays) const override;
    std::string ConnectedLine(const std::string& identity) const override;

    // The thread's own.
    THidRelayBoard FBoard;
};
