#include "board/HidRelayLink.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds FirstBackoff{100};
constexpr std::chrono::milliseconds LongestBackoff{2000};
// Finding a board takes an enumeration and a report from each board: milliseconds.
constexpr std::chrono::milliseconds ContactBound{2000};

std::string Hex2(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// A report that failed, or came back short, means the board is gone or is not what was opened.
bool Drops(const THidRelayFailure& failure)
{
    return failure.Code == HidRelayStatus::Lost || failure.Code == HidRelayStatus::BadReply;
}

} // namespace

THidRelayLink::THidRelayLink(TRigDevice device, THidRelays relays, std::shared_ptr<THidApi> hid, TRigReport report)
    : FDevice(std::move(device))
    , FReport(std::move(report))
    , FBoard(std::move(hid), std::get<THidRelayBoardId>(FDevice.Where).Id, relays.Count)
    , FThread([this] { Run(); })
{
}

THidRelayLink::~THidRelayLink()
{
    {
        const std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

uint32_t THidRelayLink::AwaitContact()
{
    std::unique_lock lock(FLock);
    const uint64_t ticket = ++FContactWanted;
    FWake.notify_all();
    FContacted.wait_for(lock, ContactBound, [&] { return FContactDone >= ticket || FStop; });
    if (!FConnected)
        return FLinkFailure.Code;
    if (!FConfirmed)
        return FRelayFailure.Code != 0 ? FRelayFailure.Code : RigStatus::NoAnswerYet;
    return 0;
}

uint32_t THidRelayLink::Health()
{
    const std::lock_guard lock(FLock);
    return FConnected ? 0 : FLinkFailure.Code;
}

uint32_t THidRelayLink::ReadRelays(uint8_t& state)
{
    const std::lock_guard lock(FLock);
    if (!FConnected)
        return FLinkFailure.Code;
    if (!FConfirmed)
        return FRelayFailure.Code != 0 ? FRelayFailure.Code : RigStatus::NoAnswerYet;
    state = *FConfirmed;
    return 0;
}

uint32_t THidRelayLink::WriteRelays(uint8_t mask)
{
    const std::lock_guard lock(FLock);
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

uint32_t THidRelayLink::TakeScan(double*) { return RigStatus::NoDevice; }

std::string THidRelayLink::StatusText(bool, uint32_t code)
{
    const std::lock_guard lock(FLock);
    if (code == 0 || code == RigStatus::Pending)
        return {};
    const THidRelayFailure& failure = !FConnected || FRelayFailure.Code == 0 ? FLinkFailure : FRelayFailure;
    return RoleLine(failure.Reason);
}

std::string THidRelayLink::Identity()
{
    const std::lock_guard lock(FLock);
    return FConnected ? FFound : std::string();
}

// Under the lock.
std::string THidRelayLink::RoleLine(const std::string& reason) const
{
    std::string line = "Relays: " + DeviceText(FDevice, 0) + ": " + reason;
    const bool mayBeClosed = FConfirmed ? *FConfirmed != 0xFF : (FWanted && *FWanted != 0xFF) || FMayBeClosed;
    if (mayBeClosed)
        line += "; the relays may still be closed";
    return line;
}

void THidRelayLink::Run()
{
    std::unique_lock lock(FLock);
    while (!FStop) {
        const TClock::time_point now = TClock::now();
        const bool contact = FContactDone != FContactWanted;
        const uint64_t asked = FContactWanted;

        if (!FConnected) {
            if (!contact && now < FNextConnect) {
                FWake.wait_until(lock, FNextConnect);
                continue;
            }
            lock.unlock();
            const THidRelayFailure failure = FBoard.Connect();
            const std::string found = FBoard.Found();
            lock.lock();
            if (failure.Code != 0) {
                FLinkFailure = failure;
                FBackoff = std::clamp<TClock::duration>(FBackoff * 2, FirstBackoff, LongestBackoff);
                FNextConnect = TClock::now() + FBackoff;
                FContactDone = asked;
                FContacted.notify_all();
            } else {
                FConnected = true;
                FFound = found;
                FNextPoll = TClock::now();
            }
            lock.unlock();
            if (failure.Code == 0 && FReport)
                FReport("Relays: " + DeviceText(FDevice, 0) + ": connected to " + found + "\n");
            ReportChange();
            lock.lock();
            continue;
        }

        const bool writeNeeded = FWanted && FConfirmed != FWanted && (FRelayFailure.Code == 0 || now >= FNextPoll);
        const bool pollDue = contact || now >= FNextPoll;
        if (!writeNeeded && !pollDue) {
            FWake.wait_until(lock, FNextPoll);
            continue;
        }
        const uint8_t want = writeNeeded ? *FWanted : 0xFF;
        const std::optional<uint8_t> known = FConfirmed;
        lock.unlock();

        THidRelayFailure failure;
        std::optional<uint8_t> confirmed;
        if (!writeNeeded || FBoard.SwitchRelays(want, known, failure))
            confirmed = FBoard.ReadRelays(failure);
        if (writeNeeded && confirmed && *confirmed != want)
            failure = {HidRelayStatus::WrongState, "relays read back " + Hex2(*confirmed) + " after switching to " + Hex2(want)};
        const bool dropped = Drops(failure);
        if (dropped)
            FBoard.Disconnect();

        lock.lock();
        if (confirmed)
            FConfirmed = confirmed;
        if (!writeNeeded || FWanted == want)
            FRelayFailure = failure;
        if (pollDue || failure.Code != 0)
            FNextPoll = now + std::chrono::milliseconds(FDevice.PollMs);
        if (dropped) {
            FMayBeClosed = (FConfirmed && *FConfirmed != 0xFF) || (FWanted && *FWanted != 0xFF) || FMayBeClosed;
            FConnected = false;
            FConfirmed.reset(); // it may come back switched otherwise, or be another board
            FLinkFailure = FRelayFailure = failure;
            FBackoff = std::clamp<TClock::duration>(FBackoff * 2, FirstBackoff, LongestBackoff);
            FNextConnect = TClock::now() + FBackoff;
        } else if (failure.Code == 0) {
            FBackoff = {};
            if (FConfirmed)
                FMayBeClosed = false;
        }
        if (contact) {
            FContactDone = asked;
            FContacted.notify_all();
        }
        lock.unlock();
        ReportChange();
        lock.lock();
    }
}

// The board's condition in a line while it has trouble; "answering again" once it has none.
void THidRelayLink::ReportChange()
{
    std::string condition;
    {
        const std::lock_guard lock(FLock);
        const THidRelayFailure& failure = FConnected ? FRelayFailure : FLinkFailure;
        if (failure.Code != 0)
            condition = RoleLine(failure.Reason) + "\n";
    }
    if (condition == FReported)
        return;
    const bool recovered = condition.empty();
    FReported = condition;
    if (FReport)
        FReport(recovered ? "Relays: " + DeviceText(FDevice, 0) + ": answering again\n" : condition);
}
