#pragma once

#include <array>
#include <cstdint>

// The A/D configuration written at every start: sixteen bytes of 0x01, then 0x00, 0x14,
// 0x70, 0x0F.
inline std::array<uint8_t, 20> AdcConfigBlock()
{
    std::array<uint8_t, 20> block{};
    block.fill(0x01);
    block[16] = 0x00;
    block[17] = 0x14;
    block[18] = 0x70;
    block[19] = 0x0F;
    return block;
}
