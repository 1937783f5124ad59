/*
 * Builds and reads the relay boards' 9-byte feature reports and picks one board from a survey, all
 * without I/O. Switch reports carry a command byte and, for a single relay, its number. The state
 * report carries the id and the relay bits, which ProgramMask turns into the program's inverted
 * relay word. ChooseHidRelayBoard and CandidateText turn a survey into a choice or a message.
 */
#include "board/HidRelayReports.h"

namespace {

constexpr unsigned char RelayOn = 0xFF;
constexpr unsigned char RelayOff = 0xFD;
constexpr unsigned char AllOn = 0xFE;
constexpr unsigned char AllOff = 0xFC;
constexpr size_t StateByte = 1 + 7; // after the report id

std::string FoundText(const std::vector<THidRelayCandidate>& found)
{
    std::string text;
    for (const THidRelayCandidate& board : found)
        text += (text.empty() ? "" : ", ") + CandidateText(board);
    return text;
}

} // namespace

THidRelayReport SwitchRelayReport(int32_t relay, bool on)
{
    THidRelayReport report{};
    // Byte 0 stays 0 as the report id; byte 1 is the command and byte 2 the 1-based relay number.
    report[1] = on ? RelayOn : RelayOff;
    report[2] = static_cast<unsigned char>(relay);
    return report;
}

THidRelayReport SwitchAllReport(bool on)
{
    THidRelayReport report{};
    report[1] = on ? AllOn : AllOff;
    return report;
}

std::optional<THidRelayState> ParseStateReport(const THidRelayReport& report, int got)
{
    // All 9 bytes must have been read, report id included; anything less, or -1, gives none.
    if (got < static_cast<int>(HidRelayReportLength))
        return std::nullopt;
    THidRelayState state;
    for (size_t i = 1; i <= HidRelayIdLength; ++i)
        state.Id += report[i] >= 0x20 && report[i] < 0x7F ? static_cast<char>(report[i]) : '?';
    state.On = report[StateByte];
    return state;
}

int32_t HidRelayCount(std::string_view product)
{
    constexpr std::string_view Prefix = "USBRelay";
    // Exactly one character must follow the prefix, so "USBRelay10" and "USBRelay0" both give 0.
    if (product.size() != Prefix.size() + 1 || product.substr(0, Prefix.size()) != Prefix)
        return 0;
    const char n = product.back();
    return n >= '1' && n <= '8' ? n - '0' : 0;
}

uint8_t ProgramMask(uint8_t boardOn, int32_t count)
{
    uint8_t mask = 0xFF;
    // A set board bit means closed and a set program bit means open. boardOn 0x05 with count 2
    // clears bit 0 only and gives 0xFE.
    for (int32_t k = 0; k < count && k < 8; ++k)
        if ((boardOn & (1u << k)) != 0)
            mask = static_cast<uint8_t>(mask & ~(1u << k));
    return mask;
}

std::string CandidateText(const THidRelayCandidate& board)
{
    if (!board.Problem.empty())
        return board.Path + " (" + board.Problem + ")";
    return "'" + board.Id + "' (" + board.Path + ")";
}

THidRelayChoice ChooseHidRelayBoard(const std::vector<THidRelayCandidate>& found, const std::string& wantedId)
{
    if (found.empty())
        return {std::nullopt, "no USB HID relay board (16c0:05df) found"};
    if (wantedId.empty()) {
        if (found.size() > 1)
            return {std::nullopt, "several USB HID relay boards found: " + FoundText(found)
                                      + "; name one by its id in the rig file"};
        if (!found[0].Problem.empty())
            return {std::nullopt, "the board at " + found[0].Path + ": " + found[0].Problem};
        return {0, {}};
    }
    std::optional<size_t> match;
    for (size_t i = 0; i < found.size(); ++i) {
        // Boards with a problem never match, even when their id was read. Two usable boards with
        // the same id give an error rather than a pick.
        if (found[i].Id != wantedId || !found[i].Problem.empty())
            continue;
        if (match)
            return {std::nullopt, "two boards have the id '" + wantedId + "': " + found[*match].Path + " and "
                                      + found[i].Path + "; keep one plugged in, or give one another id"};
        match = i;
    }
    if (!match)
        return {std::nullopt, "no USB HID relay board with the id '" + wantedId + "'; found " + FoundText(found)};
    return {match, {}};
}
