/*
 * Drives a Modbus module's relays, its A/D, or both, through libmodbus over TCP or an RTU serial
 * line. Connect opens the context, takes an exclusive lock on a serial line, and arms the relay
 * watchdog when the rig file gives one. SwitchRelays writes a mask and confirms it by reading back
 * where the module allows, and PollRelays reads the relays or writes them again. Scan reads a
 * block of registers and scales each channel to volts. Each request first selects the relays' or
 * the A/D's unit, since both share one context.
 */
#include "board/ModbusLink.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

constexpr std::chrono::milliseconds FirstBackoff{100};
constexpr std::chrono::milliseconds LongestBackoff{2000};

} // namespace

TModbusLink::TModbusLink(TRigDevice device, std::optional<TModbusRelays> relays, std::optional<TModbusAdc> adc,
                         TRigReport report)
    : TDeviceLink(std::move(device), relays.has_value(), adc.has_value(), {FirstBackoff, LongestBackoff, 3},
                  "; the relays may still be closed", std::move(report))
    , FRelays(std::move(relays))
    , FAdc(std::move(adc))
{
    Start();
}

TModbusLink::~TModbusLink()
{
    // Stop comes before Disconnect, which frees the context and releases the line lock.
    Stop();
    Disconnect();
}

// Picks the unit of the role asked for: the relays' unit or the A/D's.
std::string TModbusLink::RoleDevice(bool relays) const { return DeviceText(FDevice, relays ? FRelays->Unit : FAdc->Unit); }

// An exception reply leaves the connection usable.
bool TModbusLink::Drops(const TLinkFailure& failure) const { return failure.Code != 0 && !KeepsConnection(failure); }

TLinkFailure TModbusLink::Connect(std::string&)
{
    TModbusFailure failure = Open();
    // The watchdog is armed on each successful connect, so a reconnect arms it again.
    if (failure.Code == 0 && FRelays && FRelays->Watchdog)
        ArmWatchdog(failure);
    return failure;
}

std::optional<uint8_t> TModbusLink::SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure)
{
    if (!WriteMask(mask, known, failure))
        return std::nullopt;
    // Without read-back, the written mask is taken as confirmed.
    const std::optional<uint8_t> confirmed = FRelays->ReadBack ? ReadMask(failure) : std::optional<uint8_t>(mask);
    if (confirmed && *confirmed != mask)
        failure = {ModbusStatus::BadReply, "read back " + MaskText(*confirmed) + " after writing " + MaskText(mask)};
    return confirmed;
}

std::optional<uint8_t> TModbusLink::PollRelays(std::optional<uint8_t> known, TLinkFailure& failure)
{
    if (FRelays->ReadBack)
        return ReadMask(failure);
    if (known)
        // A module without read-back keeps timed outputs and its watchdog armed by the same mask again.
        return WriteMask(*known, known, failure) ? known : std::nullopt;
    // Its state cannot be known: open them all, the safe direction.
    return WriteMask(0xFF, std::nullopt, failure) ? std::optional<uint8_t>(0xFF) : std::nullopt;
}

