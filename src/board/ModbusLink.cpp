#include "board/ModbusLink.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

constexpr std::chrono::milliseconds FirstBackoff{100};
constexpr std::chrono::milliseconds LongestBackoff{2000};

std::string Hex2(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

} // namespace

TModbusLink::TModbusLink(TRigDevice device, std::optional<TModbusRelays> relays, std::optional<TModbusAdc> adc,
                         TRigReport report)
    : FDevice(std::move(device))
    , FRelays(std::move(relays))
    , FAdc(std::move(adc))
    , FReport(std::move(report))
    , FThread([this] { Run(); })
{
}

TModbusLink::~TModbusLink()
{
    {
        const std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    Disconnect();
}

uint32_t TModbusLink::AwaitContact()
{
    std::unique_lock lock(FLock);
    const uint64_t ticket = ++FContactWanted;
    FWake.notify_all();
    const auto bound = std::chrono::milliseconds(3 * FDevice.TimeoutMs + 500);
    FContacted.wait_for(lock, bound, [&] { return FContactDone >= ticket || FStop; });
    if (!FConnected)
        return FLinkFailure.Code;
    if (FRelays && !FConfirmed)
        return FRelayFailure.Code != 0 ? FRelayFailure.Code : RigStatus::NoAnswerYet;
    if (FAdc && FScanFailure.Code != 0)
        return FScanFailure.Code;
    return 0;
}

uint32_t TModbusLink::ReadRelays(uint8_t& state)
{
    const std::lock_guard lock(FLock);
    if (!FConnected)
        return FLinkFailure.Code;
    if (!FConfirmed)
        return FRelayFailure.Code != 0 ? FRelayFailure.Code : RigStatus::NoAnswerYet;
    state = *FConfirmed;
    return 0;
}

uint32_t TModbusLink::WriteRelays(uint8_t mask)
{
    const std::lock_guard lock(FLock);
    if (FWanted != mask) {
        FWanted = mask;
        FRelayFailure = {};
        FWake.notify_all();
    }
    if (!FConnected)
        return FLinkFailure.Code;
    if (FConfirmed == mask)
        return 0;
    if (FRelayFailure.Code != 0)
        return FRelayFailure.Code;
    return RigStatus::Pending;
}

uint32_t TModbusLink::TakeScan(double* volts)
{
    const std::lock_guard lock(FLock);
    if (FScanNumber > FHandedOut) {
        std::copy(FScan.begin(), FScan.end(), volts);
        FHandedOut = FScanNumber;
        return 0;
    }
    if (!FConnected)
        return FLinkFailure.Code;
    if (FScanFailure.Code != 0)
        return FScanFailure.Code;
    return RigStatus::Pending;
}

uint32_t TModbusLink::Health()
{
    const std::lock_guard lock(FLock);
    return FConnected ? 0 : FLinkFailure.Code;
}

std::string TModbusLink::StatusText(bool relays, uint32_t code)
{
    const std::lock_guard lock(FLock);
    if (code == 0 || code == RigStatus::Pending)
        return {};
    const TModbusFailure& failure = !FConnected ? FLinkFailure : relays ? FRelayFailure : FScanFailure;
    return RoleLine(relays, failure.Code != 0 ? failure.Reason : FLinkFailure.Reason);
}

// Under the lock.
std::string TModbusLink::RoleLine(bool relays, const std::string& reason) const
{
    std::string line = std::string(relays ? "Relays: " : "A/D: ") + DeviceText(FDevice, relays ? FRelays->Unit : FAdc->Unit)
                       + ": " + reason;
    // While the module answers, its state is known; once it is lost, a write that closes
    // relays may have reached it even though its answer did not.
    const bool mayBeClosed = FConfirmed ? *FConfirmed != 0xFF : (FWanted && *FWanted != 0xFF) || FMayBeClosed;
    if (relays && mayBeClosed)
        line += "; the relays may still be closed";
    return line;
}

void TModbusLink::Run()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        const TClock::time_point now = TClock::now();
        const bool contact = FContactDone != FContactWanted;
        const uint64_t asked = FContactWanted;

        if (!FConnected) {
            if (!contact && now < FNextConnect) {
                FWake.wait_until(lock, FNextConnect);
                continue;
            }
            lock.unlock();
            TModbusFailure failure = Connect();
            if (failure.Code == 0 && FRelays && FRelays->Watchdog)
                ArmWatchdog(failure);
            lock.lock();
            if (failure.Code != 0) {
                if (FContext != nullptr) {
                    lock.unlock();
                    Disconnect();
                    lock.lock();
                }
                FLinkFailure = failure;
                FBackoff = std::clamp<TClock::duration>(FBackoff * 2, FirstBackoff, LongestBackoff);
                FNextConnect = TClock::now() + FBackoff;
                FContactDone = asked; // a contact that ends here has its answer
                FContacted.notify_all();
            } else {
                FConnected = true;
                FNextPoll = TClock::now(); // the relays and a scan at once: the round ends the contact
            }
            lock.unlock();
            ReportChange();
            lock.lock();
            continue;
        }

        // A write is tried at once, and after a failure again at the next poll.
        const bool writeNeeded = FRelays && FWanted && FConfirmed != FWanted && (FRelayFailure.Code == 0 || now >= FNextPoll);
        const bool pollDue = contact || now >= FNextPoll;
        if (!writeNeeded && !pollDue) {
            FWake.wait_until(lock, FNextPoll);
            continue;
        }
        const bool writing = writeNeeded;
        const uint8_t want = writeNeeded ? *FWanted : 0xFF;
        const std::optional<uint8_t> known = FConfirmed;
        lock.unlock();

        // The round's I/O, without the lock.
        TModbusFailure relayFailure, scanFailure;
        std::optional<uint8_t> confirmed;
        bool relaysAsked = false;
        if (writing) {
            relaysAsked = true;
            if (WriteMask(want, known, relayFailure)) {
                confirmed = FRelays->ReadBack ? ReadMask(relayFailure) : std::optional<uint8_t>(want);
                if (confirmed && *confirmed != want) {
                    relayFailure = {ModbusStatus::BadReply, "read back " + Hex2(*confirmed) + " after writing " + Hex2(want)};
                }
            }
        }
        std::optional<std::array<double, 16>> scan;
        if (pollDue && KeepsConnectionOrNone(relayFailure)) {
            if (FRelays && !writing) {
                relaysAsked = true;
                if (FRelays->ReadBack)
                    confirmed = ReadMask(relayFailure);
                else if (known)
                    // A module without read-back keeps timed outputs and its watchdog armed by the same mask again.
                    confirmed = WriteMask(*known, known, relayFailure) ? known : std::nullopt;
                else
                    // Its state cannot be known: open them all, the safe direction.
                    confirmed = WriteMask(0xFF, std::nullopt, relayFailure) ? std::optional<uint8_t>(0xFF) : std::nullopt;
            }
            if (FAdc && KeepsConnectionOrNone(relayFailure)) {
                std::array<double, 16> volts{};
                if (Scan(volts, scanFailure))
                    scan = volts;
            }
        }
        const bool dropped = !KeepsConnectionOrNone(relayFailure) || !KeepsConnectionOrNone(scanFailure);
        if (dropped)
            Disconnect();

        lock.lock();
        if (confirmed)
            FConfirmed = confirmed;
        if (relaysAsked && (!writing || FWanted == want))
            FRelayFailure = relayFailure;
        if (scan) {
            FScan = *scan;
            ++FScanNumber;
        }
        if (pollDue && FAdc)
            FScanFailure = scanFailure;
        if (pollDue)
            FNextPoll = now + std::chrono::milliseconds(FDevice.PollMs);
        if (dropped) {
            const TModbusFailure& cause = !KeepsConnectionOrNone(relayFailure) ? relayFailure : scanFailure;
            FMayBeClosed = (FConfirmed && *FConfirmed != 0xFF) || (FWanted && *FWanted != 0xFF) || FMayBeClosed;
            FConnected = false;
            FConfirmed.reset(); // the module may change while nobody talks to it (its watchdog)
            // Kept after the reconnection until a request succeeds: the callers see one
            // steady failure, not "on its way" in between.
            FLinkFailure = FRelayFailure = FScanFailure = cause;
            FBackoff = std::clamp<TClock::duration>(FBackoff * 2, FirstBackoff, LongestBackoff);
            FNextConnect = TClock::now() + FBackoff;
        } else if (relayFailure.Code == 0 && scanFailure.Code == 0) {
            FBackoff = {};
            if (FConfirmed)
                FMayBeClosed = false;
        }
        if (contact) {
            FContactDone = asked;
            FContacted.notify_all();
        }
        lock.unlock();
        ReportChange();
        lock.lock();
    }
}

