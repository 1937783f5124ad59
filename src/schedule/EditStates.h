#pragma once

#include "platform/TColor.h"

#include <array>
#include <cstdint>

// How an edit's text was taken: accepted as typed, accepted after an adjustment (or in a
// form that is not the value's standard one), or rejected with the model unchanged.
using TEditState = uint8_t;
constexpr TEditState EditAccepted = 0;
constexpr TEditState EditAdjusted = 1;
constexpr TEditState EditRejected = 2;

// Three background colours, then three text colours, indexed by the edit state.
constexpr std::array<TColor, 6> EditStateColors = {clWindow, 0x00FFFF, 0x000080, clWindowText, clBlack, clWhite};
