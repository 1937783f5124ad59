#pragma once

#include "board/FendraLibrary.h"

#include <chrono>
#include <cstdint>
#include <string>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

// Serves a relay board and an A/D board of a board library (the simulated rig) as one Modbus
// TCP server, any unit id:
//   coils 0 to 7              relays 1 to 8, 1 = closed (read, write single, write multiple)
//   input registers 0 to 15   A/D channels 1 to 16 in millivolts, signed, from a fresh scan
//   holding register 100      the watchdog in ms, 0 = off: with no request for that long,
//                             every relay is opened
// A board call that fails answers with exception 4 (server device failure).
class TModbusRigServer {
public:
    static constexpr uint16_t WatchdogRegister = 100;

    // Listens at once; throws std::runtime_error when it cannot. port 0 takes a free one.
    TModbusRigServer(TFendraLibrary& board, const std::string& address, uint16_t port);
    ~TModbusRigServer();
    TModbusRigServer(const TModbusRigServer&) = delete;
    TModbusRigServer& operator=(const TModbusRigServer&) = delete;

    uint16_t Port() const { return FPort; }
    // Answers requests until stopFd becomes readable.
    void Serve(int stopFd);

private:
    using TClock = std::chrono::steady_clock;

    void Answer(const uint8_t* query, int length);
    void Refuse(const uint8_t* query, int exception);
    void CheckWatchdog();

    TFendraLibrary& FBoard;
    modbus_t* FContext = nullptr;
    modbus_mapping_t* FMapping = nullptr;
    int FListener = -1;
    uint16_t FPort = 0;
    TClock::time_point FLastRequest = TClock::now();
    bool FWatchdogFired = false;
};
