#pragma once

#include "lab/LabStations.h"
#include "lab/ReportMessage.h"

#include <optional>
#include <string>
#include <vector>

// The JSON the lab's pages read, HTML-safe (HtmlSafeJson): the pages put every text from
// it into the document as text, and this keeps it text even where one would not.

// {"change":N,"stations":[row, ...],"limits":{...}}: the rows of the stations changed after
// change number `after` (0: all), by name.
std::string LabRowsJson(const TLabStations& lab, uint64_t after);

// A station's page: its row, relays, latest events and, with trend, the last ten minutes
// of samples ({"trend":[[ms, v1, v2, ...], ...]}); without it only the newest sample.
// Nothing for a station never heard of.
std::optional<std::string> StationJson(const TLabStations& lab, const std::string& name, bool trend);

// {"runs":[{"id":..,"station":..,"started":..,..,"supplies":[...]}, ...]}.
std::string RunsJson(const std::vector<TLabRun>& runs);
