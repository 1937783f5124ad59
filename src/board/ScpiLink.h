#pragma once

#include "board/DeviceLink.h"
#include "board/RigDescription.h"
#include "board/ScpiExchange.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// One SCPI instrument, on its raw TCP socket or its USBTMC device file, and the thread that
// talks to it, one line at a time, never faster than its command delay: it connects (again
// after growing pauses), asks *IDN?, clears the error queue and sends the scan's setup, then
// every poll period reads the outputs back and takes a scan, and switches a handed-over relay
// mask at once, confirmed by reading the outputs back. After a reply it cannot use, or a
// switch, it reads SYST:ERR? and shows what the instrument says. A reply that does not come
// in time drops the connection: a late one would be taken for the answer to the next query.
class TScpiLink final : public TDeviceLink {
public:
    TScpiLink(TRigDevice device, std::optional<TScpiRelays> relays, std::optional<TScpiAdc> adc, TRigReport report);
    ~TScpiLink() override;

private:
    TLinkFailure Connect(std::string& identity) override;
    void Disconnect() override;
    std::optional<uint8_t> SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure) override;
    std::optional<uint8_t> PollRelays(std::optional<uint8_t> known, TLinkFailure& failure) override;
    bool Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure) override;
    bool Drops(const TLinkFailure& failure) const override;
    std::string RoleDevice(bool relays) const override;
    std::string ConnectedLine(const std::string& identity) const override;
    void Interrupt() override;

    bool SwitchOutputs(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure);
    std::optional<uint8_t> ReadOutputs(TLinkFailure& failure);

    const std::optional<TScpiRelays> FRelays;
    const std::optional<TScpiAdc> FAdc;
    TScpiExchange FExchange; // the thread's own, but Interrupt
};
