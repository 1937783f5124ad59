#include "board/ScpiLink.h"

#include "board/ScpiText.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds FirstBackoff{200};
constexpr std::chrono::milliseconds LongestBackoff{5000};

std::string ErrnoWords(int error)
{
    std::string words = std::strerror(error);
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

bool DropsConnection(const TScpiFailure& failure)
{
    return failure.Code == ScpiStatus::Timeout || failure.Code == ScpiStatus::ConnectionLost
           || failure.Code == ScpiStatus::Unreachable;
}

} // namespace

TScpiLink::TScpiLink(TRigDevice device, std::optional<TScpiRelays> relays, std::optional<TScpiAdc> adc, TRigReport report)
    // A contact may take a connection, *IDN?, the setup and a first round.
    : TDeviceLink(std::move(device), relays.has_value(), adc.has_value(), {FirstBackoff, LongestBackoff, 4},
                  "; the outputs may still be on", std::move(report))
    , FRelays(std::move(relays))
    , FAdc(std::move(adc))
    , FStopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    Start();
}

TScpiLink::~TScpiLink()
{
    Stop();
    Disconnect();
    close(FStopEvent);
}

void TScpiLink::Interrupt()
{
    const uint64_t one = 1;
    (void)!::write(FStopEvent, &one, sizeof one);
}

std::string TScpiLink::RoleDevice(bool) const { return DeviceText(FDevice, 0); }

std::string TScpiLink::ConnectedLine(const std::string& identity) const
{
    return std::string(FRelays ? "Relays" : "A/D") + ": " + DeviceText(FDevice, 0) + ": connected to "
           + (identity.empty() ? "an instrument with no *IDN? text" : identity) + "\n";
}

bool TScpiLink::Drops(const TLinkFailure& failure) const { return DropsConnection(failure); }

std::optional<uint8_t> TScpiLink::SwitchRelays(uint8_t mask, std::optional<uint8_t> known, TLinkFailure& failure)
{
    if (!SwitchOutputs(mask, known, failure))
        return std::nullopt;
    const std::optional<uint8_t> confirmed = ReadOutputs(failure);
    if (confirmed && *confirmed != mask) {
        failure = {ScpiStatus::WrongState, "outputs read back " + MaskText(*confirmed) + " after switching to " + MaskText(mask)};
        AddInstrumentError(failure);
    }
    return confirmed;
}

std::optional<uint8_t> TScpiLink::PollRelays(std::optional<uint8_t>, TLinkFailure& failure) { return ReadOutputs(failure); }

TLinkFailure TScpiLink::Connect(std::string& identity)
{
    const TScpiTcpAddress& where = std::get<TScpiTcpAddress>(FDevice.Where);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(where.Host.c_str(), std::to_string(where.Port).c_str(), &hints, &found); error != 0)
        return {ScpiStatus::Unreachable, std::string("cannot find the host: ") + gai_strerror(error)};
    int error = 0;
    for (const addrinfo* address = found; address != nullptr && FSocket < 0; address = address->ai_next) {
        FSocket = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (FSocket < 0) {
            error = errno;
            continue;
        }
        if (connect(FSocket, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
        } else {
            pollfd wait[2] = {{FSocket, POLLOUT, 0}, {FStopEvent, POLLIN, 0}};
            socklen_t length = sizeof error;
            if (poll(wait, 2, FDevice.TimeoutMs) <= 0 || (wait[1].revents & POLLIN) != 0)
                error = ETIMEDOUT;
            else if (getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error == 0)
                break;
        }
        close(FSocket);
        FSocket = -1;
    }
    freeaddrinfo(found);
    if (FSocket < 0)
        return {ScpiStatus::Unreachable, error == ETIMEDOUT ? "no answer to the connection within " + std::to_string(FDevice.TimeoutMs) + " ms"
                                                            : ErrnoWords(error)};
    const int on = 1;
    setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    FInput.clear();

    TScpiFailure failure;
    const std::optional<std::string> idn = Query("*IDN?", failure);
    if (!idn)
        return failure;
    identity = *idn;
    if (!Send("*CLS", failure))
        return failure;
    if (FAdc && FAdc->Scan) {
        for (const std::string& command : FDevice.Commands.Setup)
            if (!Send(FillCommand(command, "channels", FAdc->ChannelList), failure))
                return failure;
        if (!CheckErrorQueue(failure)) {
            failure.Reason = "scan setup refused: " + failure.Reason;
            failure.Code = ScpiStatus::Unreachable; // no use scanning with a setup the meter did not take
            return failure;
        }
    }
    return {};
}

