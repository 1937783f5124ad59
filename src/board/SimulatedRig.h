#pragma once

#include "board/FendraLibrary.h"
#include "board/SimulatedRigConfig.h"
#include "platform/MonotonicClock.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

// A relay board and an A/D board without hardware. Supply k's volts appear on A/D channel
// k only while relay k is closed, ramping up over the rise time after it closes; an open
// relay, and channels 8 to 15, read only noise. All timing comes from the clock given, so
// tests step it exactly. Faults and the trace file come from the configuration.
class TSimulatedRig final : public TFendraLibrary {
public:
    static constexpr int32_t RelayBoardIndex = 0;
    static constexpr int32_t AdcBoardIndex = 1;
    static constexpr uint32_t RelayProductId = 0x8014;
    static constexpr uint32_t AdcProductId = 0x8040;
    // The rig's own codes: a call to an index without that kind of board, and a null
    // pointer or a configuration length other than 20.
    static constexpr uint32_t NoDeviceCode = 1;
    static constexpr uint32_t BadArgumentCode = 2;

    // Throws TSimulatedRigError when the trace file cannot be opened.
    TSimulatedRig(TSimulatedRigConfig config, const TMonotonicClock& clock);
    ~TSimulatedRig() override;
    TSimulatedRig(const TSimulatedRig&) = delete;
    TSimulatedRig& operator=(const TSimulatedRig&) = delete;

    uint32_t Fendra_CloseDevice(int32_t device) override;
    uint32_t GetDevices() override;
    uint32_t QueryDeviceInfo(int32_t device, uint32_t* productId, void* r1, void* r2, void* r3, void* r4) override;
    uint32_t DIO_ReadAll(int32_t device, uint32_t* state) override;
    uint32_t DIO_WriteAll(int32_t device, uint16_t* word) override;
    uint32_t ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length) override;
    uint32_t ADC_GetScanV(int32_t device, double* volts) override;

    // Supply k's output now, before the relay and the rise time apply.
    double SupplyVolts(int32_t k) const;

    // For tests that bring a program to a given moment first: the next count calls of the
    // call (0: every call) fail with code from now on, ahead of any failure configured for
    // it. AnswerAgain ends every failure of the call.
    void FailFromNow(TRigCall call, uint32_t code, int32_t count);
    void AnswerAgain(TRigCall call);

private:
    struct TPendingFailure {
        uint32_t Code;
        int32_t Left; // 0: always
    };
    struct TTimedFailure {
        uint32_t Code;
        int32_t Left; // 0: always
        double AfterSeconds;
    };

    bool HasBoard(int32_t device, int32_t index) const;
    // The code of an injected failure for this call, or 0; counts it down.
    uint32_t InjectedFailure(TRigCall call);
    // Seconds since the counter value given, never negative.
    double SecondsSince(int64_t counter) const;
    void Trace(const std::string& text);
    void TraceFailure(TRigCall call, uint32_t code, const std::string& detail = {});

    TSimulatedRigConfig FConfig;
    const TMonotonicClock& FClock;
    int64_t FStartCounter;
    int FTraceFd = -1;
    std::mt19937 FNoise;

    uint8_t FRelays;
    std::array<int64_t, RigSupplyCount> FClosedAt{};
    std::array<int64_t, RigSupplyCount> FCloseCount{};
    // Per supply, per change: when a change bound to a relay closing fired.
    std::array<std::vector<std::optional<int64_t>>, RigSupplyCount> FCloseChangeFiredAt;
    std::optional<int64_t> FConfiguredAt;
    std::array<std::deque<TPendingFailure>, RigCallCount> FFailures;
    std::array<std::optional<TTimedFailure>, RigCallCount> FTimedFailures;
};
