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

// The most a report message may hold; a bigger one is neither published nor kept.
inline constexpr size_t ReportPayloadLimit = 4 * 1024 * 1024;

// The report message of a written report: the run it tells of (start, end, how it ended,
// customer, reference, cycles, each supply's verdict) and the document itself. Its size is
// checked by the caller against ReportPayloadLimit.
std::string ReportPayload(const TReportWritten& report, std::string_view station);

// "pass", "fail", "not checked".
const char* RelayVerdictText(TRelayVerdict verdict);
