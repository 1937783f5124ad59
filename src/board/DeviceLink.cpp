/*
 * Runs the device-independent half of a rig link. The public calls only read results or hand over
 * requests under FLock, and one thread in Run does all device I/O with the lock released. A relay
 * mask travels to the thread as FWanted and comes back as FConfirmed, while scans come back in
 * FScan with a counter so that each is handed out once. AwaitContact and Run meet through
 * FContactWanted and FContactDone.
 */
#include "board/DeviceLink.h"

#include <algorithm>
#include <cstdio>

std::string MaskText(uint8_t mask)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(mask));
    return text;
}

TDeviceLink::TDeviceLink(TRigDevice device, bool relays, bool adc, TPace pace, std::string stillClosed, TRigReport report)
    : FDevice(std::move(device))
    , FServesRelays(relays)
    , FServesAdc(adc)
    , FPace(pace)
    , FStillClosed(std::move(stillClosed))
    , FReport(std::move(report))
{
}

TDeviceLink::~TDeviceLink() = default;

void TDeviceLink::Start() { FThread = std::thread([this] { Run(); }); }

void TDeviceLink::Stop()
{
    {
        const std::lock_guard lock(FLock);
        FStop = true;
    }
    // Interrupt comes before the notify because the thread may be inside a device call rather than
    // waiting on FWake.
    Interrupt();
    FWake.notify_all();
    FThread.join();
}

std::string TDeviceLink::ConnectedLine(const std::string&) const { return {}; }

void TDeviceLink::Interrupt() {}

uint32_t TDeviceLink::AwaitContact()
{
    std::unique_lock lock(FLock);
    // Tickets count up: with FContactWanted at 4 this caller gets 5. Run records 5 as asked and
    // sets FContactDone to 5 after its round, which releases this caller and any earlier one.
    const uint64_t ticket = ++FContactWanted;
    FWake.notify_all();
    // With ContactTimeouts 3 and a 1000 ms device timeout, the wait is bounded at 3500 ms; after a
    // timeout the codes below reflect whatever state is current.
    const auto bound = std::chrono::milliseconds(FPace.ContactTimeouts * FDevice.TimeoutMs + 500);
    FContacted.wait_for(lock, bound, [&] { return FContactDone >= ticket || FStop; });
    if (!FConnected)
        return FLinkFailure.Code;
    if (FServesRelays && !FConfirmed)
        return FRelayFailure.Code != 0 ? FRelayFailure.Code : RigStatus::NoAnswerYet;
    if (FServesAdc && FScanFailure.Code != 0)
        return FScanFailure.Code;
    return 0;
}

uint32_t TDeviceLink::Health()
{
    const std::lock_guard lock(FLock);
    return FConnected ? 0 : FLinkFailure.Code;
}

uint32_t TDeviceLink::ReadRelays(uint8_t& state)
{
    const std::lock_guard lock(FLock);
    if (!FConnected)
        return FLinkFailure.Code;
    if (!FConfirmed)
        return FRelayFailure.Code != 0 ? FRelayFailure.Code : RigStatus::NoAnswerYet;
    state = *FConfirmed;
    return 0;
}

