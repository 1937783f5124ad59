#pragma once

#include "report/RunRecord.h"

#include <string>

// Where and by what a report was made.
struct TReportContext {
    std::string Version; // the program's
    std::string Host;
};

// The report of a run as one self-contained XHTML document: inline CSS and SVG, no scripts,
// nothing fetched. Every text from the run is escaped. Figures the checks read carry ids:
// "cycles", "ending", "relayN-checks", "relayN-min", "relayN-mean", "relayN-max",
// "relayN-verdict" (N from 1), "incidentN-time", "incidentN-message".
std::string ReportXhtml(const TRunRecord& record, const TReportContext& context);

// How the run ended, for a reader: "Completed: the overall time was used up", "Ended by
// signal 15 (SIGTERM)", "Halted by a fault, then ended with End", ...
std::string RunEndingText(const TRunEnded& end);

// "2024-03-07 12:00:05" in local time.
std::string LocalTimeText(int64_t wallMs);
