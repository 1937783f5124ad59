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

// "0x0F": a relay mask as the messages about a wrong read-back write it.
std::string MaskText(uint8_t mask);

// The part of a link every protocol family shares: the seven calls' side (they only read
// or hand over under FLock) and the device thread's loop, which connects (again after
// growing pauses), then every poll period reads the relays back and takes a scan, and
// switches a handed-over relay mask at once. A family adds only its device's I/O, the
// virtual functions below, which run on the thread without the lock.
//
// A family's constructor calls Start() last, once its own members exist, and its
// destructor calls Stop() first, while they still do.
class TDeviceLink : public TRigLink {
public:
    TDeviceLink(const TDeviceLink&) = delete;
    TDeviceLink& operator=(const TDeviceLink&) = delete;

    uint32_t AwaitContact() override;
    uint32_t Health() override;
    uint32_t ReadRelays(uint8_t& state) override;
    uint32_t WriteRelays(uint8_t mask) override;
    uint32_t TakeScan(double* volts) override;
    std::string StatusText(bool relays, uint32_t code) override;
    std::string Identity() override;

protected:
    using TClock = std::chrono::steady_clock;

    // How a family's devices are waited for.
    struct TPace {
        TClock::duration FirstBackoff;   // the first pause before connecting again
        TClock::duration LongestBackoff; // the pause doubles up to this
        int32_t ContactTimeouts = 3;     // a contact may take this many of the device's timeouts
    };

    // stillClosed ends a relay failure's line while relays may be closed.
    TDeviceLink(TRigDevice device, bool relays, bool adc, TPace pace, std::string stillClosed, TRigReport report);
    ~TDeviceLink() override;

    void Start();
    void Stop();

    // A connection ready for the rounds, identity what the device says it is (or empty);
    // after a failure the loop calls Disconnect.
    virtual TLinkFailure Connect(std::string& identity) = 0;
    virtual void Disconnect() = 0;
    // Switches to mask (known: the state last confirmed, if any) and returns the state
    // then confirmed; a state other than mask comes with a failure.
    virtual std::optional<uint8_t> SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure) = 0;
    // The relays' state in a poll round, while no switch is due.
    virtual std::optional<uint8_t> PollRelays(std::optional<uint8_t> known, TLinkFailure& failure) = 0;
    virtual bool Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure) = 0;
    // Whether a failure ends the connection (a failure with code 0 never does).
    virtual bool Drops(const TLinkFailure& failure) const = 0;
    // The device as the lines about a role name it ("modbus-tcp 10.0.0.5:502 unit 2").
    virtual std::string RoleDevice(bool relays) const = 0;
    // A line reported at each connection; none when empty.
    virtual std::string ConnectedLine(const std::string& identity) const;
    // Wakes the thread from a wait on the device when the link stops.
    virtual void Interrupt();

    const TRigDevice FDevice;

private:
    void Run();
    void ReportChange();
    void BackOff(); // under the lock
    std::string RoleLine(bool relays, const std::string& reason) const;

    const bool FServesRelays;
    const bool FServesAdc;
    const TPace FPace;
    const std::string FStillClosed;
    const TRigReport FReport;

    // The thread's own.
    TClock::duration FBackoff{};
    std::string FReported; // the condition last reported

    // Shared with the callers, under FLock.
    std::mutex FLock;
    std::condition_variable FWake;      // the thread waits for work on it
    std::condition_variable FContacted; // callers wait for a contact's outcome on it
    bool FStop = false;
    bool FConnected = false;
    std::string FIdentity; // of the latest connection
    TClock::time_point FNextConnect{};
    TClock::time_point FNextPoll{};
    uint64_t FContactWanted = 0;
    uint64_t FContactDone = 0;
    TLinkFailure FLinkFailure{RigStatus::NoAnswerYet, "no answer yet"};
    std::optional<uint8_t> FWanted;
    std::optional<uint8_t> FConfirmed;
    bool FMayBeClosed = false; // relays were closed, or being closed, when the device was lost
    TLinkFailure FRelayFailure; // the latest relay request's, while connected
    TLinkFailure FScanFailure;
    std::array<double, RigAdcChannels> FScan{};
    uint64_t FScanNumber = 0;
    uint64_t FHandedOut = 0;

    std::thread FThread;
};
