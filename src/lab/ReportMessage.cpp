/*
 * Turns one report payload into a TLabRun or into a refusal. The payload must be a JSON object
 * whose started and ended parse as ISO times and whose document is a non-empty string. At the
 * first check that fails, Refusal names it and Run stays empty. The other texts pass through
 * CutUtf8 and each one cut is counted in TextsCut, while the document is kept whole. Supplies past
 * MaxLabRelays are dropped and RelaysCut is set, and missing numbers and flags read as 0 and
 * false.
 */
#include "lab/ReportMessage.h"

#include "lab/LabLimits.h"
#include "lab/SafeJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A time as the station wrote it, read back and written again in one form, so that the
// same run always gets the same key and the runs sort by time.
std::optional<std::string> UtcTime(const QJsonValue& value)
{
    // A missing or non-string value reads as an empty string, which gives an invalid time and so a
    // refusal.
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    // An offset is folded into the UTC form, so 10:36:21.412+02:00 becomes 08:36:21.412Z.
    return at.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
}

} // namespace

TReportMessageOutcome ParseReportMessage(std::string_view station, std::string_view payload)
{
    TReportMessageOutcome outcome;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), static_cast<qsizetype>(payload.size())));
    if (!doc.isObject()) {
        outcome.Refusal = "not a JSON object";
        return outcome;
    }
    const QJsonObject o = doc.object();
    auto cut = [&](const QJsonValue& value) {
        const std::string s = value.toString().toStdString();
        // The test uses the size before the cut, so each text longer than the limit adds one.
        if (s.size() > MaxLabTextBytes)
            ++outcome.TextsCut;
        return CutUtf8(s, MaxLabTextBytes);
    };
    auto text = [&](const QString& key) { return cut(o.value(key)); };
    TLabRun run;
    run.Station = std::string(station);
    const auto started = UtcTime(o.value("started"));
    const auto ended = UtcTime(o.value("ended"));
    if (!started || !ended) {
        outcome.Refusal = "no valid start or end time";
        return outcome;
    }
    run.Started = *started;
    run.Ended = *ended;
    if (!o.value("document").isString() || o.value("document").toString().isEmpty()) {
        outcome.Refusal = "no document";
        return outcome;
    }
    run.Document = o.value("document").toString().toStdString();
    run.Reason = text("reason");
    run.AfterFault = o.value("after_fault").toBool();
    run.CyclesCompleted = o.value("cycles_completed").toInt();
    run.Customer = text("customer");
    run.Reference = text("reference");
    run.File = text("file");
    const QJsonArray supplies = o.value("supplies").toArray();
    outcome.RelaysCut = static_cast<size_t>(supplies.size()) > MaxLabRelays;
    for (qsizetype k = 0; k < supplies.size() && static_cast<size_t>(k) < MaxLabRelays; ++k) {
        const QJsonObject s = supplies[k].toObject();
        run.Supplies.push_back({s.value("relay").toInt(), cut(s.value("name")), cut(s.value("verdict"))});
    }
    outcome.Run = std::move(run);
    return outcome;
}
