/*
 * Builds the JSON the lab's pages read, with Qt's JSON classes. Row gives the fields that the rows
 * table and a station's page share, StationJson adds the relays, events and trend, and RunsJson
 * lists stored runs. Every document goes through Safe, which serialises it compactly and hands it
 * to HtmlSafeJson. 64-bit counters, times and ids are given to Qt as doubles.
 */
#include "lab/LabJson.h"

#include "lab/SafeJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The explicit length converts every byte, not just those up to a first zero byte.
QString Text(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string Safe(const QJsonObject& object)
{
    return HtmlSafeJson(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

// A missing voltage becomes JSON null, so a page can tell "not measured" from 0 V.
QJsonValue Number(const std::optional<double>& x)
{
    return x ? QJsonValue(*x) : QJsonValue(QJsonValue::Null);
}

// "online" is null while the station has never said whether it is online.
QJsonObject Row(const std::string& name, const TLabStation& station)
{
    const TLabStationFacts& f = station.Facts;
    return {{"station", Text(name)},
            {"online", f.Online ? QJsonValue(*f.Online) : QJsonValue(QJsonValue::Null)},
            {"state", Text(f.State)},
            {"cycles_completed", f.CyclesCompleted},
            {"overall_left", f.OverallLeftSecs},
            {"customer", Text(f.Customer)},
            {"reference", Text(f.Reference)},
            {"fault", Text(f.LastFault)}};
}

// [ms, v1, v2, ...] with at most `relays` voltages. Example: with 2 relays and Volts {12.1, none,
// 5.0}, this gives [ms, 12.1, null], so older samples follow the station's current relay count.
QJsonArray Sample(const TLabSample& sample, size_t relays)
{
    QJsonArray a{static_cast<double>(sample.Ms)};
    for (size_t k = 0; k < relays && k < sample.Volts.size(); ++k)
        a.append(Number(sample.Volts[k]));
    return a;
}

QJsonObject Limits(const TLabLimitsHit& hit)
{
    return {{"stations_refused", static_cast<double>(hit.StationsRefused)},
            {"texts_cut", static_cast<double>(hit.TextsCut)},
            {"relays_cut", static_cast<double>(hit.RelaysCut)},
            {"reports_refused", static_cast<double>(hit.ReportsRefused)},
            {"streams_refused", static_cast<double>(hit.StreamsRefused)}};
}

} // namespace

// Only rows with a change number above `after` are included. "change" is the latest number, and
// the limits counters are sent in full every time.
std::string LabRowsJson(const TLabStations& lab, uint64_t after)
{
    QJsonArray rows;
    for (const auto& [name, station] : lab.Stations())
        if (station.Changed > after)
            rows.append(Row(name, station));
    return Safe({{"change", static_cast<double>(lab.LastChange())}, {"stations", rows}, {"limits", Limits(lab.LimitsHit())}});
}

// With trend, the whole ten-minute deque is sent for a first load. Without it, only the newest
// sample is sent, so a live message stays small.
std::optional<std::string> StationJson(const TLabStations& lab, const std::string& name, bool trend)
{
    const auto it = lab.Stations().find(name);
    if (it == lab.Stations().end())
        return std::nullopt;
    const TLabStation& station = it->second;
    QJsonObject o = Row(name, station);
    o["cycle_secs"] = station.Facts.CycleSecs;
    o["overall_secs"] = station.Facts.OverallSecs;
    QJsonArray relays;
    for (const TLabRelay& r : station.Facts.Relays)
        relays.append(QJsonObject{{"relay", r.Relay},
                                  {"name", Text(r.Name)},
                                  {"on", r.On},
                                  {"off", r.Off},
                                  {"closed", r.Closed},
                                  {"volts", Number(r.Volts)},
                                  {"target", r.Target},
                                  {"tolerance", r.Tolerance}});
    o["relays"] = relays;
    QJsonArray events;
    for (const TLabEvent& e : station.Events)
        events.append(QJsonObject{{"time", Text(e.Time)}, {"event", Text(e.Kind)}, {"text", Text(e.Text)}});
    o["events"] = events;
    QJsonArray samples;
    const size_t count = station.Facts.Relays.size();
    if (trend) {
        for (const TLabSample& s : station.Trend)
            samples.append(Sample(s, count));
    } else if (!station.Trend.empty()) {
        samples.append(Sample(station.Trend.back(), count));
    }
    o["trend"] = samples;
    // Tells the page how long a window the trend covers: 600,000 ms.
    o["trend_ms"] = static_cast<double>(LabTrendMs);
    return Safe(o);
}

// One object per run, each with its supplies' verdicts.
std::string RunsJson(const std::vector<TLabRun>& runs)
{
    QJsonArray rows;
    for (const TLabRun& run : runs) {
        QJsonArray supplies;
        for (const TLabSupply& s : run.Supplies)
            supplies.append(QJsonObject{{"relay", s.Relay}, {"name", Text(s.Name)}, {"verdict", Text(s.Verdict)}});
        rows.append(QJsonObject{{"id", static_cast<double>(run.Id)},
                                {"station", Text(run.Station)},
                                {"started", Text(run.Started)},
                                {"ended", Text(run.Ended)},
                                {"reason", Text(run.Reason)},
                                {"after_fault", run.AfterFault},
                                {"cycles_completed", run.CyclesCompleted},
                                {"customer", Text(run.Customer)},
                                {"reference", Text(run.Reference)},
                                {"supplies", supplies},
                                {"file", Text(run.File)}});
    }
    return Safe({{"runs", rows}});
}
