/*
 * Stands in for the relay and A/D board library, answering each board call from configured state
 * and a monotonic clock instead of hardware. DIO_WriteAll records which relays close and when, and
 * counts the closes that trigger supply changes. ADC_SetConfig stamps the moment that timed supply
 * changes and timed failures count from. ADC_GetScanV combines these into readings with seeded
 * noise. Every board call first checks the board and its arguments, and only then consumes an
 * injected failure; failures, successful relay writes and configurations go to the optional trace
 * file.
 */
#include "board/SimulatedRig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// later - earlier in counter ticks; 0 when later is not after earlier, and saturated
// rather than wrapped for counters far apart.
int64_t TicksBetween(int64_t later, int64_t earlier)
{
    // Example: later 5, earlier 8 gives -3, clamped to 0. When the subtraction overflows, the true
    // difference has the sign of later minus earlier, so it becomes the largest int64_t when later
    // is ahead and 0 otherwise.
    int64_t ticks = 0;
    if (__builtin_sub_overflow(later, earlier, &ticks))
        return later > earlier ? std::numeric_limits<int64_t>::max() : 0;
    return std::max<int64_t>(ticks, 0);
}

std::string Hex2(uint32_t value)
{
    char text[16];
    // At least two digits, so 15 shows as 0x0F; wider values print in full, such as 0x1FF.
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

} // namespace

TSimulatedRig::TSimulatedRig(TSimulatedRigConfig config, const TMonotonicClock& clock)
    : FConfig(std::move(config))
    , FClock(clock)
    , FStartCounter(clock.Counter())
    , FNoise(FConfig.Seed)
    , FRelays(FConfig.StartRelays)
{
    // Relays closed at start count as closed since construction, so their first scan ramps from
    // this moment rather than from counter 0.
    FClosedAt.fill(FStartCounter);
    // One slot per configured change, kept in step with Supplies[k].Changes so DIO_WriteAll and
    // SupplyVolts can index both with the same i.
    for (int32_t k = 0; k < RigSupplyCount; ++k)
        FCloseChangeFiredAt[k].resize(FConfig.Supplies[k].Changes.size());
    // Untimed failures queue per call in the order given; a timed one takes the single slot of its
    // call, so a second timed failure for the same call replaces the first.
    for (const TRigFailure& failure : FConfig.Failures) {
        if (failure.AfterSeconds)
            FTimedFailures[static_cast<size_t>(failure.Call)] = {failure.Code, failure.Count, *failure.AfterSeconds};
        else
            FFailures[static_cast<size_t>(failure.Call)].push_back({failure.Code, failure.Count});
    }

    if (!FConfig.TraceFile.empty()) {
        // Truncated at every start, as its times count from this start. O_NOFOLLOW: a
        // planted symbolic link must not redirect the write to another file.
        FTraceFd = open(FConfig.TraceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (FTraceFd < 0)
            throw TSimulatedRigError(FConfig.TraceFile.string(), 0,
                std::string("trace file not opened: ") + std::strerror(errno));
    }
}

TSimulatedRig::~TSimulatedRig()
{
    if (FTraceFd >= 0)
        close(FTraceFd);
}

bool TSimulatedRig::HasBoard(int32_t device, int32_t index) const
{
    // Each board answers only at its own index: device 0 is the relay board, device 1 the A/D
    // board, and a board configured as missing answers at neither.
    if (device != index)
        return false;
    return index == RelayBoardIndex ? !FConfig.RelayBoardMissing : !FConfig.AdcBoardMissing;
}

uint32_t TSimulatedRig::InjectedFailure(TRigCall call)
{
    // A timed failure is checked first and, once its delay since the last ADC_SetConfig has
    // passed, wins even over failures pushed by FailFromNow; before any configuration it cannot
    // fire. Left counts down and drops the entry at zero, while Left 0 is never decremented and
    // stays until AnswerAgain.
    if (std::optional<TTimedFailure>& timed = FTimedFailures[static_cast<size_t>(call)];
        timed && FConfiguredAt && SecondsSince(*FConfiguredAt) >= timed->AfterSeconds) {
        const uint32_t code = timed->Code;
        if (timed->Left > 0 && --timed->Left == 0)
            timed.reset();
        return code;
    }
    // Otherwise the front of the queue answers: a failure with Left 3 fails the next three calls,
    // then the next queued one takes over.
    std::deque<TPendingFailure>& pending = FFailures[static_cast<size_t>(call)];
    if (pending.empty())
        return 0;
    const uint32_t code = pending.front().Code;
    if (pending.front().Left > 0 && --pending.front().Left == 0)
        pending.pop_front();
    return code;
}

double TSimulatedRig::SecondsSince(int64_t counter) const
{
    // A frequency reported as 0 or negative is treated as 1, keeping the division defined.
    const int64_t frequency = std::max<int64_t>(FClock.Frequency(), 1);
    return static_cast<double>(TicksBetween(FClock.Counter(), counter)) / static_cast<double>(frequency);
}

void TSimulatedRig::Trace(const std::string& text)
{
    if (FTraceFd < 0)
        return;
    const int64_t frequency = std::max<int64_t>(FClock.Frequency(), 1);
    // The product is formed in 128 bits because ticks times 1000 can exceed int64_t. Example:
    // 2,500,000 ticks at 1,000,000 per second give 2500 ms.
    const __int128 ms = static_cast<__int128>(TicksBetween(FClock.Counter(), FStartCounter)) * 1000 / frequency;
    const int64_t shown = ms > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(ms);
    // One write per line, so a killed program still leaves whole lines behind.
    const std::string line = std::to_string(shown) + " " + text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t wrote = write(FTraceFd, line.data() + done, line.size() - done);
        // A write interrupted by a signal is retried; a partial write continues with the rest of
        // the line.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // the trace only observes; a full disk must not fail the board call
        done += static_cast<size_t>(wrote);
    }
}

