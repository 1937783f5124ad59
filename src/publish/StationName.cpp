/*
 * Checks whether a name can stand as a single topic level, and picks a default station name from
 * the host name or a fixed fallback.
 */
#include "publish/StationName.h"

#include <algorithm>
#include <unistd.h>

bool IsStationName(std::string_view name)
{
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
               || c == '.';
    });
}

std::string DefaultStationName()
{
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the host name is
    // terminated even if it was truncated.
    if (::gethostname(host, sizeof host - 1) == 0) {
        const std::string name(host);
        if (IsStationName(name))
            return name;
        const std::string first = name.substr(0, name.find('.'));
        if (IsStationName(first))
            return first;
    }
    return "kadmor6";
}
