#pragma once

#include "board/RigLink.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The bytes to and from one SCPI instrument, whatever carries them: a TCP socket
// (ScpiTcp) or the kernel's USBTMC device file (ScpiUsbtmc). The SCPI exchange above it
// (ScpiExchange) is the same for both. Used by the link's thread only, but Interrupt.
class TScpiTransport {
public:
    using TClock = std::chrono::steady_clock;
    enum class TRead { Data, TimedOut, Failed };

    virtual ~TScpiTransport() = default;

    // A failure is ScpiStatus::Unreachable with the reason.
    virtual TLinkFailure Open(int32_t timeoutMs) = 0;
    virtual void Close() = 0;
    // All of bytes, within timeoutMs; a failure names command.
    virtual bool Write(std::string_view bytes, const std::string& command, int32_t timeoutMs, TLinkFailure& failure) = 0;
    // Appends at least a byte to input by deadline, or says why not (failure, when Failed).
    virtual TRead Read(std::string& input, TClock::time_point deadline, TLinkFailure& failure) = 0;
    // From any thread: ends a wait of Open, Write or Read soon, where the transport can.
    virtual void Interrupt() {}
};

// strerror's words for an errno value, as they read after a colon: "connection refused".
std::string ErrnoWords(int error);
