// A stand-in for the vendor's shared library, loaded by the loader tests. It answers with
// fixed values that show each argument arrived through the C ABI intact: a relay board at
// index 2 and an A/D board at index 5, a relay state that reads back what was written with
// bit 8 set, and a scan that fills channel i with i / 2 volts plus the device index.
// Built against the installed header: a definition that differs from its declaration does
// not compile, so the header says what the program calls.
#include <kadmor6/board-library.h>

namespace {
uint32_t RelayWord = 0xFF;
}

#define FENDRA_EXPORT extern "C" KADMOR6_BOARD_EXPORT

FENDRA_EXPORT uint32_t Fendra_CloseDevice(int32_t device) { return device == 2 || device == 5 ? 0 : 1; }

FENDRA_EXPORT uint32_t GetDevices() { return (1u << 2) | (1u << 5); }

FENDRA_EXPORT uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4)
{
    if (r1 != nullptr || r2 != nullptr || r3 != nullptr || r4 != nullptr)
        return 22;
    if (device == 2)
        *productId = 0x8014;
    else if (device == 5)
        *productId = 0x8142;
    else
        return 3;
    return 0;
}

FENDRA_EXPORT uint32_t DIO_ReadAll(int32_t device, uint32_t* state)
{
    if (device != 2)
        return 3;
    *state = RelayWord | 0x100u;
    return 0;
}

FENDRA_EXPORT uint32_t DIO_WriteAll(int32_t device, uint16_t* word)
{
    if (device != 2)
        return 3;
    RelayWord = *word;
    return 0;
}

FENDRA_EXPORT uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length)
{
    if (device != 5)
        return 3;
    // Echo the block's byte 17 and the length so the caller sees both arrived.
    return *length == 20 && block[17] == 0x14 ? 0 : 0x80000000u | (uint32_t{block[17]} << 8) | *length;
}

#ifndef FENDRA_TEST_WITHOUT_SCAN
FENDRA_EXPORT uint32_t ADC_GetScanV(int32_t device, double* volts)
{
    if (device != 5)
        return 3;
    for (int i = 0; i < 16; ++i)
        volts[i] = i * 0.5 + device;
    return 0;
}
#endif
