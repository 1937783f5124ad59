#pragma once

#include "board/RigDescription.h"
#include "board/ScpiTransport.h"

// An instrument's raw SCPI socket. The socket is non-blocking and every wait is a poll on it
// and on an eventfd that Interrupt signals, so that destroying the link never waits out an
// instrument's timeout.
class TScpiTcp final : public TScpiTransport {
public:
    explicit TScpiTcp(TScpiTcpAddress address);
    ~TScpiTcp() override;
    TScpiTcp(const TScpiTcp&) = delete;
    TScpiTcp& operator=(const TScpiTcp&) = delete;

    TLinkFailure Open(int32_t timeoutMs) override;
    void Close() override;
    bool Write(std::string_view bytes, const std::string& command, int32_t timeoutMs, TLinkFailure& failure) override;
    TRead Read(std::string& input, TClock::time_point deadline, TLinkFailure& failure) override;
    void Interrupt() override;

private:
    const TScpiTcpAddress FAddress;
    int FSocket = -1;
    const int FStopEvent;
};
