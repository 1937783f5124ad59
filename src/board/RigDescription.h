#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A rig of the lab's own devices as the rig file describes it: where each device is and how
// the relays and the A/D readings map onto it. Plain values; each protocol family's provider
// turns them into the seven board calls. docs/hardware.md gives the file format.

// Modbus TCP: a host name or address, and a port.
struct TModbusTcpAddress {
    std::string Host;
    uint16_t Port = 502;
};

// Modbus RTU: a serial line such as /dev/ttyUSB0 at 9600 8N1.
struct TSerialLine {
    std::string Path;
    int32_t Baud = 9600;
    int32_t DataBits = 8;
    char Parity = 'N'; // N, E or O
    int32_t StopBits = 1;
};

// SCPI over TCP: an instrument's raw socket.
struct TScpiTcpAddress {
    std::string Host;
    uint16_t Port = 5025;
};

// SCPI over USB: the kernel's usbtmc device file, such as /dev/usbtmc0.
struct TScpiUsbtmcPath {
    std::string Path;
};

// A USB HID relay board (16c0:05df) by the 5-character id it reports; an empty Id: the only
// board plugged in.
struct THidRelayBoardId {
    std::string Id;
};

// The commands an SCPI instrument is driven with; "{channels}" stands for the scan's channel
// list, "{output}" for one output's number.
struct TScpiCommands {
    std::vector<std::string> Setup{"CONF:VOLT:DC (@{channels})", "ROUT:SCAN (@{channels})"}; // after each connection
    std::string Read = "READ?";               // one scan: a number per channel, in list order
    std::string On = "OUTP ON,(@{output})";   // closes the relay
    std::string Off = "OUTP OFF,(@{output})"; // opens it
    std::string State = "OUTP? (@{output})";  // 1 or ON while on
    std::string Measure = "MEAS:VOLT? (@{output})";
};

// One connection, served by one thread: every unit reached through it shares its wire.
struct TRigDevice {
    std::string Name;
    std::variant<TModbusTcpAddress, TSerialLine, TScpiTcpAddress, TScpiUsbtmcPath, THidRelayBoardId> Where;
    int32_t TimeoutMs = 500; // per request, and for a TCP connect
    int32_t PollMs = 50;     // the shortest time between two scans, or two relay read-backs
    int32_t CommandDelayMs = 0; // SCPI: the least time between two commands
    TScpiCommands Commands;     // SCPI only
    int32_t Line = 0;           // where the file declared it
};

inline bool IsScpi(const TRigDevice& device)
{
    return std::holds_alternative<TScpiTcpAddress>(device.Where) || std::holds_alternative<TScpiUsbtmcPath>(device.Where);
}
inline bool IsHidRelay(const TRigDevice& device) { return std::holds_alternative<THidRelayBoardId>(device.Where); }

enum class TRelayWriteStyle {
    MultipleCoils,  // one "write multiple coils" request for all eight
    SingleCoils,    // one "write single coil" request per relay that changes
    HoldingRegister // one holding register, bit k closes relay k
};

// The module opens its relays by itself when no request came for Ms: at every connection
// Ms / StepMs is written to Register.
struct TRelayWatchdog {
    uint16_t Register = 0;
    int32_t Ms = 0;
    int32_t StepMs = 1;
};

// Relays 1 to 8 are coils First to First + 7 (on = closed), or bits 0 to 7 of one register.
struct TModbusRelays {
    std::string Device;
    int32_t Unit = 1;
    TRelayWriteStyle Style = TRelayWriteStyle::MultipleCoils;
    uint16_t First = 0;
    bool ReadBack = true; // confirm every write by reading the state back
    std::optional<TRelayWatchdog> Watchdog;
};

enum class TRegisterKind { Input, Holding };

// Channel volts = raw x Scale + Offset, raw from Register.
struct TAdcChannel {
    uint16_t Register = 0;
    double Scale = 1.0;
    double Offset = 0.0;
};

constexpr int32_t RigAdcChannels = 16;

// Registers First to First + Count - 1 are read in one request; each mapped channel takes
// one of them, and a channel without a register reads 0 V.
struct TModbusAdc {
    std::string Device;
    int32_t Unit = 1;
    TRegisterKind Kind = TRegisterKind::Input;
    uint16_t First = 0;
    int32_t Count = 8;
    bool Signed = false;
    std::array<std::optional<TAdcChannel>, RigAdcChannels> Channels;
};

// An SCPI supply's outputs as relays: relay k + 1 is Outputs[k]; a relay past the list
// stays open.
struct TScpiRelays {
    std::string Device;
    std::vector<int32_t> Outputs;
};

// Channel volts = value x Scale + Offset; Input is the value's place in the scan, or in Outputs.
struct TScpiChannel {
    int32_t Input = 0;
    double Scale = 1.0;
    double Offset = 0.0;
};

// A/D readings from an SCPI instrument: a scanning meter's scan of Inputs (its channels), or
// a supply's own measure query of each of its outputs in Inputs.
struct TScpiAdc {
    std::string Device;
    bool Scan = true;
    std::string ChannelList; // as written, for "{channels}"
    std::vector<int32_t> Inputs;
    std::array<std::optional<TScpiChannel>, RigAdcChannels> Channels;
};

// A USB HID relay board's relays 1 to Count are the program's relays 1 to Count; the
// program's relays past Count stay open. The board has no A/D.
struct THidRelays {
    std::string Device;
    int32_t Count = 0;
};

// Relays and Adc are the Modbus roles (an empty Device when the role is of another family).
struct TRigDescription {
    std::vector<TRigDevice> Devices;
    TModbusRelays Relays;
    TModbusAdc Adc;
    std::optional<TScpiRelays> ScpiRelays;
    std::optional<TScpiAdc> ScpiAdc;
    std::optional<THidRelays> HidRelays;
};

// "modbus-tcp 10.0.0.5:502 unit 1", "scpi-tcp 10.0.0.7:5025" or "usb-hid-relay QWERT", as
// every message about that device names it.
std::string DeviceText(const TRigDevice& device, int32_t unit);
