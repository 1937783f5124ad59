// What any broker user can send the lab server: a topic (the first line) and a payload
// (the rest), taken as a live message and as a report. Nothing kept is longer than the
// limits allow, and the JSON the pages read holds no markup and parses.

#include "FuzzProperty.h"
#include "lab/LabJson.h"
#include "lab/LabStations.h"
#include "lab/ReportMessage.h"

#include <QJsonDocument>

#include <cstdint>
#include <string>

namespace {

bool Safe(const std::string& json)
{
    return json.find_first_of("<>&") == std::string::npos
           && !QJsonDocument::fromJson(QByteArray::fromStdString(json)).isNull();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string topic = input.substr(0, newline);
    const std::string payload = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    TLabStations lab;
    lab.Apply(topic, payload, 1'000);
    lab.Apply(topic, payload, 2'000); // the same again changes nothing more than once
    for (const auto& [name, station] : lab.Stations()) {
        const TLabStationFacts& f = station.Facts;
        for (const std::string* text : {&f.State, &f.Customer, &f.Reference, &f.LastFault})
            Require(text->size() <= MaxLabTextBytes, "a station's text is cut to the limit");
        Require(f.Relays.size() <= MaxLabRelays, "at most eight relays");
        Require(station.Events.size() <= LabEventsKept, "at most the latest events");
        Require(Safe(*StationJson(lab, name, true)), "a station's JSON is HTML-safe and parses");
    }
    Require(Safe(LabRowsJson(lab, 0)), "the rows' JSON is HTML-safe and parses");

    const TReportMessageOutcome report = ParseReportMessage("s", payload);
    Require(report.Run.has_value() != !report.Refusal.empty(), "a report is taken, or refused with a reason");
    if (report.Run) {
        Require(report.Run->Started.size() == 24 && report.Run->Started.back() == 'Z', "a start time in one form");
        Require(report.Run->Customer.size() <= MaxLabTextBytes && report.Run->Supplies.size() <= MaxLabRelays,
                "a report's texts and supplies within the limits");
        Require(Safe(RunsJson({*report.Run})), "the runs' JSON is HTML-safe and parses");
    }
    return 0;
}
