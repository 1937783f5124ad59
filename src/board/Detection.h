#pragma once

#include "board/FendraLibrary.h"

#include <cstdint>
#include <string>

// Which board a product ID names. The A/D rule ignores bit 8 and bits 16 to 31; the relay
// rule compares all 32 bits. Callers test the A/D rule first.
bool IsAdcProduct(uint32_t id);
bool IsRelayProduct(uint32_t id);

// What detection found: device indexes 0 to 31, or -1 for a board not found, and the relay
// state to keep (a set bit is an open relay).
struct TDetection {
    int32_t RelayDevice = -1;
    int32_t AdcDevice = -1;
    uint32_t RelayState = 0xFF;
    // The queries and relay reads that failed, in the order met, as the operator reads them
    // ("Error 7 querying device 5; skipped."); empty when every device answered.
    std::string Failures;
};

// Closes every device index, then queries each device the library reports, in ascending
// order; the highest matching index of each kind wins. relayState is the state held before
// detection and comes back unchanged when no relay board is read.
TDetection DetectBoards(TFendraLibrary& lib, uint32_t relayState);

// The caption of DetectLabel: "Detected:", then the relay line, then the A/D line, joined by
// "\r\n"; a board that says what it is (an instrument's *IDN?) has that after its index.
std::string DetectCaption(int32_t relayDevice, int32_t adcDevice, const std::string& relayIdentity = {},
                          const std::string& adcIdentity = {});
