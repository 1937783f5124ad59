#pragma once

#include "board/ModbusStatus.h"
#include "board/RigDescription.h"
#include "board/RigLink.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _modbus modbus_t;

// One Modbus connection (a TCP module or gateway, or a serial bus) and the thread that talks
// to it at the pace it can keep: it connects (again after growing pauses), arms the relay
// module's watchdog, reads the relays back and takes a scan every poll period, and sends a
// handed-over relay write at once, confirmed by reading it back (unless the device cannot).
class TModbusLink final : public TRigLink {
public:
    TModbusLink(TRigDevice device, std::optional<TModbusRelays> relays, std::optional<TModbusAdc> adc, TRigReport report);
    ~TModbusLink();
    TModbusLink(const TModbusLink&) = delete;
    TModbusLink& operator=(const TModbusLink&) = delete;

    uint32_t AwaitContact() override;
    uint32_t Health() override;
    uint32_t ReadRelays(uint8_t& state) override;
    uint32_t WriteRelays(uint8_t mask) override;
    uint32_t TakeScan(double* volts) override;
    std::string StatusText(bool relays, uint32_t code) override;

private:
    using TClock = std::chrono::steady_clock;

    void Run();
    // On the thread, without the lock: one round of I/O.
    TModbusFailure Connect();
    void Disconnect();
    // known: the state last confirmed, so single-coil writes send only the coils that change.
    bool WriteMask(uint8_t mask, std::optional<uint8_t> known, TModbusFailure& failure);
    std::optional<uint8_t> ReadMask(TModbusFailure& failure);
    bool ArmWatchdog(TModbusFailure& failure);
    bool Scan(std::array<double, 16>& volts, TModbusFailure& failure);
    void Select(int32_t unit);
    static bool KeepsConnectionOrNone(const TModbusFailure& failure);
    void ReportChange();
    std::string RoleLine(bool relays, const std::string& reason) const;

    const TRigDevice FDevice;
    const std::optional<TModbusRelays> FRelays;
    const std::optional<TModbusAdc> FAdc;
    const TRigReport FReport;

    // The thread's own.
    modbus_t* FContext = nullptr;
    int FLineLock = -1; // a serial line's own descriptor, holding its lock
    TClock::duration FBackoff{};
    std::string FReported; // the condition last reported

    // Shared with the callers, under FLock.
    std::mutex FLock;
    std::condition_variable FWake; // the thread waits for work on it
    std::condition_variable FContacted; // callers wait for a contact's outcome on it
    bool FStop = false;
    bool FConnected = false;
    TClock::time_point FNextConnect{};
    TClock::time_point FNextPoll{};
    uint64_t FContactWanted = 0;
    uint64_t FContactDone = 0;
    TModbusFailure FLinkFailure{RigStatus::NoAnswerYet, "no answer yet"};
    std::optional<uint8_t> FWanted;
    std::optional<uint8_t> FConfirmed;
    bool FMayBeClosed = false; // relays were closed, or being closed, when the device was lost
    TModbusFailure FRelayFailure; // the latest relay request's, while connected
    TModbusFailure FScanFailure;
    std::array<double, 16> FScan{};
    uint64_t FScanNumber = 0;
    uint64_t FHandedOut = 0;

    std::thread FThread; // last: starts once everything above exists
};