TModbusFailure TModbusLink::Open()
{
    // modbus_new_tcp_pi takes the port as a string, e.g. 502 as "502".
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
    // A context that could not be made is reported with its errno; Disconnect also drops any line
    // lock taken above.
    if (FContext == nullptr) {
        const int error = errno;
        Disconnect();
        return {ModbusStatus::Unreachable, "cannot set up: " + ErrorWords(error)};
    }
    const uint32_t ms = static_cast<uint32_t>(FDevice.TimeoutMs);
    // Splits the timeout into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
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
    // Each step resets its handle, so a second call does nothing.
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

// libmodbus addresses the following requests to this unit id.
void TModbusLink::Select(int32_t unit) { modbus_set_slave(FContext, unit); }

bool TModbusLink::WriteMask(uint8_t mask, std::optional<uint8_t> known, TModbusFailure& failure)
{
    Select(FRelays->Unit);
    // A clear program bit means a closed relay, which is coil value 1.
    const auto closed = [mask](int32_t k) { return (mask & (1u << k)) == 0; };
    int result = 0;
    switch (FRelays->Style) {
    // Writes all eight coils from First in one request: mask 0xFE writes coil First as 1 and the
    // other seven as 0.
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
                // Without known, every coil is written. Once one write fails, result goes negative
                // and no further coil is written in either pass.
                const bool changes = !known || ((*known ^ mask) & (1u << k)) != 0;
                if (changes && opening != closed(k))
                    result = modbus_write_bit(FContext, FRelays->First + k, closed(k) ? 1 : 0);
            }
        break;
    case TRelayWriteStyle::HoldingRegister:
        // The register holds the closed relays as set bits: mask 0xFE writes 0x0001.
        result = modbus_write_register(FContext, FRelays->First, static_cast<uint16_t>(~mask & 0xFFu));
        break;
    }
    if (result < 0) {
        // ModbusCallFailure gets the errno left by the failing call, together with the timeout.
        failure = ModbusCallFailure(errno, FDevice.TimeoutMs);
        return false;
    }
    return true;
}

std::optional<uint8_t> TModbusLink::ReadMask(TModbusFailure& failure)
{
    Select(FRelays->Unit);
    uint8_t mask = 0xFF;
    // Reads back in the encoding WriteMask used: a register with closed relays as set bits, or
    // eight coils where nonzero means closed. Register 0x0001 reads as 0xFE.
    if (FRelays->Style == TRelayWriteStyle::HoldingRegister) {
        uint16_t value = 0;
        // Any count other than the one register asked for is a failure, as is any count other than
        // eight coils below.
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
    // The register gets the timeout in the module's steps: 5000 ms with 100 ms steps writes 50,
    // and the division truncates.
    if (modbus_write_register(FContext, watchdog.Register, static_cast<uint16_t>(watchdog.Ms / watchdog.StepMs)) < 0) {
        failure = ModbusCallFailure(errno, FDevice.TimeoutMs);
        failure.Reason = "watchdog not armed: " + failure.Reason;
        if (KeepsConnection(failure))
            failure.Code = ModbusStatus::BadReply; // a rig that asks for a watchdog must not run without one
        return false;
    }
    return true;
}

bool TModbusLink::Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure)
{
    Select(FAdc->Unit);
    // 125 is the largest register count Modbus allows in one read request.
    uint16_t raw[125] = {};
    const int got = FAdc->Kind == TRegisterKind::Input ? modbus_read_input_registers(FContext, FAdc->First, FAdc->Count, raw)
                                                        : modbus_read_registers(FContext, FAdc->First, FAdc->Count, raw);
    // A short read without an error is a BadReply; a negative result is described from errno.
    if (got != FAdc->Count) {
        failure = got < 0 ? ModbusCallFailure(errno, FDevice.TimeoutMs)
                          : TModbusFailure{ModbusStatus::BadReply, "fewer registers than asked for"};
        return false;
    }
    // Every slot is filled, and a channel the rig file leaves out reads 0.0 volts.
    for (size_t i = 0; i < volts.size(); ++i) {
        const std::optional<TAdcChannel>& channel = FAdc->Channels[i];
        if (!channel) {
            volts[i] = 0.0;
            continue;
        }
        // Register numbers are absolute, so their offset from First indexes the block just read.
        const uint16_t value = raw[channel->Register - FAdc->First];
        // With Signed, the word is read as two's complement: 0xFFFF is -1 count, while unsigned it
        // is 65535. Volts are counts times Scale plus Offset.
        const double counts = FAdc->Signed ? static_cast<double>(static_cast<int16_t>(value)) : static_cast<double>(value);
        volts[i] = counts * channel->Scale + channel->Offset;
    }
    return true;
}
