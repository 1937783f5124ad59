#pragma once

#include "board/ScpiTransport.h"

#include <string>

// An instrument on USB through the kernel's usbtmc driver (/dev/usbtmcN). The driver reports
// no pending reply to poll, so a query is a write and then a blocking read that the driver
// ends after the timeout it was given; a stop waits for it at most that long. A terminal
// (the tests' pseudo-terminal) stands in for the device where the driver's ioctls are
// refused: its reads are timed by the terminal's own read timer instead.
class TScpiUsbtmc final : public TScpiTransport {
public:
    explicit TScpiUsbtmc(std::string path);
    ~TScpiUsbtmc() override;
    TScpiUsbtmc(const TScpiUsbtmc&) = delete;
    TScpiUsbtmc& operator=(const TScpiUsbtmc&) = delete;

    TLinkFailure Open(int32_t timeoutMs) override;
    void Close() override;
    bool Write(std::string_view bytes, const std::string& command, int32_t timeoutMs, TLinkFailure& failure) override;
    TRead Read(std::string& input, TClock::time_point deadline, TLinkFailure& failure) override;

private:
    const std::string FPath;
    int FFile = -1;
    bool FTerminal = false;
};
