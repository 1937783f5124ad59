/*
 * Carries SCPI bytes over a non-blocking TCP socket. Open tries each resolved address in turn, and
 * Write and Read poll the socket together with the stop eventfd, treating a stop like a timeout.
 * Interrupt only adds to the eventfd's counter; nothing here reads it back, so after one Interrupt
 * every later wait ends at once. Read returns after a single recv, leaving the building of whole
 * lines to the exchange.
 */
#include "board/ScpiTcp.h"

#include "board/ScpiText.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

TScpiTcp::TScpiTcp(TScpiTcpAddress address)
    : FAddress(std::move(address))
    , FStopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TScpiTcp::~TScpiTcp()
{
    Close();
    close(FStopEvent);
}

void TScpiTcp::Interrupt()
{
    // The counter is never read here, so the eventfd stays readable from now on.
    const uint64_t one = 1;
    (void)!::write(FStopEvent, &one, sizeof one);
}

TLinkFailure TScpiTcp::Open(int32_t timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // AF_UNSPEC lets the host resolve to IPv4 or IPv6 addresses; the port goes as a numeric
    // service name.
    if (const int error = getaddrinfo(FAddress.Host.c_str(), std::to_string(FAddress.Port).c_str(), &hints, &found); error != 0)
        return {ScpiStatus::Unreachable, std::string("cannot find the host: ") + gai_strerror(error)};
    int error = 0;
    // The loop ends at the first address that connects; error keeps the last address's errno for
    // the message.
    for (const addrinfo* address = found; address != nullptr && FSocket < 0; address = address->ai_next) {
        FSocket = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (FSocket < 0) {
            error = errno;
            continue;
        }
        // A non-blocking connect usually returns EINPROGRESS; POLLOUT then says it finished.
        if (connect(FSocket, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
        } else {
            pollfd wait[2] = {{FSocket, POLLOUT, 0}, {FStopEvent, POLLIN, 0}};
            socklen_t length = sizeof error;
            // A poll timeout, a poll error or a stop all count as ETIMEDOUT; each address gets the
            // whole timeoutMs.
            if (poll(wait, 2, timeoutMs) <= 0 || (wait[1].revents & POLLIN) != 0)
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
        return {ScpiStatus::Unreachable, error == ETIMEDOUT ? "no answer to the connection within " + std::to_string(timeoutMs) + " ms"
                                                            : ErrnoWords(error)};
    const int on = 1;
    // Short command lines go out at once instead of waiting to be coalesced.
    setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {};
}

void TScpiTcp::Close()
{
    if (FSocket >= 0) {
        close(FSocket);
        FSocket = -1;
    }
}

bool TScpiTcp::Write(std::string_view bytes, const std::string& command, int32_t timeoutMs, TLinkFailure& failure)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t n = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        // A full send buffer: wait for room, a full timeoutMs each time.
        if (errno == EAGAIN) {
            pollfd wait[2] = {{FSocket, POLLOUT, 0}, {FStopEvent, POLLIN, 0}};
            if (poll(wait, 2, timeoutMs) > 0 && (wait[1].revents & POLLIN) == 0)
                continue;
            failure = {ScpiStatus::Timeout, "'" + command + "' not taken within " + std::to_string(timeoutMs) + " ms"};
        } else {
            failure = {ScpiStatus::ConnectionLost, "connection lost (" + ErrnoWords(errno) + ")"};
        }
        return false;
    }
    return true;
}

TScpiTransport::TRead TScpiTcp::Read(std::string& input, TClock::time_point deadline, TLinkFailure& failure)
{
    for (;;) {
        // Recomputed each round; 0.9 ms left truncates to 0 and ends as TimedOut.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        pollfd wait[2] = {{FSocket, POLLIN, 0}, {FStopEvent, POLLIN, 0}};
        if (left <= 0 || poll(wait, 2, static_cast<int>(left)) <= 0 || (wait[1].revents & POLLIN) != 0)
            return TRead::TimedOut;
        char chunk[4096];
        // Whatever arrived, even part of a line, is handed back; QueryLine calls again until it
        // has a line end.
        const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (n > 0) {
            input.append(chunk, static_cast<size_t>(n));
            return TRead::Data;
        }
        // Zero bytes means the instrument closed the connection; EAGAIN and EINTR go round again
        // with the time left.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            failure = {ScpiStatus::ConnectionLost, n == 0 ? "the instrument closed the connection"
                                                          : "connection lost (" + ErrnoWords(errno) + ")"};
            return TRead::Failed;
        }
    }
}
