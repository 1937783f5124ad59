#pragma once

// Steps of the rig tests, whose devices answer on threads of their own.
#include "board/RigLibrary.h"

#include <chrono>
#include <functional>
#include <thread>

// Polls a condition that a device thread brings about; false after 5 s.
inline bool Eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Writes the mask as the run tick does, once per call, until the rig gives that status;
// gives the last status.
inline uint32_t WriteUntil(TRigLibrary& rig, uint8_t mask, uint32_t wanted)
{
    uint32_t code = RigStatus::Pending;
    Eventually([&] {
        uint16_t word = mask;
        code = rig.DIO_WriteAll(TRigLibrary::RelayIndex, &word);
        return code == wanted;
    });
    return code;
}
