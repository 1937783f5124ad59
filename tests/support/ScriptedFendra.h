#pragma once

#include "board/FendraLibrary.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// A board library for tests: it answers from what the test set up and records every call
// with its arguments, in order.
//
// Results: each call gives, in this order of precedence, the next one-off result queued for
// that call and device, the next one queued for that call on any device, the default set
// for that call and device, the default set for that call, or 0. A failing call leaves its
// output untouched.
//
// Values: GetDevices gives the mask of the devices added; QueryDeviceInfo the product ID
// added with the device; DIO_ReadAll the device's relay state (0xFF unless set), which a
// successful DIO_WriteAll replaces with the word written; ADC_GetScanV the next queued scan,
// or else ScanVolts.
class TScriptedFendra : public TFendraLibrary {
public:
    enum class TCall { CloseDevice, GetDevices, QueryDeviceInfo, ReadAll, WriteAll, SetConfig, GetScanV };

    struct TRecord {
        TCall Call = TCall::GetDevices;
        int32_t Device = -1;          // -1 for GetDevices
        uint32_t Result = 0;          // the status given; the mask for GetDevices
        uint16_t Word = 0;            // DIO_WriteAll: the word written
        uint32_t Value = 0;           // DIO_ReadAll: the state given; QueryDeviceInfo: the ID given
        uint32_t Length = 0;          // ADC_SetConfig: the length the caller passed
        std::vector<uint8_t> Block;   // ADC_SetConfig: the 20 bytes of the block
        bool NullExtras = true;       // QueryDeviceInfo: the four trailing pointers were null
    };

    using TScan = std::array<double, AdcChannelCount>;

    void AddDevice(int32_t device, uint32_t productId);
    void SetRelayState(int32_t device, uint32_t state) { FRelayStates[device] = state; }
    uint32_t RelayState(int32_t device) const;

    void SetResult(TCall call, uint32_t result) { FDefaults[{call, AnyDevice}] = result; }
    void SetResult(TCall call, int32_t device, uint32_t result) { FDefaults[{call, device}] = result; }
    void QueueResult(TCall call, uint32_t result) { FQueues[{call, AnyDevice}].push_back(result); }
    void QueueResult(TCall call, int32_t device, uint32_t result) { FQueues[{call, device}].push_back(result); }

    TScan ScanVolts{};
    void QueueScan(const TScan& volts) { FScans.push_back(volts); }

    std::string LoadErrorText;
    uint32_t PendingStatus = 0; // a status that means "on its way", as a device's provider gives; 0: none
    std::map<uint32_t, std::string> StatusWords; // StatusText's words for a status, on any device

    const std::vector<TRecord>& Calls() const { return FCalls; }
    std::vector<TRecord> CallsOf(TCall call) const;
    // The words of the successful relay writes, in order.
    std::vector<uint16_t> WrittenWords() const;
    void ClearCalls() { FCalls.clear(); }

    uint32_t Fendra_CloseDevice(int32_t device) override;
    uint32_t GetDevices() override;
    uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4) override;
    uint32_t DIO_ReadAll(int32_t device, uint32_t* state) override;
    uint32_t DIO_WriteAll(int32_t device, uint16_t* word) override;
    uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length) override;
    uint32_t ADC_GetScanV(int32_t device, double* volts) override;
    std::string LoadError() const override { return LoadErrorText; }
    bool IsPending(uint32_t status) const override { return PendingStatus != 0 && status == PendingStatus; }
    std::string StatusText(int32_t, uint32_t status) const override
    {
        const auto words = StatusWords.find(status);
        return words != StatusWords.end() ? words->second : std::string();
    }

private:
    static constexpr int32_t AnyDevice = -2;
    using TKey = std::pair<TCall, int32_t>;

    uint32_t NextResult(TCall call, int32_t device);

    uint32_t FDeviceMask = 0;
    std::map<int32_t, uint32_t> FProductIds;
    std::map<int32_t, uint32_t> FRelayStates;
    std::map<TKey, uint32_t> FDefaults;
    std::map<TKey, std::deque<uint32_t>> FQueues;
    std::deque<TScan> FScans;
    std::vector<TRecord> FCalls;
};
