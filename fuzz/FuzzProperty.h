#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run as a crash does, so libFuzzer keeps the input that broke
// it and scripts/fuzz fails.
inline void Require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}