void TSimulatedRig::TraceFailure(TRigCall call, uint32_t code, const std::string& detail)
{
    // Example: DIO_WriteAll 0x0F error 32, the detail appearing only when one is given.
    Trace(std::string(RigCallName(call)) + " " + (detail.empty() ? "" : detail + " ") + "error " + std::to_string(code));
}

double TSimulatedRig::SupplyVolts(int32_t k) const
{
    if (k < 0 || k >= RigSupplyCount)
        return 0.0;
    const TSupplyConfig& supply = FConfig.Supplies[k];
    const int64_t frequency = std::max<int64_t>(FClock.Frequency(), 1);
    // Change times are compared as seconds since construction, so timed and close-bound changes
    // share one scale.
    const auto sinceStart = [&](int64_t counter) {
        return static_cast<double>(TicksBetween(counter, FStartCounter)) / static_cast<double>(frequency);
    };

    // Of the changes that have happened, the latest one holds; on a tie the later line.
    double volts = supply.Volts;
    std::optional<double> latest;
    for (size_t i = 0; i < supply.Changes.size(); ++i) {
        const TSupplyChange& change = supply.Changes[i];
        std::optional<double> firedAt;
        // A close-bound change counts only once DIO_WriteAll has recorded the close it is bound
        // to.
        if (change.OnClose) {
            if (FCloseChangeFiredAt[k][i])
                firedAt = sinceStart(*FCloseChangeFiredAt[k][i]);
        } else if (FConfiguredAt && SecondsSince(*FConfiguredAt) >= change.Seconds) {
            firedAt = sinceStart(*FConfiguredAt) + change.Seconds;
        }
        if (firedAt && (!latest || *firedAt >= *latest)) {
            latest = firedAt;
            volts = change.Volts;
        }
    }
    return volts;
}

void TSimulatedRig::FailFromNow(TRigCall call, uint32_t code, int32_t count)
{
    // Pushed to the front, so it answers before the queued configured failures; a timed failure
    // whose delay has passed is still checked first in InjectedFailure.
    FFailures[static_cast<size_t>(call)].push_front({code, count});
}

void TSimulatedRig::AnswerAgain(TRigCall call)
{
    // Drops both the queue and the timed slot, so configured failures of this call do not return
    // later.
    FFailures[static_cast<size_t>(call)].clear();
    FTimedFailures[static_cast<size_t>(call)].reset();
}

uint32_t TSimulatedRig::Fendra_CloseDevice(int32_t)
{
    const uint32_t code = InjectedFailure(TRigCall::Fendra_CloseDevice);
    // No board check here: any device number reaches the injected failures.
    if (code != 0)
        TraceFailure(TRigCall::Fendra_CloseDevice, code);
    return code;
}

uint32_t TSimulatedRig::GetDevices()
{
    if (const uint32_t code = InjectedFailure(TRigCall::GetDevices); code != 0) {
        TraceFailure(TRigCall::GetDevices, code);
        return 0; // no status to give: an enumeration that fails finds nothing
    }
    uint32_t mask = 0;
    // Bit i is set for a present board at index i, so both present give 0x3.
    if (!FConfig.RelayBoardMissing)
        mask |= uint32_t{1} << RelayBoardIndex;
    if (!FConfig.AdcBoardMissing)
        mask |= uint32_t{1} << AdcBoardIndex;
    return mask;
}

uint32_t TSimulatedRig::QueryDeviceInfo(int32_t device, uint32_t* productId, void*, void*, void*, void*)
{
    const bool relay = HasBoard(device, RelayBoardIndex);
    uint32_t code = 0;
    // Board and argument errors are decided before InjectedFailure, so a call rejected for them
    // consumes no injected failure; the same order holds in each call below.
    if (!relay && !HasBoard(device, AdcBoardIndex))
        code = NoDeviceCode;
    else if (productId == nullptr)
        code = BadArgumentCode;
    else
        code = InjectedFailure(TRigCall::QueryDeviceInfo);
    if (code != 0) {
        TraceFailure(TRigCall::QueryDeviceInfo, code);
        return code;
    }
    *productId = relay ? RelayProductId : AdcProductId;
    return 0;
}

