#pragma once

#include "board/ConfigText.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The settings of the simulated rig. A default-constructed config is the plain rig: both
// boards present, every supply at 5 V, no faults, no trace. docs/simulated-rig.md gives the
// file format that LoadSimulatedRigConfig reads.

// A call of the board library that fault injection can make fail. GetDevices has no status:
// failing, it reports no device at all.
enum class TRigCall { Fendra_CloseDevice, GetDevices, QueryDeviceInfo, DIO_ReadAll, DIO_WriteAll, ADC_SetConfig, ADC_GetScanV };

constexpr int32_t RigCallCount = 7;

const char* RigCallName(TRigCall call);

// A supply that changes its output to Volts, either Seconds after the A/D board was last
// configured, or from the CloseNumber-th time its relay closes (counted from 1).
struct TSupplyChange {
    double Volts = 0.0;
    bool OnClose = false;
    double Seconds = 0.0;
    int32_t CloseNumber = 1;
};

struct TSupplyConfig {
    double Volts = 5.0;
    std::vector<TSupplyChange> Changes;
};

// Calls of one kind fail with Code, Count times (0: always). Several failures of the same
// call take effect one after the other, in the order given. A timed failure waits instead
// until AfterSeconds have passed since the A/D board was last configured (the start of a
// run), and then takes precedence over the others.
struct TRigFailure {
    TRigCall Call = TRigCall::DIO_WriteAll;
    uint32_t Code = 1;
    int32_t Count = 1;
    std::optional<double> AfterSeconds{};
};

constexpr int32_t RigSupplyCount = 8;

struct TSimulatedRigConfig {
    uint32_t Seed = 1;
    // Peak noise added to every channel, uniform in +-NoiseVolts.
    double NoiseVolts = 0.003;
    // A supply's reading ramps linearly from 0 to its output over this time after its relay closes.
    double RiseSeconds = 0.030;
    // The relay board's state when the program starts; a set bit is an open relay.
    uint8_t StartRelays = 0xFF;
    // OR-ed into every relay state read back; only bits 8 to 31.
    uint32_t RelayReadHighBits = 0;
    bool RelayBoardMissing = false;
    bool AdcBoardMissing = false;
    std::array<TSupplyConfig, RigSupplyCount> Supplies;
    std::vector<TRigFailure> Failures;
    // Empty: no trace.
    std::filesystem::path TraceFile;
};

// A rig configuration that cannot be used: the file it names, the line (0 when the fault
// is not on one line) and what is wrong. what() gives "file:line: reason", or "file: reason".
class TSimulatedRigError : public TConfigFileError {
public:
    using TConfigFileError::TConfigFileError;
};

// Reads a rig configuration file. Throws TSimulatedRigError on an unreadable file or the
// first invalid line. A relative trace file is taken from the configuration file's folder.
TSimulatedRigConfig LoadSimulatedRigConfig(const std::filesystem::path& file);

// The same for text already read; fileName only names the source in errors and anchors a
// relative trace file.
TSimulatedRigConfig ParseSimulatedRigConfig(const std::string& text, const std::filesystem::path& fileName);
