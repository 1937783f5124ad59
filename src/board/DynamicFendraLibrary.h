#pragma once

#include "board/FendraLibrary.h"

#include <kadmor6/board-library.h>

#include <cstdint>
#include <string>

// The vendor's shared library, loaded at run time. A bare file name is looked up by the
// dynamic loader's standard search; anything else must be an absolute path, so the library
// is never picked up from the working directory by accident. A library that cannot be
// loaded, or lacks one of the seven functions, is not used at all: LoadError() tells why,
// GetDevices() gives 0 and every other call gives LibraryNotLoadedCode.
class TDynamicFendraLibrary final : public TFendraLibrary {
public:
    static constexpr const char* DefaultFileName = "libfendra.so";
    static constexpr uint32_t LibraryNotLoadedCode = 0xFFFFFFFFu;

    explicit TDynamicFendraLibrary(std::string fileOrAbsolutePath = DefaultFileName);
    ~TDynamicFendraLibrary() override;
    TDynamicFendraLibrary(const TDynamicFendraLibrary&) = delete;
    TDynamicFendraLibrary& operator=(const TDynamicFendraLibrary&) = delete;

    uint32_t Fendra_CloseDevice(int32_t device) override;
    uint32_t GetDevices() override;
    uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4) override;
    uint32_t DIO_ReadAll(int32_t device, uint32_t* state) override;
    uint32_t DIO_WriteAll(int32_t device, uint16_t* word) override;
    uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length) override;
    uint32_t ADC_GetScanV(int32_t device, double* volts) override;
    std::string LoadError() const override { return FLoadError; }

    // The C signatures of the seven exported functions, taken from the installed header that
    // board libraries are built against, so the two cannot differ.
    using TCloseDevice = decltype(&::Fendra_CloseDevice);
    using TGetDevices = decltype(&::GetDevices);
    using TQueryDeviceInfo = decltype(&::QueryDeviceInfo);
    using TReadAll = decltype(&::DIO_ReadAll);
    using TWriteAll = decltype(&::DIO_WriteAll);
    using TSetConfig = decltype(&::ADC_SetConfig);
    using TGetScanV = decltype(&::ADC_GetScanV);

private:
    struct TEntryPoints {
        TCloseDevice CloseDevice = nullptr;
        TGetDevices GetDevices = nullptr;
        TQueryDeviceInfo QueryDeviceInfo = nullptr;
        TReadAll ReadAll = nullptr;
        TWriteAll WriteAll = nullptr;
        TSetConfig SetConfig = nullptr;
        TGetScanV GetScanV = nullptr;
    };

    void* FHandle = nullptr;
    // All set, or all null when the library is not usable.
    TEntryPoints FEntry;
    std::string FLoadError;
};
