#pragma once

#include "board/RigLink.h"

#include <cstdint>
#include <string>

// The failures of Modbus devices, besides the statuses all links share (RigStatus), and
// the words for them. The numbers are
// shown as "Error N ..."; the words, which name the device, follow them.
namespace ModbusStatus {
constexpr uint32_t Unreachable = 3;    // the connection or serial line could not be opened
constexpr uint32_t Timeout = 4;        // no answer within the device's timeout
constexpr uint32_t ConnectionLost = 5; // the connection broke
constexpr uint32_t BadReply = 6;       // a reply that is not what was asked for, or a wrong read-back
// An exception reply: ExceptionBase + the exception code (1 to 11).
constexpr uint32_t ExceptionBase = 100;
} // namespace ModbusStatus

// "illegal data address" for exception 2; "unknown" for a code Modbus does not define.
const char* ModbusExceptionName(int32_t code);

// strerror's or libmodbus's words for an errno value, as they read after a colon:
// "connection refused".
std::string ErrorWords(int error);

// A failure of one request, as a status and the reason in words.
using TModbusFailure = TLinkFailure;

// What an errno value after a failed libmodbus call means. timeoutMs goes into the reason
// of a timeout.
TModbusFailure ModbusCallFailure(int error, int32_t timeoutMs);

// An exception reply leaves the connection usable; every other failure of a request drops it.
bool KeepsConnection(const TModbusFailure& failure);
