/*
 * Reads a listen address from text, turns one back into a URL, and checks an HTTP Basic
 * authorization header against the expected user and password.
 */
#include "lab/HttpAccess.h"

#include "platform/TextConversion.h"

#include <QByteArray>

#include <arpa/inet.h>

namespace {

bool SameInConstantTime(std::string_view a, std::string_view b)
{
    // A length mismatch alone makes the result false; every byte of `a` is still compared,
    // whatever its position, so the time depends only on `a`'s length.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return differ == 0;
}

} // namespace

std::optional<TListenAddress> ParseListenAddress(std::string_view text, std::string& error)
{
    TListenAddress address;
    std::string_view port = text;
    // The last colon splits the host from the port, so "[::]:8080" gives host "[::]" and port
    // 8080. Text without a colon is the port alone, and Host keeps its default.
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string host(text.substr(0, colon));
        port = text.substr(colon + 1);
        const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
        if (bracketed)
            host = host.substr(1, host.size() - 2);
        unsigned char bytes[sizeof(in6_addr)];
        // Brackets decide the family: an unbracketed IPv6 address, or a bracketed IPv4 one, is
        // refused.
        const bool v4 = !bracketed && ::inet_pton(AF_INET, host.c_str(), bytes) == 1;
        const bool v6 = bracketed && ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
        if (!v4 && !v6) {
            error = "the address must be an IPv4 address or an IPv6 address in brackets, as in 0.0.0.0:8080 or [::]:8080";
            return std::nullopt;
        }
        address.Host = host;
    }
    // Only digits and at most five characters are passed on, so signs, spaces and long numbers
    // fail before conversion.
    const std::optional<int32_t> value =
        port.find_first_not_of("0123456789") == std::string_view::npos && port.size() <= 5 ? TryStrToInt(port)
                                                                                             : std::nullopt;
    if (!value || *value < 1 || *value > 65535) {
        error = "the port must be a number from 1 to 65535";
        return std::nullopt;
    }
    address.Port = static_cast<uint16_t>(*value);
    return address;
}

std::string ListenUrl(const TListenAddress& address)
{
    const bool v6 = address.Host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port) + "/";
}

bool BasicAuthorized(std::string_view header, const TCredentials& credentials)
{
    constexpr std::string_view scheme = "Basic ";
    // The scheme name is matched without regard to case.
    if (header.size() < scheme.size() || QByteArray(header.data(), scheme.size()).toLower() != "basic ")
        return false;
    header.remove_prefix(scheme.size());
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(header.data(), static_cast<qsizetype>(header.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const std::string expected = credentials.User + ":" + credentials.Password;
    const std::string given = decoded ? decoded.decoded.toStdString() : std::string();
    // The comparison runs before the decode result is checked, so it is made whether or not
    // decoding succeeded.
    return SameInConstantTime(given, expected) && decoded;
}
