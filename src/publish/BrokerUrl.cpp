#include "publish/BrokerUrl.h"

#include <algorithm>

namespace {

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_';
}

bool IsIpv6Char(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

} // namespace

std::optional<TBrokerUrl> ParseBrokerUrl(std::string_view text, std::string& error)
{
    TBrokerUrl url;
    if (text.starts_with("mqtt://")) {
        text.remove_prefix(7);
    } else if (text.starts_with("mqtts://")) {
        text.remove_prefix(8);
        url.Tls = true;
        url.Port = 8883;
    } else {
        error = "the broker URL must start with mqtt:// or mqtts://";
        return std::nullopt;
    }
    if (!text.empty() && text.back() == '/')
        text.remove_suffix(1); // "mqtt://host/" is a common way to write it

    std::string_view host;
    std::string_view rest;
    if (text.starts_with('[')) {
        // Example: "[::1]:1884" gives host "::1" and rest ":1884". Anything after ']' other than a
        // port is refused below.
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            error = "the broker URL has a '[' without its ']'";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        // An IPv6 address holds colons and is at most 45 characters long; anything else in
        // brackets would be written back without them as a different host.
        if (host.size() > 45 || host.find(':') == std::string_view::npos
            || !std::all_of(host.begin(), host.end(), IsIpv6Char)) {
            error = "the broker URL's address in brackets is not an IPv6 address";
            return std::nullopt;
        }
    } else {
        // A plain host ends at the first colon; without a colon the whole text is the host and no
        // port is given.
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (host.empty()) {
            error = "the broker URL has no host";
            return std::nullopt;
        }
        // 253 characters is the longest DNS name.
        if (host.size() > 253 || !std::all_of(host.begin(), host.end(), IsHostChar)) {
            error = "the broker URL's host may hold only letters, digits, '-', '_' and '.'";
            return std::nullopt;
        }
    }

    if (!rest.empty()) {
        // The size bounds allow one to five digits, so the sum below stays at most 99999 and
        // cannot overflow. ":0" and ":70000" are then refused by the range check.
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) {
            error = "the broker URL's port must be a number from 1 to 65535 after a ':', and nothing else";
            return std::nullopt;
        }
        uint32_t port = 0;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') {
                error = "the broker URL's port must be a number from 1 to 65535 after a ':', and nothing else";
                return std::nullopt;
            }
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port < 1 || port > 65535) {
            error = "the broker URL's port must be a number from 1 to 65535 after a ':', and nothing else";
            return std::nullopt;
        }
        url.Port = static_cast<uint16_t>(port);
    }
    url.Host = std::string(host);
    return url;
}

std::string BrokerUrlText(const TBrokerUrl& url)
{
    // The parser refuses colons in plain hosts, so only an IPv6 host can hold one, and the
    // brackets come back exactly where they were given.
    const bool ipv6 = url.Host.find(':') != std::string::npos;
    return std::string(url.Tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + url.Host + "]" : url.Host) + ":"
           + std::to_string(url.Port);
}
