#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TLabSupply {
    int32_t Relay = 0; // from 1
    std::string Name;
    std::string Verdict; // "pass", "fail", "not checked"

    bool operator==(const TLabSupply&) const = default;
};

// One ended run with its report, as a station published it.
struct TLabRun {
    int64_t Id = 0; // in the store; 0 before it is stored
    std::string Station;
    std::string Started; // UTC, ISO 8601 with milliseconds: "2026-12-14T10:36:21.412Z"
    std::string Ended;
    std::string Reason; // "overall time used", "End", ...
    bool AfterFault = false;
    int32_t CyclesCompleted = 0;
    std::string Customer;
    std::string Reference;
    std::vector<TLabSupply> Supplies;
    std::string File;     // the report's file name on the station
    std::string Document; // the report itself; left empty when listing runs
};

struct TReportMessageOutcome {
    std::optional<TLabRun> Run;
    std::string Refusal; // why there is none: "not JSON", "no start time", ...
    uint64_t TextsCut = 0;
    bool RelaysCut = false;
};

// Reads a report message published on kadmor6/<station>/report. The station is the
// topic's, whatever the payload says. Texts are cut to MaxLabTextBytes; the caller has
// refused a payload over ReportPayloadLimit.
TReportMessageOutcome ParseReportMessage(std::string_view station, std::string_view payload);
