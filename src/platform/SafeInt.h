#pragma once

#include <cstdint>
#include <limits>

// The model's values are 32-bit, and stored settings or typed text can push any sum or
// product past that range. These keep every result defined by saturating at the limits,
// where a silent wrap would turn a huge value into a small or negative one.

constexpr int32_t ClampTo32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

constexpr int32_t SatAdd32(int32_t a, int32_t b) { return ClampTo32(int64_t{a} + b); }
constexpr int32_t SatSub32(int32_t a, int32_t b) { return ClampTo32(int64_t{a} - b); }
constexpr int32_t SatMul32(int32_t a, int32_t b) { return ClampTo32(int64_t{a} * b); }
