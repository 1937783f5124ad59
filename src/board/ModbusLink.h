#pragma once

#include "board/DeviceLink.h"
#include "board/ModbusStatus.h"
#include "board/RigDescription.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

typedef struct _modbus modbus_t;

// One Modbus connection (a TCP module or gateway, or a serial bus) and the thread that talks
// to it at the pace it can keep: it connects (again after growing pauses), arms the relay
// module's watchdog, reads the relays back and takes a scan every poll period, and sends a
// handed-over relay write at once, confirmed by reading it back (unless the device cannot).
class TModbusLink final : public TDeviceLink {
public:
    TModbusLink(TRigDevice device, std::optional<TModbusRelays> relays, std::optional<TModbusAdc> adc, TRigReport report);
    ~TModbusLink() override;

private:
    TLinkFailure Connect(std::string& identity) override;
    void Disconnect() override;
    std::optional<uint8_t> SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure) override;
    std::optional<uint8_t> PollRelays(std::optional<uint8_t> known, TLinkFailure& failure) override;
    bool Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure) override;
    bool Drops(const TLinkFailure& failure) const override;
    std::string RoleDevice(bool relays) const override;

    TModbusFailure Open();
    // known: the state last confirmed, so single-coil writes send only the coils that change.
    bool WriteMask(uint8_t mask, std::optional<uint8_t> known, TModbusFailure& failure);
    std::optional<uint8_t> ReadMask(TModbusFailure& failure);
    bool ArmWatchdog(TModbusFailure& failure);
    void Select(int32_t unit);

    const std::optional<TModbusRelays> FRelays;
    const std::optional<TModbusAdc> FAdc;

    // The thread's own.
    modbus_t* FContext = nullptr;
    int FLineLock = -1; // a serial line's own descriptor, holding its lock
};
