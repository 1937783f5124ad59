#pragma once

#include "board/FendraLibrary.h"
#include "board/HidApi.h"
#include "board/RigDescription.h"
#include "board/RigLink.h"

#include <memory>
#include <vector>

// The seven board calls over the devices of a rig file (--rig): the relays at index 0 and
// the A/D readings at index 1, each on its device's link (both on one link when they share
// a device), whatever the device's protocol. No call waits on a wire but detection's, which
// waits for a fresh contact with each device, at most a few of its timeouts.
class TRigLibrary final : public TFendraLibrary {
public:
    static constexpr int32_t RelayIndex = 0;
    static constexpr int32_t AdcIndex = 1;
    static constexpr uint32_t RelayProductId = 0x8014;
    static constexpr uint32_t AdcProductId = 0x8040;

    // Starts one link, with its thread, per device at once; report gets each change of a
    // device's condition. USB HID relay boards are reached through hid.
    TRigLibrary(const TRigDescription& rig, TRigReport report, std::shared_ptr<THidApi> hid = SystemHidApi());
    ~TRigLibrary() override;

    uint32_t Fendra_CloseDevice(int32_t device) override;
    uint32_t GetDevices() override;
    uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4) override;
    uint32_t DIO_ReadAll(int32_t device, uint32_t* state) override;
    uint32_t DIO_WriteAll(int32_t device, uint16_t* word) override;
    uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length) override;
    uint32_t ADC_GetScanV(int32_t device, double* volts) override;
    bool IsPending(uint32_t status) const override;
    std::string StatusText(int32_t device, uint32_t status) const override;
    std::string LoadError() const override;
    std::string Identity(int32_t device) const override;

private:
    TRigLink* LinkOf(int32_t device) const;

    std::vector<std::unique_ptr<TRigLink>> FLinks;
    TRigLink* FRelayLink = nullptr;
    TRigLink* FAdcLink = nullptr;
};
