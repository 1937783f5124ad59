#include "board/ModbusStatus.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <cstring>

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
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
    case EBADF:
        return {ConnectionLost, std::string("connection lost (") + std::strerror(error) + ")"};
    default:
        return {ConnectionLost, std::string("connection lost (") + modbus_strerror(error) + ")"};
    }
}

bool KeepsConnection(const TModbusFailure& failure)
{
    return failure.Code > ModbusStatus::ExceptionBase && failure.Code < ModbusStatus::Pending;
}
