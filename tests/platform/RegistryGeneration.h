#pragma once

#include "platform/RegistryStore.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// One generation of settings for the crash-safety test: 43 values of every stored type,
// each telling the same generation number, so a mix of two saves shows at once.
namespace RegistryGeneration {

constexpr int ValuesPerType = 14;
inline const std::string Key = "HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Kadmor_6\\1.0";

inline std::string Text(int32_t generation, int i)
{
    return "generation " + std::to_string(generation) + " \"" + std::to_string(i) + "\" \\ "
           + std::string(static_cast<size_t>(i) * 3, 'x');
}

inline std::vector<uint8_t> Volts(int32_t generation)
{
    const auto bits = std::bit_cast<uint64_t>(static_cast<double>(generation) + 0.25);
    std::vector<uint8_t> bytes(8);
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i) & 0xFF);
    return bytes;
}

inline void Write(TRegistryStore& store, int32_t generation)
{
    store.WriteInteger("Generation", generation);
    for (int i = 0; i < ValuesPerType; ++i) {
        const std::string n = std::to_string(i);
        store.WriteInteger("Int" + n, generation + i);
        store.WriteString("Text" + n, Text(generation, i));
        store.WriteBinaryData("Volts" + n, Volts(generation));
    }
}

// The generation the open key holds; -1 when any value disagrees with it or is missing.
inline int32_t Check(const TRegistryStore& store)
{
    const int32_t generation = store.ReadInteger("Generation");
    for (int i = 0; i < ValuesPerType; ++i) {
        const std::string n = std::to_string(i);
        if (store.ReadInteger("Int" + n) != generation + i || store.ReadString("Text" + n) != Text(generation, i)
            || store.ReadBinaryData("Volts" + n) != Volts(generation))
            return -1;
    }
    return generation;
}

} // namespace RegistryGeneration
