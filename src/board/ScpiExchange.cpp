/*
 * Keeps one line-based SCPI conversation over a transport. Send spaces command lines by the
 * command delay; QueryLine sends, then reads into FInput until it holds a line end, and keeps any
 * bytes after that line for the next query. Query adds what the error queue says after a garbled
 * reply, while CheckErrorQueue asks SYST:ERR? through QueryLine so that a garbled answer to it
 * does not start another queue read. Open must succeed before Send does anything; Close and a
 * failed Open both leave the exchange refusing commands.
 */
#include "board/ScpiExchange.h"

#include "board/ScpiText.h"

#include <thread>

TScpiExchange::TScpiExchange(std::unique_ptr<TScpiTransport> transport, int32_t timeoutMs, int32_t commandDelayMs)
    : FTransport(std::move(transport))
    , FTimeoutMs(timeoutMs)
    , FCommandDelayMs(commandDelayMs)
{
}

TLinkFailure TScpiExchange::Open()
{
    // Bytes left from an earlier connection would otherwise be taken for the start of the first
    // reply.
    FInput.clear();
    const TLinkFailure failure = FTransport->Open(FTimeoutMs);
    // Send refuses every command until this is set, and a failed Open leaves it false.
    FOpen = failure.Code == 0;
    return failure;
}

void TScpiExchange::Close()
{
    FTransport->Close();
    FOpen = false;
}

void TScpiExchange::Interrupt() { FTransport->Interrupt(); }

bool TScpiExchange::Send(const std::string& command, TLinkFailure& failure)
{
    if (!FOpen) {
        failure = {ScpiStatus::ConnectionLost, "connection lost"};
        return false;
    }
    // Many instruments lose commands that come faster than they parse them.
    const auto allowed = FLastCommand + std::chrono::milliseconds(FCommandDelayMs);
    // FLastCommand starts at the clock's epoch, so the first command never waits; with a 50 ms
    // delay, a send 20 ms after the last one sleeps 30 ms.
    if (TScpiTransport::TClock::now() < allowed)
        std::this_thread::sleep_until(allowed);
    // The transport gets the line with its terminator; command without it is only for failure
    // text.
    if (!FTransport->Write(command + "\n", command, FTimeoutMs, failure))
        return false;
    // Stamped after the whole line is written, so the delay counts from when the previous command
    // was taken, not when it was asked for.
    FLastCommand = TScpiTransport::TClock::now();
    return true;
}

std::optional<std::string> TScpiExchange::Query(const std::string& command, TLinkFailure& failure)
{
    std::optional<std::string> reply = QueryLine(command, failure);
    // Only a garbled reply reads the error queue; a timeout or lost connection comes back as it
    // is.
    if (!reply && failure.Code == ScpiStatus::BadReply)
        AddInstrumentError(failure);
    return reply;
}

std::optional<std::string> TScpiExchange::QueryLine(const std::string& command, TLinkFailure& failure)
{
    if (!Send(command, failure))
        return std::nullopt;
    // One deadline covers the whole reply, however many reads it takes.
    const auto deadline = TScpiTransport::TClock::now() + std::chrono::milliseconds(FTimeoutMs);
    size_t end = 0;
    // A line already waiting in FInput from an earlier read is returned without reading.
    while ((end = FInput.find('\n')) == std::string::npos) {
        switch (FTransport->Read(FInput, deadline, failure)) {
        case TScpiTransport::TRead::Data:
            break;
        case TScpiTransport::TRead::TimedOut:
            failure = {ScpiStatus::Timeout, "no answer to '" + command + "' within " + std::to_string(FTimeoutMs) + " ms"};
            return std::nullopt;
        case TScpiTransport::TRead::Failed:
            return std::nullopt;
        }
        // Bounds FInput when the instrument never ends its line; as ConnectionLost, EndsConnection
        // makes it drop the link.
        if (FInput.size() > 65536) {
            failure = {ScpiStatus::ConnectionLost, "a reply to '" + command + "' longer than 64 KiB without a line end"};
            return std::nullopt;
        }
    }
    const std::optional<std::string> reply = CleanReply(std::string_view(FInput).substr(0, end));
    // The line and its line end go even when garbled, so the next query starts at the following
    // line.
    FInput.erase(0, end + 1);
    if (!reply)
        failure = {ScpiStatus::BadReply, "a garbled reply to '" + command + "'"};
    return reply;
}

void TScpiExchange::AddInstrumentError(TLinkFailure& failure)
{
    TLinkFailure queue;
    // An error in the queue is added to the reason and the caller's code stays; a queue read that
    // ends the connection replaces the failure; an empty queue or a garbled SYST:ERR? answer
    // changes nothing.
    if (!CheckErrorQueue(queue) && queue.Code == ScpiStatus::InstrumentError)
        failure.Reason += "; " + queue.Reason;
    else if (EndsConnection(queue.Code))
        failure = queue;
}

bool TScpiExchange::CheckErrorQueue(TLinkFailure& failure)
{
    TLinkFailure exchange;
    const std::optional<std::string> reply = QueryLine("SYST:ERR?", exchange);
    if (!reply) {
        failure = exchange;
        return false;
    }
    const std::optional<TScpiError> error = ParseErrorReply(*reply);
    if (!error) {
        failure = {ScpiStatus::BadReply, "'SYST:ERR?' answered '" + *reply + "'"};
        return false;
    }
    // '0,"No error"' gives true; any other number gives InstrumentError with the whole reply.
    if (error->Number == 0)
        return true;
    failure = {ScpiStatus::InstrumentError, "the instrument reports " + error->Text};
    return false;
}
