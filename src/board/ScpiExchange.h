#pragma once

#include "board/ScpiTransport.h"

#include <memory>
#include <optional>
#include <string>

// The SCPI conversation with one instrument over its transport: one command line at a time,
// never sooner than the command delay after the previous one, a reply line for each query
// within the timeout, and the instrument's error queue read after a reply that cannot be
// used. On the link's thread only, but Interrupt.
class TScpiExchange {
public:
    TScpiExchange(std::unique_ptr<TScpiTransport> transport, int32_t timeoutMs, int32_t commandDelayMs);

    TLinkFailure Open();
    void Close();
    void Interrupt();

    bool Send(const std::string& command, TLinkFailure& failure);
    // A reply line; after a garbled one, what the error queue says goes into the failure.
    std::optional<std::string> Query(const std::string& command, TLinkFailure& failure);
    // SYST:ERR?: true when the queue is empty; else the failure says what it held.
    bool CheckErrorQueue(TLinkFailure& failure);
    // After a reply that could not be used: what the error queue says, if anything.
    void AddInstrumentError(TLinkFailure& failure);

private:
    std::optional<std::string> QueryLine(const std::string& command, TLinkFailure& failure);

    const std::unique_ptr<TScpiTransport> FTransport;
    const int32_t FTimeoutMs;
    const int32_t FCommandDelayMs;
    bool FOpen = false;
    std::string FInput; // received, not yet a whole line
    TScpiTransport::TClock::time_point FLastCommand{};
};
