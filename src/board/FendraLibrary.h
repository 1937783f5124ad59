#pragma once

#include <cstdint>
#include <string>

// The seven calls of the board vendor's driver library. Every call gives a 32-bit
// status, 0 for success. Device indexes run from 0 to 31. Nothing above this seam knows
// whether it talks to the vendor's library, the simulated rig or a test fake.
class TFendraLibrary {
public:
    virtual ~TFendraLibrary() = default;

    virtual uint32_t Fendra_CloseDevice(int32_t device) = 0;
    // Bit j set: a device at index j.
    virtual uint32_t GetDevices() = 0;
    // The four trailing pointers are always null.
    virtual uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4) = 0;
    // Fills the 4-byte relay state; its first byte holds the relay bits (set = open).
    virtual uint32_t DIO_ReadAll(int32_t device, uint32_t* state) = 0;
    // Relay mask in the low byte, 0 in the high byte.
    virtual uint32_t DIO_WriteAll(int32_t device, uint16_t* word) = 0;
    // A 20-byte configuration block and a 32-bit length holding 20.
    virtual uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length) = 0;
    // Fills 16 doubles: element i is channel i in volts.
    virtual uint32_t ADC_GetScanV(int32_t device, double* volts) = 0;

    // Why the library or a device of it is not usable (it could not be loaded, a device does
    // not answer); empty when it is. Shown after every detection.
    virtual std::string LoadError() const { return {}; }
    // A status that is no error: a call handed to a device whose answer is on its way. The
    // caller shows nothing and calls again on its next tick, as after an error.
    virtual bool IsPending(uint32_t) const { return false; }
    // The words behind a non-zero status of a call on that device, naming the device; empty
    // when the number is all there is.
    virtual std::string StatusText(int32_t, uint32_t) const { return {}; }
    // What the device at an index says it is (an instrument's *IDN? reply); empty if nothing.
    virtual std::string Identity(int32_t) const { return {}; }
};

constexpr int32_t FendraDeviceCount = 32;
constexpr int32_t AdcChannelCount = 16;
constexpr uint32_t AdcConfigLength = 20;