void TScpiLink::Disconnect()
{
    if (FSocket >= 0) {
        close(FSocket);
        FSocket = -1;
    }
}

bool TScpiLink::Send(const std::string& command, TScpiFailure& failure)
{
    if (FSocket < 0) {
        failure = {ScpiStatus::ConnectionLost, "connection lost"};
        return false;
    }
    // Many instruments lose commands that come faster than they parse them.
    const TClock::time_point allowed = FLastCommand + std::chrono::milliseconds(FDevice.CommandDelayMs);
    if (TClock::now() < allowed)
        std::this_thread::sleep_until(allowed);
    const std::string line = command + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(FSocket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            pollfd wait[2] = {{FSocket, POLLOUT, 0}, {FStopEvent, POLLIN, 0}};
            if (poll(wait, 2, FDevice.TimeoutMs) > 0 && (wait[1].revents & POLLIN) == 0)
                continue;
            failure = {ScpiStatus::Timeout, "'" + command + "' not taken within " + std::to_string(FDevice.TimeoutMs) + " ms"};
        } else {
            failure = {ScpiStatus::ConnectionLost, "connection lost (" + ErrnoWords(errno) + ")"};
        }
        return false;
    }
    FLastCommand = TClock::now();
    return true;
}

std::optional<std::string> TScpiLink::Query(const std::string& command, TScpiFailure& failure)
{
    std::optional<std::string> reply = QueryLine(command, failure);
    if (!reply && failure.Code == ScpiStatus::BadReply)
        AddInstrumentError(failure);
    return reply;
}

std::optional<std::string> TScpiLink::QueryLine(const std::string& command, TScpiFailure& failure)
{
    if (!Send(command, failure))
        return std::nullopt;
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(FDevice.TimeoutMs);
    size_t end = 0;
    while ((end = FInput.find('\n')) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        pollfd wait[2] = {{FSocket, POLLIN, 0}, {FStopEvent, POLLIN, 0}};
        if (left <= 0 || poll(wait, 2, static_cast<int>(left)) <= 0 || (wait[1].revents & POLLIN) != 0) {
            failure = {ScpiStatus::Timeout, "no answer to '" + command + "' within " + std::to_string(FDevice.TimeoutMs) + " ms"};
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            failure = {ScpiStatus::ConnectionLost, n == 0 ? "the instrument closed the connection"
                                                          : "connection lost (" + ErrnoWords(errno) + ")"};
            return std::nullopt;
        }
        if (n > 0)
            FInput.append(chunk, static_cast<size_t>(n));
        if (FInput.size() > 65536) {
            failure = {ScpiStatus::ConnectionLost, "a reply to '" + command + "' longer than 64 KiB without a line end"};
            return std::nullopt;
        }
    }
    const std::optional<std::string> reply = CleanReply(std::string_view(FInput).substr(0, end));
    FInput.erase(0, end + 1);
    if (!reply)
        failure = {ScpiStatus::BadReply, "a garbled reply to '" + command + "'"};
    return reply;
}

// After a reply that could not be used: what the instrument's error queue says, if anything.
void TScpiLink::AddInstrumentError(TScpiFailure& failure)
{
    TScpiFailure queue;
    if (!CheckErrorQueue(queue) && queue.Code == ScpiStatus::InstrumentError)
        failure.Reason += "; " + queue.Reason;
    else if (DropsConnection(queue))
        failure = queue;
}

