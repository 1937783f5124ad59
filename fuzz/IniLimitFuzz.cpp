// The INI limit: a value from 1 to 8 or none, CR and LF end lines alike, and a last
// PSMAX line of section GENERAL always decides.

#include "FuzzProperty.h"
#include "app/IniLimit.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string contents(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> psMax = ParseIniPsMax(contents);
    Require(!psMax || (*psMax >= 1 && *psMax <= 8), "PSMAX is held to 1 to 8");

    std::string lineFeeds = contents;
    std::replace(lineFeeds.begin(), lineFeeds.end(), '\r', '\n');
    Require(ParseIniPsMax(lineFeeds) == psMax, "CR, LF and CR LF end a line alike");

    Require(ParseIniPsMax(contents + "\n[general]\nPSMAX=3\n") == 3, "the last PSMAX line decides");
    return 0;
}