uint32_t TDeviceLink::WriteRelays(uint8_t mask)
{
    const std::lock_guard lock(FLock);
    // Only a new mask clears the old failure and wakes the thread. Repeating the same mask after a
    // failure returns that failure until the thread retries at its next poll.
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

uint32_t TDeviceLink::TakeScan(double* volts)
{
    const std::lock_guard lock(FLock);
    // volts must hold RigAdcChannels doubles. A scan already handed out is not given again, so the
    // next call gets Pending or a failure until the thread stores another.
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

std::string TDeviceLink::StatusText(bool relays, uint32_t code)
{
    const std::lock_guard lock(FLock);
    if (code == 0 || code == RigStatus::Pending)
        return {};
    const TLinkFailure& failure = !FConnected ? FLinkFailure : relays ? FRelayFailure : FScanFailure;
    return RoleLine(relays, failure.Code != 0 ? failure.Reason : FLinkFailure.Reason);
}

std::string TDeviceLink::Identity()
{
    const std::lock_guard lock(FLock);
    return FIdentity;
}

// Under the lock.
std::string TDeviceLink::RoleLine(bool relays, const std::string& reason) const
{
    std::string line = std::string(relays ? "Relays: " : "A/D: ") + RoleDevice(relays) + ": " + reason;
    // While the device answers, its state is known; once it is lost, a write that closes
    // relays may have reached it even though its answer did not.
    const bool mayBeClosed = FConfirmed ? *FConfirmed != 0xFF : (FWanted && *FWanted != 0xFF) || FMayBeClosed;
    if (relays && mayBeClosed)
        line += FStillClosed;
    return line;
}

void TDeviceLink::BackOff()
{
    // FBackoff starts at zero, so the first doubling clamps up to FirstBackoff. With 1 s and 8 s
    // the pauses run 1, 2, 4, 8, 8 s until a clean round resets the backoff.
    FBackoff = std::clamp<TClock::duration>(FBackoff * 2, FPace.FirstBackoff, FPace.LongestBackoff);
    FNextConnect = TClock::now() + FBackoff;
}

void TDeviceLink::Run()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        const TClock::time_point now = TClock::now();
        const bool contact = FContactDone != FContactWanted;
        // asked is read now, so a contact requested during the round is left for the next one.
        const uint64_t asked = FContactWanted;

        if (!FConnected) {
            // A pending contact skips the backoff pause and connects at once.
            if (!contact && now < FNextConnect) {
                FWake.wait_until(lock, FNextConnect);
                continue;
            }
            lock.unlock();
            std::string identity;
            const TLinkFailure failure = Connect(identity);
            if (failure.Code != 0)
                Disconnect();
            lock.lock();
            if (failure.Code != 0) {
                FLinkFailure = failure;
                BackOff();
                FContactDone = asked; // a contact that ends here has its answer
                FContacted.notify_all();
            } else {
                FConnected = true;
                FIdentity = identity;
                FNextPoll = TClock::now(); // the relays and a scan at once: the round ends the contact
            }
            lock.unlock();
            // Reporting runs with the lock released because ReportChange takes FLock itself and
            // std::mutex is not recursive.
            if (failure.Code == 0 && FReport)
                if (const std::string line = ConnectedLine(identity); !line.empty())
                    FReport(line);
            ReportChange();
            lock.lock();
            continue;
        }

        // A write is tried at once, and after a failure again at the next poll.
        const bool writeNeeded = FServesRelays && FWanted && FConfirmed != FWanted && (FRelayFailure.Code == 0 || now >= FNextPoll);
        const bool pollDue = contact || now >= FNextPoll;
        if (!writeNeeded && !pollDue) {
            FWake.wait_until(lock, FNextPoll);
            continue;
        }
        const bool writing = writeNeeded;
        const uint8_t want = writeNeeded ? *FWanted : 0xFF;
        // want and known are copies, because the I/O below runs without the lock while callers may
        // change FWanted.
        const std::optional<uint8_t> known = FConfirmed;
        lock.unlock();

        // The round's I/O, without the lock.
        TLinkFailure relayFailure, scanFailure;
        std::optional<uint8_t> confirmed;
        bool relaysAsked = false;
        if (writing) {
            relaysAsked = true;
            confirmed = SwitchRelays(want, known, relayFailure);
        }
        std::optional<std::array<double, RigAdcChannels>> scan;
        if (pollDue && !Drops(relayFailure)) {
            // A round that switched already has the confirmed state from SwitchRelays, so it does
            // not poll the relays as well.
            if (FServesRelays && !writing) {
                relaysAsked = true;
                confirmed = PollRelays(known, relayFailure);
            }
            if (FServesAdc && !Drops(relayFailure)) {
                std::array<double, RigAdcChannels> volts{};
                if (Scan(volts, scanFailure))
                    scan = volts;
            }
        }
        const bool dropped = Drops(relayFailure) || Drops(scanFailure);
        if (dropped)
            Disconnect();

        lock.lock();
        if (confirmed)
            FConfirmed = confirmed;
        // If a caller handed over another mask during the write, WriteRelays has already cleared
        // FRelayFailure for it, and this older outcome must not overwrite that.
        if (relaysAsked && (!writing || FWanted == want))
            FRelayFailure = relayFailure;
        if (scan) {
            FScan = *scan;
            ++FScanNumber;
        }
        if (pollDue && FServesAdc)
            FScanFailure = scanFailure;
        if (pollDue)
            FNextPoll = now + std::chrono::milliseconds(FDevice.PollMs);
        if (dropped) {
            const TLinkFailure& cause = Drops(relayFailure) ? relayFailure : scanFailure;
            // This is computed before FConfirmed is reset below, which would otherwise lose the
            // confirmed state.
            FMayBeClosed = (FConfirmed && *FConfirmed != 0xFF) || (FWanted && *FWanted != 0xFF) || FMayBeClosed;
            FConnected = false;
            // The device may change while nobody talks to it (a watchdog, a front panel).
            FConfirmed.reset();
            // Kept after the reconnection until a request succeeds: the callers see one
            // steady failure, not "on its way" in between.
            FLinkFailure = FRelayFailure = FScanFailure = cause;
            BackOff();
        } else if (relayFailure.Code == 0 && scanFailure.Code == 0) {
            // Only a round with no failure at all resets the backoff. FMayBeClosed can be dropped
            // once a state is confirmed, because RoleLine then decides from FConfirmed.
            FBackoff = {};
            if (FConfirmed)
                FMayBeClosed = false;
        }
        // Every round that served a contact releases its waiters, whether it failed or not.
        if (contact) {
            FContactDone = asked;
            FContacted.notify_all();
        }
        lock.unlock();
        ReportChange();
        lock.lock();
    }
}

// The device's condition in lines, one per role that has trouble; empty while it answers.
void TDeviceLink::ReportChange()
{
    // FReported starts empty, so a link that connects cleanly reports nothing; the recovered lines
    // go out only after a nonempty condition was reported.
    std::string condition;
    std::string recovered;
    {
        const std::lock_guard lock(FLock);
        const auto add = [&](bool relays, const TLinkFailure& failure) {
            if (failure.Code != 0)
                condition += RoleLine(relays, failure.Reason) + "\n";
        };
        if (FServesRelays)
            add(true, FConnected ? FRelayFailure : FLinkFailure);
        if (FServesAdc)
            add(false, FConnected ? FScanFailure : FLinkFailure);
        if (condition.empty() && !FReported.empty()) {
            if (FServesRelays)
                recovered += "Relays: " + RoleDevice(true) + ": answering again\n";
            if (FServesAdc)
                recovered += "A/D: " + RoleDevice(false) + ": answering again\n";
        }
    }
    if (condition == FReported)
        return;
    FReported = condition;
    if (FReport)
        FReport(condition.empty() ? recovered : condition);
}
