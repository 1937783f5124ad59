#pragma once

#include "publish/Credentials.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where the lab server listens: "8080" (127.0.0.1), "0.0.0.0:8080", "[::1]:8080".
struct TListenAddress {
    std::string Host = "127.0.0.1";
    uint16_t Port = 0;

    bool operator==(const TListenAddress&) const = default;
};

// Reads --serve's [ADDRESS:]PORT; nothing, with why in error, for anything else.
std::optional<TListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// "http://127.0.0.1:8080/", "http://[::1]:8080/".
std::string ListenUrl(const TListenAddress& address);

// True when an Authorization header carries these credentials ("Basic " and base64 of
// user:password). The comparison takes as long whatever the header holds.
bool BasicAuthorized(std::string_view header, const TCredentials& credentials);
