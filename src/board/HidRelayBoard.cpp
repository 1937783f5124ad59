/*
 * Finds, opens and drives a USB HID relay board through the THidApi interface.
 * SurveyHidRelayBoards opens each enumerated board in turn, reads its state report and records its
 * id or the problem that keeps it from use. ChooseHidRelayBoard picks one, and Connect opens that
 * board again and keeps the connection. ReadRelays and SwitchRelays use FConnection, so they need
 * a successful Connect first; a failed check after opening disconnects again, so Connected() stays
 * false.
 */
#include "board/HidRelayBoard.h"

namespace {

// hidapi's words, or a plain word where it gives none.
std::string Reason(std::string text, const char* otherwise)
{
    // Falls back to the given word when hidapi gives an empty reason, so no message ends in a bare
    // colon.
    return text.empty() ? otherwise : text;
}

} // namespace

std::vector<THidRelayCandidate> SurveyHidRelayBoards(THidApi& hid, std::string& error)
{
    std::vector<THidRelayCandidate> found;
    for (const THidDeviceInfo& info : hid.Enumerate(HidRelayVendor, HidRelayProduct, error)) {
        THidRelayCandidate board;
        board.Path = info.Path;
        board.Product = info.Product;
        board.Relays = HidRelayCount(info.Product);
        std::string openError;
        // The connection lives only for this iteration. It is destroyed before the next board is
        // opened and before Connect reopens the chosen one, and the system implementation holds an
        // exclusive lock on the node while a connection is open.
        const std::unique_ptr<THidConnection> connection = hid.OpenPath(info.Path, openError);
        if (connection == nullptr) {
            board.Problem = "cannot open: " + Reason(openError, "refused");
        } else {
            THidRelayReport report = StateRequest();
            const int got = connection->GetFeatureReport(report.data(), report.size());
            const std::optional<THidRelayState> state = ParseStateReport(report, got);
            if (!state)
                board.Problem = "unsupported: cannot report its state ("
                                + (got < 0 ? Reason(connection->ErrorText(), "refused") : "a short report") + ")";
            else
                board.Id = state->Id;
        }
        // A product outside USBRelay1 to USBRelay8 gives 0 relays. That problem is recorded only
        // when opening and reading went well, so the first problem found is the one kept.
        if (board.Problem.empty() && board.Relays == 0)
            board.Problem = "unsupported: product '" + info.Product + "' is not USBRelay1 to USBRelay8";
        found.push_back(board);
    }
    return found;
}

THidRelayBoard::THidRelayBoard(std::shared_ptr<THidApi> hid, std::string wantedId, int32_t relays)
    : FHid(std::move(hid))
    , FWantedId(std::move(wantedId))
    , FRelays(relays)
{
}

TLinkFailure THidRelayBoard::Connect()
{
    // Dropping any earlier connection first releases its lock, so the survey can open the same
    // board again.
    Disconnect();
    std::string error;
    const std::vector<THidRelayCandidate> found = SurveyHidRelayBoards(*FHid, error);
    // An empty list with an error is a hidapi failure. An empty list without one falls through to
    // ChooseHidRelayBoard, which reports that no board was found.
    if (found.empty() && !error.empty())
        return {HidRelayStatus::NotFound, "hidapi: " + error};
    const THidRelayChoice choice = ChooseHidRelayBoard(found, FWantedId);
    if (!choice.Index)
        return {HidRelayStatus::NotFound, choice.Error};
    const THidRelayCandidate& board = found[*choice.Index];
    // A USBRelay2 where the rig file asks for 4 relays is refused. A USBRelay8 serving 4 is
    // accepted, and only its relays 1 to 4 are used.
    if (board.Relays < FRelays)
        return {HidRelayStatus::NotFound, "board " + CandidateText(board) + " has " + std::to_string(board.Relays)
                                              + " relays; the rig file asks for " + std::to_string(FRelays)};
    FConnection = FHid->OpenPath(board.Path, error);
    if (FConnection == nullptr)
        return {HidRelayStatus::CannotOpen, "cannot open " + board.Path + ": " + Reason(error, "refused")};
    FPath = board.Path;
    FId = board.Id;
    FBoardRelays = board.Relays;
    FProduct = board.Product;
    // Another board may have taken its place since the survey.
    TLinkFailure failure;
    // Reading the state again confirms that the board answers on the fresh connection, and gives
    // an id to compare with the survey's.
    const std::optional<THidRelayState> state = ReadState(failure);
    if (state && state->Id != FId)
        failure = {HidRelayStatus::BadReply, "the board at " + FPath + " now reports the id '" + state->Id + "'"};
    // A failed read or an id mismatch closes the connection again.
    if (failure.Code != 0)
        Disconnect();
    return failure;
}

