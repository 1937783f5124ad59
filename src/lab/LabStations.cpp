/*
 * Keeps what the lab knows of each station, fed one broker message at a time. Apply finds the
 * station in the topic, passes online, status and event payloads to their handlers, and stamps a
 * station that changed with the next change number, which the live streams compare against. Texts
 * go through Text, which cuts them and counts each cut. In the lab server, callers hold
 * TLabState's Lock around Apply.
 */
#include "lab/LabStations.h"

#include "lab/SafeJson.h"
#include "publish/Topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Invalid JSON or a non-object gives an empty object, so every lookup falls back to the handlers'
// defaults.
QJsonObject ObjectOf(std::string_view payload)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), static_cast<qsizetype>(payload.size())));
    return doc.isObject() ? doc.object() : QJsonObject();
}

std::string Utf8(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// Only a JSON number is a voltage; null, text or a missing field gives none.
std::optional<double> Volts(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace

// A text over the limit counts once, however much of it is cut.
std::string TLabStations::Text(std::string_view text)
{
    if (text.size() > MaxLabTextBytes)
        ++FLimitsHit.TextsCut;
    return CutUtf8(text, MaxLabTextBytes);
}

// Returns true only when something a page shows has changed. Reports are left to the run store. A
// station not yet known is refused once 1000 are kept.
bool TLabStations::Apply(std::string_view topic, std::string_view payload, int64_t nowMs)
{
    const auto where = SplitStationTopic(topic);
    if (!where || where->Leaf == ReportLeaf)
        return false;
    auto it = FStations.find(where->Station);
    const bool known = it != FStations.end();
    if (!known && FStations.size() >= MaxLabStations) {
        ++FLimitsHit.StationsRefused;
        return false;
    }
    TLabStation added;
    TLabStation& station = known ? it->second : added; // a new station is kept once it shows something
    bool changed = false;
    if (where->Leaf == OnlineLeaf) {
        // Only the exact payloads "true" and "false" count; anything else is ignored.
        if (payload != "true" && payload != "false")
            return false;
        changed = station.Facts.Online != (payload == "true");
        station.Facts.Online = payload == "true";
    } else if (where->Leaf == StatusLeaf) {
        changed = ApplyStatus(station, payload, nowMs);
    } else {
        changed = ApplyEvent(station, payload);
    }
    if (!changed)
        return false;
    // Change numbers start at 1, so `after` = 0 means every station.
    station.Changed = ++FLastChange;
    if (!known)
        FStations.emplace(where->Station, std::move(added));
    return true;
}

// A status without a string "state" is ignored as a whole. Missing numbers become 0. An absent or
// empty fault keeps the last one shown.
bool TLabStations::ApplyStatus(TLabStation& station, std::string_view payload, int64_t nowMs)
{
    const QJsonObject status = ObjectOf(payload);
    if (!status.value("state").isString())
        return false;
    TLabStationFacts next = station.Facts;
    next.State = Text(Utf8(status.value("state")));
    next.CyclesCompleted = status.value("cycles_completed").toInt();
    next.OverallLeftSecs = status.value("overall_left").toInt();
    next.CycleSecs = status.value("cycle_secs").toInt();
    next.OverallSecs = status.value("overall_secs").toInt();
    next.Customer = Text(Utf8(status.value("customer")));
    next.Reference = Text(Utf8(status.value("reference")));
    if (const std::string fault = Utf8(status.value("fault")); !fault.empty())
        next.LastFault = Text(fault);
    const QJsonArray relays = status.value("relays").toArray();
    // Counted once per status with more than 8 relays; only the first 8 are kept.
    if (static_cast<size_t>(relays.size()) > MaxLabRelays)
        ++FLimitsHit.RelaysCut;
    next.Relays.clear();
    TLabSample sample{nowMs, {}};
    for (qsizetype k = 0; k < relays.size() && static_cast<size_t>(k) < MaxLabRelays; ++k) {
        const QJsonObject r = relays[k].toObject();
        TLabRelay relay{r.value("relay").toInt(),
                        Text(Utf8(r.value("name"))),
                        r.value("on").toInt(),
                        r.value("off").toInt(),
                        r.value("closed").toBool(),
                        Volts(r.value("volts")),
                        r.value("target").toDouble(),
                        r.value("tolerance").toDouble()};
        // Only a closed relay puts a voltage in the sample; an open one stays empty.
        if (relay.Closed)
            sample.Volts[static_cast<size_t>(k)] = relay.Volts;
        next.Relays.push_back(std::move(relay));
    }

    // One sample a second: the latest status of that second stands for it.
    std::deque<TLabSample>& trend = station.Trend;
    // Example: with the last sample at 10,000 ms, a status at 10,400 replaces its voltages and one
    // at 11,000 adds a sample. A time earlier than the last sample also adds one, instead of
    // overwriting.
    if (!trend.empty() && nowMs - trend.back().Ms < LabTrendStepMs && nowMs >= trend.back().Ms)
        trend.back().Volts = sample.Volts;
    else
        trend.push_back(sample);
    // Example: at 700,000 ms, samples taken before 100,000 ms are dropped.
    while (!trend.empty() && trend.front().Ms < nowMs - LabTrendMs)
        trend.pop_front();

    // Only the facts decide the change; a trend update alone does not wake the pages.
    const bool changed = next != station.Facts;
    station.Facts = std::move(next);
    return changed;
}

// Known kinds add a line to the station's events, and only the newest 20 are kept. Any other kind
// returns false and changes nothing.
bool TLabStations::ApplyEvent(TLabStation& station, std::string_view payload)
{
    const QJsonObject event = ObjectOf(payload);
    const QString kind = event.value("event").toString();
    std::string text;
    if (kind == "run_started") {
        station.Facts.LastFault.clear(); // a fault of an earlier run would mislead
        text = "Run started";
    } else if (kind == "fault") {
        text = Text(Utf8(event.value("message")));
        station.Facts.LastFault = text;
    } else if (kind == "halted") {
        // A halt with by_fault shows its message; any other halt shows as a pause.
        text = event.value("by_fault").toBool() ? "Halted: " + Utf8(event.value("message")) : "Paused";
    } else if (kind == "resumed") {
        text = "Resumed";
    } else if (kind == "reset") {
        text = "Reset";
    } else if (kind == "run_ended") {
        text = "Ended: " + Utf8(event.value("reason")) + ", " + std::to_string(event.value("cycles_completed").toInt())
               + " cycles completed";
    } else if (kind == "report_written") {
        text = event.value("error").isString() ? "The report could not be written: " + Utf8(event.value("error"))
                                               : "Report written";
    } else {
        return false; // log rows and unknown events: too frequent or nothing to show
    }
    station.Events.push_back({Text(Utf8(event.value("time"))), kind.toStdString(), Text(text)});
    while (station.Events.size() > LabEventsKept)
        station.Events.pop_front();
    return true;
}
