/*
 * Adapts THidRelayBoard to the TDeviceLink hooks, telling the base that this link serves relays
 * and no A/D. The constructor calls Start only once FBoard is built, and the destructor calls Stop
 * before FBoard is destroyed. Connect, switching and polling go straight to FBoard, and each
 * successful switch is followed by a read-back.
 */
#include "board/HidRelayLink.h"

namespace {

constexpr std::chrono::milliseconds FirstBackoff{100};
constexpr std::chrono::milliseconds LongestBackoff{2000};

} // namespace

THidRelayLink::THidRelayLink(TRigDevice device, THidRelays relays, std::shared_ptr<THidApi> hid, TRigReport report)
    : TDeviceLink(std::move(device), true, false, {FirstBackoff, LongestBackoff, 3}, "; the relays may still be closed",
                  std::move(report))
    , FBoard(std::move(hid), std::get<THidRelayBoardId>(FDevice.Where).Id, relays.Count)
{
    Start();
}

THidRelayLink::~THidRelayLink() { Stop(); }

TLinkFailure THidRelayLink::Connect(std::string& identity)
{
    const TLinkFailure failure = FBoard.Connect();
    if (failure.Code == 0)
        identity = FBoard.Found();
    return failure;
}

void THidRelayLink::Disconnect() { FBoard.Disconnect(); }

std::optional<uint8_t> THidRelayLink::SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure)
{
    if (!FBoard.SwitchRelays(mask, known, failure))
        return std::nullopt;
    const std::optional<uint8_t> confirmed = FBoard.ReadRelays(failure);
    // A read-back that differs from the mask is still returned, but it is marked WrongState, which
    // Drops does not count as a lost board.
    if (confirmed && *confirmed != mask)
        failure = {HidRelayStatus::WrongState, "relays read back " + MaskText(*confirmed) + " after switching to " + MaskText(mask)};
    return confirmed;
}

std::optional<uint8_t> THidRelayLink::PollRelays(std::optional<uint8_t>, TLinkFailure& failure)
{
    return FBoard.ReadRelays(failure);
}

// Never asked: the link serves no A/D.
bool THidRelayLink::Scan(std::array<double, RigAdcChannels>&, TLinkFailure&) { return false; }

// A report that failed, or came back short, means the board is gone or is not the one opened.
bool THidRelayLink::Drops(const TLinkFailure& failure) const
{
    return failure.Code == HidRelayStatus::Lost || failure.Code == HidRelayStatus::BadReply;
}

std::string THidRelayLink::RoleDevice(bool) const { return DeviceText(FDevice, 0); }

std::string THidRelayLink::ConnectedLine(const std::string& identity) const
{
    return "Relays: " + DeviceText(FDevice, 0) + ": connected to " + identity + "\n";
}
