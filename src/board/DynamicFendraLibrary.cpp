/*
 * Loads the board library with dlopen and resolves its seven functions into a local TEntryPoints.
 * These are copied into FEntry only when all were found, so each forwarding call needs to check
 * just its own pointer. Every refusal leaves a message in FLoadError and the handle null.
 */
#include "board/DynamicFendraLibrary.h"

#include <dlfcn.h>

namespace {

std::string LastDlError()
{
    const char* text = dlerror();
    return text != nullptr ? text : "unknown reason";
}

// Looks up one function; false, with the loader's reason in error, when it is missing.
template <typename TFunction>
bool Resolve(void* handle, const char* name, TFunction& function, std::string& error)
{
    // Clears any earlier loader message so that the text read after a failed lookup belongs to
    // this one.
    dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        error = "no function " + std::string(name) + " (" + LastDlError() + ")";
        return false;
    }
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    function = reinterpret_cast<TFunction>(address);
    return true;
}

} // namespace

TDynamicFendraLibrary::TDynamicFendraLibrary(std::string fileOrAbsolutePath)
{
    // The prefix is built first so that every later failure names the file.
    const std::string prefix = "Board library " + fileOrAbsolutePath + " not loaded: ";
    if (fileOrAbsolutePath.empty()) {
        FLoadError = "Board library not loaded: no file name given";
        return;
    }
    // dlopen would resolve a relative path against the working directory.
    if (fileOrAbsolutePath.find('/') != std::string::npos && fileOrAbsolutePath.front() != '/') {
        FLoadError = prefix + "a path must be absolute";
        return;
    }

    // RTLD_NOW resolves the library's own undefined symbols now, so a broken library fails here
    // rather than at its first call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    FHandle = dlopen(fileOrAbsolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) {
        FLoadError = prefix + LastDlError();
        return;
    }

    TEntryPoints entry;
    std::string error;
    // && stops at the first missing function, so error names only that one.
    const bool complete = Resolve(FHandle, "Fendra_CloseDevice", entry.CloseDevice, error)
        && Resolve(FHandle, "GetDevices", entry.GetDevices, error)
        && Resolve(FHandle, "QueryDeviceInfo", entry.QueryDeviceInfo, error)
        && Resolve(FHandle, "DIO_ReadAll", entry.ReadAll, error)
        && Resolve(FHandle, "DIO_WriteAll", entry.WriteAll, error)
        && Resolve(FHandle, "ADC_SetConfig", entry.SetConfig, error)
        && Resolve(FHandle, "ADC_GetScanV", entry.GetScanV, error);
    if (!complete) {
        FLoadError = prefix + error;
        // The handle is closed and nulled here so that the destructor does not close it again.
        dlclose(FHandle);
        FHandle = nullptr;
        return;
    }
    FEntry = entry;
}

TDynamicFendraLibrary::~TDynamicFendraLibrary()
{
    if (FHandle != nullptr)
        dlclose(FHandle);
}

uint32_t TDynamicFendraLibrary::Fendra_CloseDevice(int32_t device)
{
    return FEntry.CloseDevice ? FEntry.CloseDevice(device) : LibraryNotLoadedCode;
}

uint32_t TDynamicFendraLibrary::GetDevices()
{
    // This gives an empty mask, so DetectBoards finds no device to query.
    return FEntry.GetDevices ? FEntry.GetDevices() : 0;
}

uint32_t TDynamicFendraLibrary::QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4)
{
    return FEntry.QueryDeviceInfo ? FEntry.QueryDeviceInfo(device, productId, r1, r2, r3, r4) : LibraryNotLoadedCode;
}

uint32_t TDynamicFendraLibrary::DIO_ReadAll(int32_t device, uint32_t* state)
{
    return FEntry.ReadAll ? FEntry.ReadAll(device, state) : LibraryNotLoadedCode;
}

uint32_t TDynamicFendraLibrary::DIO_WriteAll(int32_t device, uint16_t* word)
{
    return FEntry.WriteAll ? FEntry.WriteAll(device, word) : LibraryNotLoadedCode;
}

uint32_t TDynamicFendraLibrary::ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length)
{
    return FEntry.SetConfig ? FEntry.SetConfig(device, block, length) : LibraryNotLoadedCode;
}

uint32_t TDynamicFendraLibrary::ADC_GetScanV(int32_t device, double* volts)
{
    return FEntry.GetScanV ? FEntry.GetScanV(device, volts) : LibraryNotLoadedCode;
}