// SYST:ERR?: true when the queue is empty; else the failure says what it held.
bool TScpiLink::CheckErrorQueue(TScpiFailure& failure)
{
    TScpiFailure exchange;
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
    if (error->Number == 0)
        return true;
    failure = {ScpiStatus::InstrumentError, "the instrument reports " + error->Text};
    return false;
}

bool TScpiLink::SwitchOutputs(uint8_t mask, std::optional<uint8_t> known, TScpiFailure& failure)
{
    const std::vector<int32_t>& outputs = FRelays->Outputs;
    for (size_t k = outputs.size(); k < 8; ++k)
        if ((mask & (1u << k)) == 0) {
            failure = {ScpiStatus::WrongState, "relay " + std::to_string(k + 1) + " has no output in the 'relays' list"};
            return false;
        }
    // Off first: a moment with fewer outputs on is the safe side.
    for (const bool off : {true, false})
        for (size_t k = 0; k < outputs.size(); ++k) {
            const bool open = (mask & (1u << k)) != 0;
            const bool changes = !known || ((*known ^ mask) & (1u << k)) != 0;
            if (changes && open == off
                && !Send(FillCommand(open ? FDevice.Commands.Off : FDevice.Commands.On, "output", std::to_string(outputs[k])),
                         failure))
                return false;
        }
    return CheckErrorQueue(failure);
}

std::optional<uint8_t> TScpiLink::ReadOutputs(TScpiFailure& failure)
{
    uint8_t mask = 0xFF;
    const std::vector<int32_t>& outputs = FRelays->Outputs;
    for (size_t k = 0; k < outputs.size(); ++k) {
        const std::optional<std::string> reply = Query(FillCommand(FDevice.Commands.State, "output", std::to_string(outputs[k])), failure);
        if (!reply)
            return std::nullopt;
        const std::optional<bool> on = ParseOnOff(*reply);
        if (!on) {
            failure = {ScpiStatus::BadReply, "output " + std::to_string(outputs[k]) + "'s state read as '" + *reply + "'"};
            AddInstrumentError(failure);
            return std::nullopt;
        }
        if (*on)
            mask = static_cast<uint8_t>(mask & ~(1u << k));
    }
    return mask;
}

bool TScpiLink::Scan(std::array<double, RigAdcChannels>& volts, TLinkFailure& failure)
{
    std::vector<double> values(FAdc->Inputs.size(), 0.0);
    if (FAdc->Scan) {
        const std::optional<std::string> reply = Query(FDevice.Commands.Read, failure);
        if (!reply)
            return false;
        const std::optional<std::vector<double>> read = ParseReadings(*reply);
        if (!read || read->size() != values.size()) {
            failure = {ScpiStatus::BadReply, "'" + FDevice.Commands.Read + "' answered '" + reply->substr(0, 60) + "', not "
                                                 + std::to_string(values.size()) + " numbers"};
            AddInstrumentError(failure);
            return false;
        }
        values = *read;
    } else {
        // A supply measures each output that feeds a channel.
        std::vector<bool> needed(values.size(), false);
        for (const auto& channel : FAdc->Channels)
            if (channel)
                needed[static_cast<size_t>(channel->Input)] = true;
        for (size_t i = 0; i < values.size(); ++i) {
            if (!needed[i])
                continue;
            const std::string command = FillCommand(FDevice.Commands.Measure, "output", std::to_string(FAdc->Inputs[i]));
            const std::optional<std::string> reply = Query(command, failure);
            if (!reply)
                return false;
            const std::optional<std::vector<double>> read = ParseReadings(*reply);
            if (!read || read->size() != 1) {
                failure = {ScpiStatus::BadReply, "'" + command + "' answered '" + reply->substr(0, 60) + "', not a number"};
                AddInstrumentError(failure);
                return false;
            }
            values[i] = read->front();
        }
    }
    for (size_t c = 0; c < volts.size(); ++c) {
        const std::optional<TScpiChannel>& channel = FAdc->Channels[c];
        volts[c] = channel ? values[static_cast<size_t>(channel->Input)] * channel->Scale + channel->Offset : 0.0;
    }
    return true;
}
