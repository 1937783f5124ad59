#pragma once

#include "board/ModbusStatus.h"
#include "board/RigDescription.h"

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
// to it at the pace it can keep. The thread keeps the latest scan and the relay state the
// device confirmed; the calls below only read or hand over under a short lock, so a caller
// never waits on the wire, except AwaitContact, which detection uses.
//
// A relay write is confirmed by the device: written, then read back (unless the device
// cannot read back). Until then the write is Pending, which is no error; once an attempt
// failed the write gives that failure, steadily, until an attempt succeeds.
class TModbusLink {
public:
    // Called from the link's thread, outside its lock, with a line about this device each
    // time its condition changes (a failure, another failure, answering again).
    using TReport = std::function<void(const std::string&)>;

    TModbusLink(TRigDevice device, std::optional<TModbusRelays> relays, std::optional<TModbusAdc> adc, TReport report);
    ~TModbusLink();
    TModbusLink(const TModbusLink&) = delete;
    TModbusLink& operator=(const TModbusLink&) = delete;

    // Asks for a fresh contact (a connection now, or a read now) and waits for its outcome,
    // at most about three timeouts: 0, or why the device is not answering.
    uint32_t AwaitContact();
    // The confirmed relay state, set bit = open relay.
    uint32_t ReadRelays(uint8_t& state);
    // Hands the mask over; 0 once the device confirmed exactly that mask.
    uint32_t WriteRelays(uint8_t mask);
    // The latest scan if it is newer than the one handed out before; else Pending, or the
    // failure that keeps new scans from coming.
    uint32_t TakeScan(double* volts);
    // 0 while the device answers, else its latest failure.
    uint32_t Health();
    // The words for a status this link gave to the role named ("Relays" or "A/D"), naming
    // the device and the role's unit; for the relays, says when they may still be closed.
    std::string StatusText(bool relays, uint32_t code);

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
    const TReport FReport;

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
    TModbusFailure FLinkFailure{ModbusStatus::NoAnswerYet, "no answer yet"};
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
