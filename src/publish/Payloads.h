#pragma once

#include "publish/StationStatus.h"
#include "run/RunEvents.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The JSON of each topic, compact, UTF-8. Times are UTC in ISO 8601 with milliseconds.

// "true" or "false".
std::string OnlinePayload(bool online);

// The retained status; eventsDropped counts the events this program had to drop since it
// started because the broker could not take them.
std::string StatusPayload(const TStationStatus& status, std::string_view station, uint64_t eventsDropped);

// One event, numbered by seq (1, 2, ... from the program's start) so that a subscriber can
// tell a gap or a repeat. Nothing for the events that are not published (scans and relay
// switches, which the status carries).
std::optional<std::string> EventPayload(const TRunEvent& event, std::string_view station, uint64_t seq);

// The event's payload saying that `dropped` older events were dropped just before it.
std::string WithDroppedCount(std::string_view payload, uint64_t dropped);
