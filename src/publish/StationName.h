#pragma once

#include <string>
#include <string_view>

// A station's name is one level of a topic: letters, digits, '-', '_' and '.', 1 to 64 of
// them, so it can never add a level or a wildcard.
bool IsStationName(std::string_view name);

// The machine's host name when it makes a station name (its first label if the whole does
// not), else "kadmor6".
std::string DefaultStationName();