bool TModbusLink::KeepsConnectionOrNone(const TModbusFailure& failure) { return failure.Code == 0 || KeepsConnection(failure); }

TModbusFailure TModbusLink::Connect()
{
    if (const auto* tcp = std::get_if<TModbusTcpAddress>(&FDevice.Where))
        FContext = modbus_new_tcp_pi(tcp->Host.c_str(), std::to_string(tcp->Port).c_str());
    else {
        const TSerialLine& line = std::get<TSerialLine>(FDevice.Where);
        FContext = modbus_new_rtu(line.Path.c_str(), line.Baud, line.Parity, line.DataBits, line.StopBits);
    }
    if (const auto* line = std::get_if<TSerialLine>(&FDevice.Where)) {
        // The line is this program's alone: a second master on the bus would garble both
        // programs' frames. The lock is taken before libmodbus sets the line up.
        FLineLock = open(line->Path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (FLineLock >= 0 && flock(FLineLock, LOCK_EX | LOCK_NB) != 0) {
            Disconnect();
            return {ModbusStatus::Unreachable, "in use by another program"};
        }
    }
    if (FContext == nullptr) {
        const int error = errno;
        Disconnect();
        return {ModbusStatus::Unreachable, "cannot set up: " + ErrorWords(error)};
    }
    const uint32_t ms = static_cast<uint32_t>(FDevice.TimeoutMs);
    modbus_set_response_timeout(FContext, ms / 1000, (ms % 1000) * 1000);
    if (modbus_connect(FContext) != 0) {
        const int error = errno;
        std::string reason = error == ETIMEDOUT ? "no answer to the connection within " + std::to_string(ms) + " ms"
                                                : ErrorWords(error);
        if (error == EACCES && std::holds_alternative<TSerialLine>(FDevice.Where))
            reason += " (is the user in the dialout group?)";
        Disconnect();
        return {ModbusStatus::Unreachable, reason};
    }
    if (std::holds_alternative<TSerialLine>(FDevice.Where))
        ioctl(modbus_get_socket(FContext), TIOCEXCL); // other users' programs cannot open it either
    return {};
}

void TModbusLink::Disconnect()
{
    if (FContext != nullptr) {
        modbus_close(FContext);
        modbus_free(FContext);
        FContext = nullptr;
    }
    if (FLineLock >= 0) {
        close(FLineLock);
        FLineLock = -1;
    }
}

void TModbusLink::Select(int32_t unit) { modbus_set_slave(FContext, unit); }

bool TModbusLink::WriteMask(uint8_t mask, std::optional<uint8_t> known, TModbusFailure& failure)
{
    Select(FRelays->Unit);
    const auto closed = [mask](int32_t k) { return (mask & (1u << k)) == 0; };
    int result = 0;
    switch (FRelays->Style) {
    case TRelayWriteStyle::MultipleCoils: {
        uint8_t coils[8];
        for (int32_t k = 0; k < 8; ++k)
            coils[k] = closed(k) ? 1 : 0;
        result = modbus_write_bits(FContext, FRelays->First, 8, coils);
        break;
    }
    case TRelayWriteStyle::SingleCoils:
        // Opening first: a moment with fewer relays closed is the safe side.
        for (const bool opening : {true, false})
            for (int32_t k = 0; k < 8 && result >= 0; ++k) {
                const bool changes = !known || ((*known ^ mask) & (1u << k)) != 0;
                if (changes && opening != closed(k))
                    result = modbus_write_bit(FContext, FRelays->First + k, closed(k) ? 1 : 0);
            }
        break;
    case TRelayWriteStyle::HoldingRegister:
        result = modbus_write_register(FContext, FRelays->First, static_cast<uint16_t>(~mask & 0xFFu));
        break;
    }
    if (result < 0) {
        failure = ModbusCallFailure(errno, FDevice.TimeoutMs);
        return false;
    }
    return true;
}

std::optional<uint8_t> TModbusLink::ReadMask(TModbusFailure& failure)
{
    Select(FRelays->Unit);
    uint8_t mask = 0xFF;
    if (FRelays->Style == TRelayWriteStyle::HoldingRegister) {
        uint16_t value = 0;
        if (modbus_read_registers(FContext, FRelays->First, 1, &value) != 1) {
            failure = ModbusCallFailure(errno, FDevice.TimeoutMs);
            return std::nullopt;
        }
        mask = static_cast<uint8_t>(~value & 0xFFu);
    } else {
        uint8_t coils[8] = {};
        if (modbus_read_bits(FContext, FRelays->First, 8, coils) != 8) {
            failure = ModbusCallFailure(errno, FDevice.TimeoutMs);
            return std::nullopt;
        }
        for (int32_t k = 0; k < 8; ++k)
            if (coils[k] != 0)
                mask = static_cast<uint8_t>(mask & ~(1u << k));
    }
    return mask;
}

bool TModbusLink::ArmWatchdog(TModbusFailure& failure)
{
    Select(FRelays->Unit);
    const TRelayWatchdog& watchdog = *FRelays->Watchdog;
    if (modbus_write_register(FContext, watchdog.Register, static_cast<uint16_t>(watchdog.Ms / watchdog.StepMs)) < 0) {
        failure = ModbusCallFailure(errno, FDevice.TimeoutMs);
        failure.Reason = "watchdog not armed: " + failure.Reason;
        if (KeepsConnection(failure))
            failure.Code = ModbusStatus::BadReply; // a rig that asks for a watchdog must not run without one
        return false;
    }
    return true;
}

bool TModbusLink::Scan(std::array<double, 16>& volts, TModbusFailure& failure)
{
    Select(FAdc->Unit);
    uint16_t raw[125] = {};
    const int got = FAdc->Kind == TRegisterKind::Input ? modbus_read_input_registers(FContext, FAdc->First, FAdc->Count, raw)
                                                        : modbus_read_registers(FContext, FAdc->First, FAdc->Count, raw);
    if (got != FAdc->Count) {
        failure = got < 0 ? ModbusCallFailure(errno, FDevice.TimeoutMs)
                          : TModbusFailure{ModbusStatus::BadReply, "fewer registers than asked for"};
        return false;
    }
    for (size_t i = 0; i < volts.size(); ++i) {
        const std::optional<TAdcChannel>& channel = FAdc->Channels[i];
        if (!channel) {
            volts[i] = 0.0;
            continue;
        }
        const uint16_t value = raw[channel->Register - FAdc->First];
        const double counts = FAdc->Signed ? static_cast<double>(static_cast<int16_t>(value)) : static_cast<double>(value);
        volts[i] = counts * channel->Scale + channel->Offset;
    }
    return true;
}

// The device's condition in lines, one per role that has trouble; empty while it answers.
void TModbusLink::ReportChange()
{
    std::string condition;
    std::string recovered;
    {
        const std::lock_guard lock(FLock);
        const auto add = [&](bool relays, const TModbusFailure& failure) {
            if (failure.Code != 0)
                condition += RoleLine(relays, failure.Reason) + "\n";
        };
        if (!FConnected) {
            if (FRelays)
                add(true, FLinkFailure);
            if (FAdc)
                add(false, FLinkFailure);
        } else {
            if (FRelays)
                add(true, FRelayFailure);
            if (FAdc)
                add(false, FScanFailure);
        }
        if (condition.empty() && !FReported.empty()) {
            if (FRelays)
                recovered += std::string("Relays: ") + DeviceText(FDevice, FRelays->Unit) + ": answering again\n";
            if (FAdc)
                recovered += std::string("A/D: ") + DeviceText(FDevice, FAdc->Unit) + ": answering again\n";
        }
    }
    if (condition == FReported)
        return;
    FReported = condition;
    if (FReport)
        FReport(condition.empty() ? recovered : condition);
}