void THidRelayBoard::Disconnect() { FConnection.reset(); }

std::string THidRelayBoard::Found() const { return FProduct + " '" + FId + "' at " + FPath; }

std::optional<THidRelayState> THidRelayBoard::ReadState(TLinkFailure& failure)
{
    THidRelayReport report = StateRequest();
    const int got = FConnection->GetFeatureReport(report.data(), report.size());
    if (got < 0) {
        failure = {HidRelayStatus::Lost, "cannot read the relays' state: " + Reason(FConnection->ErrorText(), "no answer")};
        return std::nullopt;
    }
    std::optional<THidRelayState> state = ParseStateReport(report, got);
    // A short read, for example got 5, gives "a state report of 5 bytes, not 9".
    if (!state)
        failure = {HidRelayStatus::BadReply, "a state report of " + std::to_string(got) + " bytes, not "
                                                 + std::to_string(HidRelayReportLength)};
    return state;
}

std::optional<uint8_t> THidRelayBoard::ReadRelays(TLinkFailure& failure)
{
    const std::optional<THidRelayState> state = ReadState(failure);
    if (!state)
        return std::nullopt;
    // Only relays 1 to FRelays come from the board; the program's relays past them read as open.
    return ProgramMask(state->On, FRelays);
}

bool THidRelayBoard::Send(const THidRelayReport& report, const std::string& what, TLinkFailure& failure)
{
    const int sent = FConnection->SendFeatureReport(report.data(), report.size());
    // Success needs the whole 9-byte report sent. A shorter count is reported with its numbers, a
    // negative one with hidapi's reason.
    if (sent == static_cast<int>(report.size()))
        return true;
    failure = {HidRelayStatus::Lost, "cannot " + what + ": "
                                         + (sent < 0 ? Reason(FConnection->ErrorText(), "no answer")
                                                     : std::to_string(sent) + " of " + std::to_string(report.size())
                                                           + " bytes sent")};
    return false;
}

bool THidRelayBoard::SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure)
{
    // Bits from FRelays up must stay set (open). With FRelays 2, mask 0xFB asks to close relay 3
    // and is refused.
    for (int32_t k = FRelays; k < 8; ++k)
        if ((mask & (1u << k)) == 0) {
            failure = {HidRelayStatus::WrongState, "relay " + std::to_string(k + 1) + " is past the " + std::to_string(FRelays)
                                                       + " relays the rig file gives the board"};
            return false;
        }
    // The board's own all-on or all-off report, where the program's relays are all of the board's.
    const uint8_t used = static_cast<uint8_t>((1u << FRelays) - 1u);
    // With FRelays 2 on a USBRelay2, used is 0x03. Mask 0xFF sends one all-off report and 0xFC one
    // all-on report, whatever known says.
    if (FRelays == FBoardRelays && (mask & used) == used)
        return Send(SwitchAllReport(false), "switch every relay off", failure);
    if (FRelays == FBoardRelays && (mask & used) == 0)
        return Send(SwitchAllReport(true), "switch every relay on", failure);
    // Off first: a moment with fewer relays closed is the safe side.
    for (const bool off : {true, false})
        for (int32_t k = 0; k < FRelays; ++k) {
            const bool open = (mask & (1u << k)) != 0;
            // Without known, every relay counts as changed; otherwise only bits where known and
            // mask differ are sent.
            const bool changes = !known || ((*known ^ mask) & (1u << k)) != 0;
            // The first pass sends the openings as off reports, the second the closings, and the
            // first failed send stops the rest. Example: known 0xFC and mask 0xFE on a four-relay
            // board with FRelays 2 differ only in bit 1, so one off report goes to relay 2.
            if (changes && open == off
                && !Send(SwitchRelayReport(k + 1, !open), "switch relay " + std::to_string(k + 1) + (open ? " off" : " on"),
                         failure))
                return false;
        }
    return true;
}
