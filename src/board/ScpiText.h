#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text side of talking to SCPI instruments: commands from the rig file's patterns and
// what the replies mean. Plain functions; the I/O is ScpiLink's.

// The failures of SCPI instruments, besides the statuses all links share (RigStatus).
namespace ScpiStatus {
constexpr uint32_t Unreachable = 301;     // the connection could not be made
constexpr uint32_t Timeout = 302;         // no whole reply line within the device's timeout
constexpr uint32_t ConnectionLost = 303;  // the instrument closed the connection
constexpr uint32_t BadReply = 304;        // a reply that does not read as what was asked for
constexpr uint32_t InstrumentError = 305; // the instrument's error queue held an error
constexpr uint32_t WrongState = 306;      // an output read back other than it was switched
} // namespace ScpiStatus

// A timeout, a lost connection or one not made: the exchange cannot go on, as a late reply
// would be taken for the answer to the next query.
bool EndsConnection(uint32_t code);

// pattern with every "{name}" replaced by value: "OUTP ON,(@{output})" -> "OUTP ON,(@2)".
std::string FillCommand(std::string_view pattern, std::string_view name, std::string_view value);

// A reply line without its line end and surrounding blanks; none when it holds a control
// character or a byte outside ASCII (a garbled line).
std::optional<std::string> CleanReply(std::string_view line);

// "+1.234E+00,-5.0E-03" -> {1.234, -0.005}; none unless every item is a finite number.
std::optional<std::vector<double>> ParseReadings(std::string_view reply);

// An output's state query: "1", "0", "ON", "OFF" (any case) -> closed or not.
std::optional<bool> ParseOnOff(std::string_view reply);

// SYST:ERR? -> '-113,"Undefined header"': the error number and the whole reply; none when
// the reply does not start with a number.
struct TScpiError {
    int32_t Number = 0;
    std::string Text;
};
std::optional<TScpiError> ParseErrorReply(std::string_view reply);

// A channel list as instruments write it, "101:104,201", expanded to its channels in order;
// none when an item is not a whole number from 0 to 9999 or a range runs backwards, or the
// list has more than 64 channels.
std::optional<std::vector<int32_t>> ExpandChannelList(std::string_view list);
