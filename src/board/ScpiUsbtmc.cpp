#include "board/ScpiUsbtmc.h"

#include "board/ScpiText.h"

#include <linux/usb/tmc.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The driver refuses a timeout below this.
constexpr uint32_t LeastDriverTimeoutMs = 100;

std::string GoneWords(int error) { return "the instrument is gone (" + ErrnoWords(error) + ")"; }

} // namespace

TScpiUsbtmc::TScpiUsbtmc(std::string path)
    : FPath(std::move(path))
{
}

TScpiUsbtmc::~TScpiUsbtmc() { Close(); }

TLinkFailure TScpiUsbtmc::Open(int32_t timeoutMs)
{
    FFile = open(FPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FFile < 0) {
        const int error = errno;
        return {ScpiStatus::Unreachable, ErrnoWords(error) + (error == EACCES ? " (is the user in the plugdev group?)" : "")};
    }
    // Two programs' queries on one instrument would take each other's replies.
    if (flock(FFile, LOCK_EX | LOCK_NB) != 0) {
        Close();
        return {ScpiStatus::Unreachable, "in use by another program"};
    }
    uint32_t ms = std::max(static_cast<uint32_t>(timeoutMs), LeastDriverTimeoutMs);
    if (ioctl(FFile, USBTMC_IOCTL_SET_TIMEOUT, &ms) == 0) {
        FTerminal = false;
        // The device clear empties the instrument's input and output: a reply left over from
        // before (a program that ended mid-query, a query that timed out before the link
        // opened the device again) would otherwise be read as the answer to *IDN?.
        ioctl(FFile, USBTMC_IOCTL_CLEAR);
        return {};
    }
    const int error = errno;
    termios mode{};
    if (tcgetattr(FFile, &mode) != 0) {
        Close();
        return {ScpiStatus::Unreachable, "not a USBTMC device (" + ErrnoWords(error) + ")"};
    }
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = 0; // a read returns what came, or nothing once its timer runs out
    mode.c_cc[VTIME] = 1;
    tcsetattr(FFile, TCSANOW, &mode);
    tcflush(FFile, TCIOFLUSH);
    FTerminal = true;
    return {};
}

void TScpiUsbtmc::Close()
{
    if (FFile >= 0) {
        close(FFile);
        FFile = -1;
    }
}

bool TScpiUsbtmc::Write(std::string_view bytes, const std::string& command, int32_t timeoutMs, TLinkFailure& failure)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(FFile, bytes.data() + sent, bytes.size() - sent);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == ETIMEDOUT)
            failure = {ScpiStatus::Timeout, "'" + command + "' not taken within " + std::to_string(timeoutMs) + " ms"};
        else
            failure = {ScpiStatus::ConnectionLost, GoneWords(errno)};
        return false;
    }
    return true;
}

TScpiTransport::TRead TScpiUsbtmc::Read(std::string& input, TClock::time_point deadline, TLinkFailure& failure)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0)
            return TRead::TimedOut;
        if (FTerminal) {
            termios mode{};
            tcgetattr(FFile, &mode);
            mode.c_cc[VTIME] = static_cast<cc_t>(std::clamp<long long>((left + 99) / 100, 1, 255)); // tenths of a second
            tcsetattr(FFile, TCSANOW, &mode);
        }
        char chunk[4096];
        const ssize_t n = ::read(FFile, chunk, sizeof chunk);
        if (n > 0) {
            input.append(chunk, static_cast<size_t>(n));
            return TRead::Data;
        }
        if (n == 0 || errno == EINTR)
            continue; // a terminal's timer ran out, or an empty message: the deadline decides
        if (errno == ETIMEDOUT)
            return TRead::TimedOut;
        failure = {ScpiStatus::ConnectionLost, GoneWords(errno)};
        return TRead::Failed;
    }
}
