#pragma once

#include "schedule/Schedule.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The closed relays (bit clear in mask) whose reading lies more than TolV from TarV, in
// relay order. A reading exactly TolV away passes; one that is not a number never does,
// so a failing A/D board cannot pass for a good supply.
std::vector<int32_t> FaultyRelays(const TSchedule& s, uint16_t mask, const std::array<double, 16>& volts);

// The relays in use that mask closes (bit clear), in relay order.
std::vector<int32_t> ClosedRelays(const TSchedule& s, uint16_t mask);

// "PS2, expected 5V, got 4.2V; PS3, expected 12V, got 0V. Click Reset or Resume to clear
// this fault."
std::string FaultMessage(const TSchedule& s, const std::vector<int32_t>& faulty, const std::array<double, 16>& volts);
