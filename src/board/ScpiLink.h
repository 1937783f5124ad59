#pragma once

#include "board/RigDescription.h"
#include "board/DeviceLink.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A failure of one exchange with an instrument, as a status (ScpiStatus) and the reason.
using TScpiFailure = TLinkFailure;

// One SCPI instrument on its raw TCP socket and the thread that talks to it, one line at a
// time, never faster than its command delay: it connects (again after growing pauses), asks
// *IDN?, clears the error queue and sends the scan's setup, then every poll period reads the
// outputs back and takes a scan, and switches a handed-over relay mask at once, confirmed by
// reading the outputs back. After a reply it cannot use, or a switch, it reads SYST:ERR? and
// shows what the instrument says. A reply that does not come in time drops the connection:
// a late one would be taken for the answer to the next query.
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

    bool Send(const std::string& command, TScpiFailure& failure);
    // A reply line; Query also asks the error queue after a garbled one.
    std::optional<std::string> Query(const std::string& command, TScpiFailure& failure);
    std::optional<std::string> QueryLine(const std::string& command, TScpiFailure& failure);
    void AddInstrumentError(TScpiFailure& failure);
    bool CheckErrorQueue(TScpiFailure& failure);
    bool SwitchOutputs(uint8_t mask, std::optional<uint8_t> known, TScpiFailure& failure);
    std::optional<uint8_t> ReadOutputs(TScpiFailure& failure);

    const std::optional<TScpiRelays> FRelays;
    const std::optional<TScpiAdc> FAdc;

    // The thread's own.
    int FSocket = -1;
    std::string FInput; // received, not yet a whole line
    TClock::time_point FLastCommand{};
    int FStopEvent = -1; // wakes a wait for the instrument when the link is destroyed
};
