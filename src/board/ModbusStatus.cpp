/*
 * Turns the errno value left by a failed libmodbus call into a status number and a reason in
 * words. Exception replies become ExceptionBase plus the exception code. A timeout, a bad checksum
 * and malformed replies each get their own status, and any other error counts as a lost
 * connection. KeepsConnection then tells whether a failure leaves the connection usable, which is
 * true only for exception replies.
 */
#include "board/ModbusStatus.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <cstring>

// "connection refused" rather than "Connection refused": it follows a colon.
std::string ErrorWords(int error)
{
    // Values above MODBUS_ENOBASE are libmodbus's own codes; anything lower is a system errno.
    std::string text = error > MODBUS_ENOBASE ? modbus_strerror(error) : std::strerror(error);
    // Lowercases only a leading capital that is not followed by another capital, so "Connection
    // refused" becomes "connection refused" while an opening acronym keeps its capitals.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

const char* ModbusExceptionName(int32_t code)
{
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "server device failure";
    case 5:
        return "acknowledge";
    case 6:
        return "server device busy";
    case 8:
        return "memory parity error";
    case 10:
        return "gateway path unavailable";
    case 11:
        return "gateway target device failed to respond";
    default:
        return "unknown";
    }
}

TModbusFailure ModbusCallFailure(int error, int32_t timeoutMs)
{
    using namespace ModbusStatus;
    // The exception errors run from MODBUS_ENOBASE + 1 up to EMBXGTAR, so subtracting the base
    // gives the exception number: base + 2 becomes status 102, "exception 2 (illegal data
    // address)".
    if (error > MODBUS_ENOBASE && error <= EMBXGTAR) {
        const int32_t code = error - MODBUS_ENOBASE;
        return {ExceptionBase + static_cast<uint32_t>(code),
                "exception " + std::to_string(code) + " (" + ModbusExceptionName(code) + ")"};
    }
    switch (error) {
    case ETIMEDOUT:
        return {Timeout, "no answer within " + std::to_string(timeoutMs) + " ms"};
    case EMBBADCRC:
        return {BadReply, "reply with a wrong checksum (noise on the line, or a wrong baud rate)"};
    case EMBBADDATA:
    case EMBBADEXC:
    case EMBUNKEXC:
    case EMBMDATA:
    case EMBBADSLAVE:
        return {BadReply, std::string("unexpected reply: ") + modbus_strerror(error)};
    default: // reset, broken pipe and the like
        return {ConnectionLost, "connection lost (" + ErrorWords(error) + ")"};
    }
}

bool KeepsConnection(const TModbusFailure& failure)
{
    // Statuses 101 to 355 are exception replies.
    return failure.Code > ModbusStatus::ExceptionBase && failure.Code <= ModbusStatus::ExceptionBase + 255;
}
