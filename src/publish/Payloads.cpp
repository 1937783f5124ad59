/*
 * Turns station status, run events and run reports into compact JSON texts for publishing. Each
 * builder fills a QJsonObject from the program's structures and serialises it with Compact. Event
 * payloads go through the TEventFields visitor, which also decides whether an event is published
 * at all. WithDroppedCount then splices a drop count into a finished event text.
 */
#include "publish/Payloads.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>

namespace {

QString Text(const std::string& s)
{
    // The program's strings are read as UTF-8.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QJsonValue Number(double x)
{
    // JSON has no NaN or infinity, so those become null rather than an invalid number.
    return std::isfinite(x) ? QJsonValue(x) : QJsonValue(QJsonValue::Null);
}

QString UtcTime(int64_t wallMs)
{
    // Times are given in UTC, in ISO 8601 form with milliseconds.
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::string Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonArray ScheduleRelays(const TSchedule& s)
{
    QJsonArray relays;
    // The loop is bounded by both PSCount and PSLimit, so a count larger than the PS array never
    // reads past it; relays are numbered from 1.
    for (int32_t k = 0; k < s.PSCount && k < PSLimit; ++k)
        relays.append(QJsonObject{{"relay", k + 1},
                                  {"name", Text(s.PS[k].Name)},
                                  {"on", s.PS[k].On},
                                  {"off", s.PS[k].Off},
                                  {"target", Number(s.PS[k].TarV)},
                                  {"tolerance", Number(s.PS[k].TolV)}});
    return relays;
}

// A visitor over TRunEvent that writes one event's fields into O and returns whether the event is
// published.
struct TEventFields {
    QJsonObject& O;

    void Stamp(const char* name, double runSecs, int64_t wallMs)
    {
        O["event"] = name;
        O["time"] = UtcTime(wallMs);
        // Rounded to milliseconds: 12.34567 s gives round(12345.67) / 1000 = 12.346.
        O["run_secs"] = std::round(runSecs * 1000.0) / 1000.0;
    }

    bool operator()(const TRunStarted& e)
    {
        Stamp("run_started", e.RunSecs, e.WallMs);
        O["customer"] = Text(e.Schedule.CustomerStr);
        O["reference"] = Text(e.Schedule.RefNumStr);
        O["cycle_secs"] = e.Schedule.RepeatCycleSecs;
        O["overall_secs"] = e.Schedule.CountdownTotalSecs;
        O["log_every_cycles"] = e.Schedule.LogDivisor;
        O["relays"] = ScheduleRelays(e.Schedule);
        O["boards"] = Text(e.BoardsFound);
        return true;
    }
    // Scans and relay switches are not published as events; EventPayload gives nothing for them.
    bool operator()(const TScan&) { return false; }
    bool operator()(const TRelaySwitched&) { return false; }
    bool operator()(const TFault& e)
    {
        Stamp("fault", e.RunSecs, e.WallMs);
        QJsonArray relays;
        for (int32_t k : e.Relays)
            relays.append(k + 1);
        O["relays"] = relays;
        O["message"] = Text(e.Message);
        return true;
    }
    bool operator()(const THalted& e)
    {
        Stamp("halted", e.RunSecs, e.WallMs);
        O["message"] = Text(e.Message);
        O["by_fault"] = e.ByFault;
        return true;
    }
    bool operator()(const TResumed& e)
    {
        Stamp("resumed", e.RunSecs, e.WallMs);
        return true;
    }
    bool operator()(const TReset& e)
    {
        Stamp("reset", e.RunSecs, e.WallMs);
        return true;
    }
    bool operator()(const TLogRowWritten& e)
    {
        Stamp("log_row", e.RunSecs, e.WallMs);
        QJsonArray fields;
        for (const std::string& field : e.Fields)
            fields.append(Text(field));
        O["file"] = Text(e.File);
        O["fields"] = fields;
        return true;
    }
    bool operator()(const TRunEnded& e)
    {
        Stamp("run_ended", e.RunSecs, e.WallMs);
        O["reason"] = RunEndReasonText(e.Reason);
        // The signal number appears only when a signal ended the run.
        if (e.Reason == TRunEndReason::Signal)
            O["signal"] = e.Signal;
        O["cycles_completed"] = e.CyclesCompleted;
        O["after_fault"] = e.AfterFault;
        return true;
    }
    bool operator()(const TReportWritten& e)
    {
        // There is no run_secs here: a report event carries only its wall-clock time.
        O["event"] = "report_written";
        O["time"] = UtcTime(e.WallMs);
        O["path"] = Text(e.Path);
        if (!e.Error.empty())
            O["error"] = Text(e.Error);
        return true;
    }
};

} // namespace

// The bare JSON literals true and false.
std::string OnlinePayload(bool online)
{
    return online ? "true" : "false";
}

std::string StatusPayload(const TStationStatus& status, std::string_view station, uint64_t eventsDropped)
{
    QJsonArray relays;
    // Index k goes out as relay k + 1.
    for (size_t k = 0; k < status.Relays.size(); ++k) {
        const TRelayStatus& r = status.Relays[k];
        relays.append(QJsonObject{{"relay", static_cast<int>(k + 1)},
                                  {"name", Text(r.Name)},
                                  {"on", r.On},
                                  {"off", r.Off},
                                  {"closed", r.Closed},
                                  {"volts", Number(r.Volts)},
                                  {"target", Number(r.Target)},
                                  {"tolerance", Number(r.Tolerance)}});
    }
    // events_dropped goes as a double, which holds counts exactly up to 2^53.
    return Compact(QJsonObject{{"station", Text(std::string(station))},
                               {"state", StationStateText(status.State)},
                               {"customer", Text(status.Customer)},
                               {"reference", Text(status.Reference)},
                               {"cycle_secs", status.CycleSecs},
                               {"overall_secs", status.OverallSecs},
                               {"cycle_time", status.CycleTime},
                               {"cycles_completed", status.CyclesCompleted},
                               {"overall_left", status.OverallLeftSecs},
                               {"relays", relays},
                               {"fault", Text(status.Fault)},
                               {"events_dropped", static_cast<double>(eventsDropped)}});
}

std::optional<std::string> EventPayload(const TRunEvent& event, std::string_view station, uint64_t seq)
{
    // seq also goes as a double; the visitor then adds the event's own fields to the same object.
    QJsonObject object{{"station", Text(std::string(station))}, {"seq", static_cast<double>(seq)}};
    if (!std::visit(TEventFields{object}, event))
        return std::nullopt;
    return Compact(object);
}

std::string WithDroppedCount(std::string_view payload, uint64_t dropped)
{
    // With no drops, or a payload that is not an object, the text passes unchanged.
    if (dropped == 0 || !payload.starts_with('{'))
        return std::string(payload);
    // The count becomes the first key: {"a":1} with 3 dropped gives {"dropped_before":3,"a":1},
    // and the empty {} gives {"dropped_before":3} with no comma.
    return "{\"dropped_before\":" + std::to_string(dropped) + (payload.size() > 2 ? "," : "")
           + std::string(payload.substr(1));
}

const char* RelayVerdictText(TRelayVerdict verdict)
{
    switch (verdict) {
    case TRelayVerdict::Pass: return "pass";
    case TRelayVerdict::Fail: return "fail";
    case TRelayVerdict::NotChecked: break;
    }
    // NotChecked, and any value outside the listed ones, reads as "not checked".
    return "not checked";
}

std::string ReportPayload(const TReportWritten& report, std::string_view station)
{
    const TSchedule& s = report.Start.Schedule;
    QJsonArray supplies;
    // Verdicts are matched to schedule relays by index and bounded by PSLimit.
    for (size_t k = 0; k < report.Verdicts.size() && k < static_cast<size_t>(PSLimit); ++k)
        supplies.append(QJsonObject{{"relay", static_cast<int>(k + 1)},
                                    {"name", Text(s.PS[k].Name)},
                                    {"verdict", RelayVerdictText(report.Verdicts[k])}});
    // Only the file name is published, not the directory it was written to.
    const std::string file = std::filesystem::path(report.Path).filename().string();
    QJsonObject object{{"station", Text(std::string(station))},
                       {"started", UtcTime(report.Start.WallMs)},
                       {"ended", UtcTime(report.End.WallMs)},
                       {"reason", RunEndReasonText(report.End.Reason)},
                       {"after_fault", report.End.AfterFault},
                       {"cycles_completed", report.End.CyclesCompleted},
                       {"customer", Text(s.CustomerStr)},
                       {"reference", Text(s.RefNumStr)},
                       {"supplies", supplies},
                       {"file", Text(file)},
                       {"document", report.Document ? Text(*report.Document) : QString()}};
    // As in the run_ended event, the signal appears only when a signal ended the run.
    if (report.End.Reason == TRunEndReason::Signal)
        object["signal"] = report.End.Signal;
    return Compact(object);
}
