#pragma once

#include "board/RigDescription.h"
#include "board/RigLink.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// A failure of one exchange with an instrument, as a status (ScpiStatus) and the reason.
struct TScpiFailure {
    uint32_t Code = 0;
    std::string Reason;
};

// One SCPI instrument on its raw TCP socket and the thread that talks to it, one line at a
// time, never faster than its command delay: it connects (again after growing pauses), asks
// *IDN?, clears the error queue and sends the scan's setup, then every poll period reads the
// outputs back and takes a scan, and switches a handed-over relay mask at once, confirmed by
// reading the outputs back. After a reply it cannot use, or a switch, it reads SYST:ERR? and
// shows what the instrument says. A reply that does not come in time drops the connection:
// a late one would be taken for the answer to the next query.
class TScpiLink final : public TRigLink {
public:
    TScpiLink(TRigDevice device, std::optional<TScpiRelays> relays, std::optional<TScpiAdc> adc, TRigReport report);
    ~TScpiLink();
    TScpiLink(const TScpiLink&) = delete;
    TScpiLink& operator=(const TScpiLink&) = delete;

    uint32_t AwaitContact() override;
    uint32_t Health() override;
    uint32_t ReadRelays(uint8_t& state) override;
    uint32_t WriteRelays(uint8_t mask) override;
    uint32_t TakeScan(double* volts) override;
    std::string StatusText(bool relays, uint32_t code) override;
    std::string Identity() override;

private:
    using TClock = std::chrono::steady_clock;

    void Run();
    // On the thread, without the lock.
    TScpiFailure Connect(std::string& identity);
    void Disconnect();
    bool Send(const std::string& command, TScpiFailure& failure);
    // A reply line; Query also asks the error queue after a garbled one.
    std::optional<std::string> Query(const std::string& command, TScpiFailure& failure);
    std::optional<std::string> QueryLine(const std::string& command, TScpiFailure& failure);
    void AddInstrumentError(TScpiFailure& failure);
    bool CheckErrorQueue(TScpiFailure& failure);
    bool SwitchOutputs(uint8_t mask, std::optional<uint8_t> known, TScpiFailure& failure);
    std::optional<uint8_t> ReadOutputs(TScpiFailure& failure);
    bool Scan(std::array<double, 16>& volts, TScpiFailure& failure);
    void ReportChange();
    std::string RoleLine(bool relays, const std::string& reason) const;

    const TRigDevice FDevice;
    const std::optional<TScpiRelays> FRelays;
    const std::optional<TScpiAdc> FAdc;
    const TRigReport FReport;

    // The thread's own.
    int FSocket = -1;
    std::string FInput; // received, not yet a whole line
    TClock::time_point FLastCommand{};
    TClock::duration FBackoff{};
    std::string FReported;
    int FStopEvent = -1; // wakes a wait for the instrument when the link is destroyed

    // Shared with the callers, under FLock.
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FContacted;
    bool FStop = false;
    bool FConnected = false;
    std::string FIdentity; // the *IDN? reply of the latest connection
    TClock::time_point FNextConnect{};
    TClock::time_point FNextPoll{};
    uint64_t FContactWanted = 0;
    uint64_t FContactDone = 0;
    TScpiFailure FLinkFailure{RigStatus::NoAnswerYet, "no answer yet"};
    std::optional<uint8_t> FWanted;
    std::optional<uint8_t> FConfirmed;
    bool FMayBeClosed = false;
    TScpiFailure FRelayFailure;
    TScpiFailure FScanFailure;
    std::array<double, 16> FScan{};
    uint64_t FScanNumber = 0;
    uint64_t FHandedOut = 0;

    std::thread FThread; // last: starts once everything above exists
};
