/*
 * Implements the scripted board library. Every entry point appends a record to the call log first,
 * then asks NextResult for its status, and writes its output or changes state only on a zero
 * status. AddDevice builds the device mask and product table that GetDevices and QueryDeviceInfo
 * report. DIO_WriteAll replaces the relay state that DIO_ReadAll later returns, and ADC_GetScanV
 * uses queued scans before falling back to ScanVolts.
 */
#include "ScriptedFendra.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

void TScriptedFendra::AddDevice(int32_t device, uint32_t productId)
{
    // Device 31 sets the top bit of the 32-bit mask; 32 or a negative index would shift out of
    // range, so both throw before the mask is touched.
    if (device < 0 || device >= FendraDeviceCount)
        throw std::out_of_range("device index outside 0 to 31");
    FDeviceMask |= uint32_t{1} << device;
    FProductIds[device] = productId;
}

uint32_t TScriptedFendra::RelayState(int32_t device) const
{
    const auto it = FRelayStates.find(device);
    // A device that was never set or successfully written reads 0xFF.
    return it == FRelayStates.end() ? 0xFFu : it->second;
}

std::vector<TScriptedFendra::TRecord> TScriptedFendra::CallsOf(TCall call) const
{
    std::vector<TRecord> found;
    std::copy_if(FCalls.begin(), FCalls.end(), std::back_inserter(found),
        [call](const TRecord& r) { return r.Call == call; });
    return found;
}

std::vector<uint16_t> TScriptedFendra::WrittenWords() const
{
    std::vector<uint16_t> words;
    for (const TRecord& r : FCalls)
        if (r.Call == TCall::WriteAll && r.Result == 0)
            words.push_back(r.Word);
    return words;
}

uint32_t TScriptedFendra::NextResult(TCall call, int32_t device)
{
    // Queues are searched before defaults, and the device's own key before AnyDevice, so a one-off
    // result queued for device 1 wins over a default of 5 set for all devices; an emptied queue
    // falls through to the defaults.
    for (const TKey& key : {TKey{call, device}, TKey{call, AnyDevice}}) {
        auto queue = FQueues.find(key);
        if (queue != FQueues.end() && !queue->second.empty()) {
            const uint32_t result = queue->second.front();
            queue->second.pop_front();
            return result;
        }
    }
    for (const TKey& key : {TKey{call, device}, TKey{call, AnyDevice}}) {
        const auto found = FDefaults.find(key);
        if (found != FDefaults.end())
            return found->second;
    }
    return 0;
}

uint32_t TScriptedFendra::Fendra_CloseDevice(int32_t device)
{
    // The record is added before the result is known, so the log keeps call order for failing
    // calls too.
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::CloseDevice;
    r.Device = device;
    r.Result = NextResult(TCall::CloseDevice, device);
    return r.Result;
}

uint32_t TScriptedFendra::GetDevices()
{
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::GetDevices;
    // GetDevices skips NextResult: its result is the mask itself, e.g. devices 0 and 1 give 0x3.
    r.Result = FDeviceMask;
    return r.Result;
}

uint32_t TScriptedFendra::QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4)
{
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::QueryDeviceInfo;
    r.Device = device;
    r.NullExtras = r1 == nullptr && r2 == nullptr && r3 == nullptr && r4 == nullptr;
    r.Result = NextResult(TCall::QueryDeviceInfo, device);
    if (r.Result == 0) {
        const auto it = FProductIds.find(device);
        // A device queried without AddDevice reports product 0.
        r.Value = it == FProductIds.end() ? 0 : it->second;
        *productId = r.Value;
    }
    return r.Result;
}

uint32_t TScriptedFendra::DIO_ReadAll(int32_t device, uint32_t* state)
{
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::ReadAll;
    r.Device = device;
    r.Result = NextResult(TCall::ReadAll, device);
    if (r.Result == 0) {
        r.Value = RelayState(device);
        *state = r.Value;
    }
    return r.Result;
}

uint32_t TScriptedFendra::DIO_WriteAll(int32_t device, uint16_t* word)
{
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::WriteAll;
    r.Device = device;
    r.Word = *word;
    r.Result = NextResult(TCall::WriteAll, device);
    // A queued failure leaves the stored state alone, so DIO_ReadAll keeps returning the previous
    // word.
    if (r.Result == 0)
        FRelayStates[device] = *word;
    return r.Result;
}

uint32_t TScriptedFendra::ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length)
{
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::SetConfig;
    r.Device = device;
    r.Length = *length;
    // AdcConfigLength bytes are copied whatever length the caller passed; Length keeps the passed
    // value so a test can compare the two.
    r.Block.assign(block, block + AdcConfigLength);
    r.Result = NextResult(TCall::SetConfig, device);
    return r.Result;
}

uint32_t TScriptedFendra::ADC_GetScanV(int32_t device, double* volts)
{
    TRecord& r = FCalls.emplace_back();
    r.Call = TCall::GetScanV;
    r.Device = device;
    r.Result = NextResult(TCall::GetScanV, device);
    if (r.Result == 0) {
        TScan scan = ScanVolts;
        // Queued scans are used once each, in order; once none remain every call gives ScanVolts.
        if (!FScans.empty()) {
            scan = FScans.front();
            FScans.pop_front();
        }
        std::copy(scan.begin(), scan.end(), volts);
    }
    return r.Result;
}
