#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where a lab's broker is: mqtt://host[:port] or, with TLS, mqtts://host[:port].
struct TBrokerUrl {
    bool Tls = false;
    std::string Host;
    uint16_t Port = 1883;

    bool operator==(const TBrokerUrl&) const = default;
};

// Reads a broker URL. The port is 1883 (8883 with TLS) unless given; an IPv6 host is
// written in brackets ("mqtt://[::1]:1883"). Gives nothing and says why in error for
// anything else, so the operator can fix the option.
std::optional<TBrokerUrl> ParseBrokerUrl(std::string_view text, std::string& error);

// "mqtts://broker.lab:8883" (the host in brackets when it holds a colon).
std::string BrokerUrlText(const TBrokerUrl& url);