uint32_t TSimulatedRig::DIO_ReadAll(int32_t device, uint32_t* state)
{
    uint32_t code = 0;
    if (!HasBoard(device, RelayBoardIndex))
        code = NoDeviceCode;
    else if (state == nullptr)
        code = BadArgumentCode;
    else
        code = InjectedFailure(TRigCall::DIO_ReadAll);
    if (code != 0) {
        TraceFailure(TRigCall::DIO_ReadAll, code);
        return code;
    }
    *state = FRelays | FConfig.RelayReadHighBits;
    return 0;
}

uint32_t TSimulatedRig::DIO_WriteAll(int32_t device, uint16_t* word)
{
    uint32_t code = 0;
    if (!HasBoard(device, RelayBoardIndex))
        code = NoDeviceCode;
    else if (word == nullptr)
        code = BadArgumentCode;
    else
        code = InjectedFailure(TRigCall::DIO_WriteAll);
    if (code != 0) {
        // The requested word is traced when one was given, although the relays stay as they were.
        TraceFailure(TRigCall::DIO_WriteAll, code, word != nullptr ? Hex2(*word) : std::string());
        return code;
    }

    // Only the low byte drives relays; higher bits of the word are dropped.
    const uint8_t relays = static_cast<uint8_t>(*word & 0xFFu);
    const int64_t now = FClock.Counter();
    for (int32_t k = 0; k < RigSupplyCount; ++k) {
        const uint8_t bit = static_cast<uint8_t>(1u << k);
        // A relay closes when its bit goes from 1 (open) to 0. Example: relays 0xFF and word 0xFE
        // close relay 0 only; writing 0xFE again closes nothing.
        if ((FRelays & bit) == 0 || (relays & bit) != 0)
            continue;
        FClosedAt[k] = now;
        // The close count is never reset, so a change with CloseNumber 2 fires on the second close
        // since construction and never again.
        ++FCloseCount[k];
        const std::vector<TSupplyChange>& changes = FConfig.Supplies[k].Changes;
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].OnClose && changes[i].CloseNumber == FCloseCount[k])
                FCloseChangeFiredAt[k][i] = now;
    }
    FRelays = relays;
    Trace("DIO_WriteAll " + Hex2(*word));
    return 0;
}

uint32_t TSimulatedRig::ADC_SetConfig(int32_t device, uint8_t* block, uint32_t* length)
{
    uint32_t code = 0;
    if (!HasBoard(device, AdcBoardIndex))
        code = NoDeviceCode;
    else if (block == nullptr || length == nullptr || *length != AdcConfigLength)
        code = BadArgumentCode;
    else
        code = InjectedFailure(TRigCall::ADC_SetConfig);
    if (code != 0) {
        TraceFailure(TRigCall::ADC_SetConfig, code);
        return code;
    }
    // Each successful configuration restarts the time that timed supply changes and timed failures
    // count from.
    FConfiguredAt = FClock.Counter();
    Trace("ADC_SetConfig ok");
    return 0;
}

uint32_t TSimulatedRig::ADC_GetScanV(int32_t device, double* volts)
{
    uint32_t code = 0;
    if (!HasBoard(device, AdcBoardIndex))
        code = NoDeviceCode;
    else if (volts == nullptr)
        code = BadArgumentCode;
    else
        code = InjectedFailure(TRigCall::ADC_GetScanV);
    if (code != 0) {
        TraceFailure(TRigCall::ADC_GetScanV, code);
        return code;
    }

    for (int32_t channel = 0; channel < AdcChannelCount; ++channel) {
        // Drawn for every channel on every scan, so the same seed gives the same readings
        // whatever the relays do.
        const double unit = static_cast<double>(FNoise()) / static_cast<double>(std::mt19937::max());
        // unit lies in [0, 1], so value lies within plus or minus NoiseVolts; unit 0.75 with 0.003
        // V gives +0.0015 V.
        double value = (2.0 * unit - 1.0) * FConfig.NoiseVolts;
        // Only channels below RigSupplyCount carry a supply, and only while the relay's bit is
        // clear.
        if (channel < RigSupplyCount && (FRelays & (1u << channel)) == 0) {
            const double closedFor = SecondsSince(FClosedAt[channel]);
            // Linear ramp: with RiseSeconds 0.030 and 0.015 s closed, rise is 0.5 and a 5 V supply
            // reads 2.5 V plus noise; a rise time of 0 gives the full voltage at once.
            const double rise = FConfig.RiseSeconds > 0.0 ? std::min(closedFor / FConfig.RiseSeconds, 1.0) : 1.0;
            value += SupplyVolts(channel) * rise;
        }
        volts[channel] = value;
    }
    return 0;
}
