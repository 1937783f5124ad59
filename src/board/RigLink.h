#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The statuses every family's links share; each family adds its own failures (ModbusStatus).
namespace RigStatus {
constexpr uint32_t NoDevice = 1;    // no such device index
constexpr uint32_t BadArgument = 2; // a null pointer, or a configuration length other than 20
constexpr uint32_t NoAnswerYet = 7; // not yet heard from since the program started
// A write handed to the device, or a scan asked for, whose answer is on its way: no error.
constexpr uint32_t Pending = 1000;
} // namespace RigStatus

// A failure of one exchange with a device: a status (RigStatus, or the family's own) and the
// reason in words.
struct TLinkFailure {
    uint32_t Code = 0;
    std::string Reason;
};

// Called from a link's thread, outside its lock, with a line about its device each time
// the device's condition changes (a failure, another failure, answering again).
using TRigReport = std::function<void(const std::string&)>;

// One device of a rig file as the seven board calls see it, whatever its protocol: a thread
// of the link's own talks to the device, keeps the latest scan and the relay state the
// device confirmed, and the calls below only read or hand over under a short lock; only
// AwaitContact waits. A link serves the relays, the A/D readings, or both.
class TRigLink {
public:
    virtual ~TRigLink() = default;

    // Asks for a fresh contact (a connection now, or a read now) and waits for its outcome,
    // at most a few of the device's timeouts: 0, or why the device is not answering.
    virtual uint32_t AwaitContact() = 0;
    // 0 while the device answers, else its latest failure.
    virtual uint32_t Health() = 0;
    // The confirmed relay state, set bit = open relay.
    virtual uint32_t ReadRelays(uint8_t& state) = 0;
    // Hands the mask over; 0 once the device confirmed exactly that mask, Pending until
    // then, and after a failed attempt that failure, steadily, until an attempt succeeds.
    virtual uint32_t WriteRelays(uint8_t mask) = 0;
    // The latest scan if it is newer than the one handed out before; else Pending, or the
    // failure that keeps new scans from coming.
    virtual uint32_t TakeScan(double* volts) = 0;
    // The words for a status this link gave to the role named (the relays or the A/D),
    // naming the device and the role's unit; for the relays, says when they may still be
    // closed.
    virtual std::string StatusText(bool relays, uint32_t code) = 0;
    // What the device says it is (an instrument's *IDN? reply), once it answered; else empty.
    virtual std::string Identity() { return {}; }
};
