#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The INI file that limits how many relays are offered: key PSMAX of section GENERAL.

// The value of the last PSMAX line in section GENERAL that converts to an integer,
// clamped to 1 to 8; none when there is no such line.
std::optional<int32_t> ParseIniPsMax(std::string_view contents);

// The same for a file; none when it is missing or cannot be read.
std::optional<int32_t> ReadIniPsMax(const std::filesystem::path& file);
