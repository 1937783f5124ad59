#include "watch/LabBoard.h"

#include "publish/Topics.h"
#include "schedule/TheseUtils.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

std::string Padded(std::string text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

QJsonObject ObjectOf(std::string_view payload)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), static_cast<qsizetype>(payload.size())));
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Control characters from a broker would move the terminal's cursor: show them as blanks.
std::string Printable(const QString& text)
{
    std::string s = text.toStdString();
    std::replace_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
    return s;
}

} // namespace

std::optional<std::string> TLabBoard::Apply(std::string_view topic, std::string_view payload)
{
    const auto where = SplitStationTopic(topic);
    if (!where)
        return std::nullopt;
    TStationView next = FStations.contains(where->Station) ? FStations[where->Station] : TStationView{};
    if (where->Leaf == OnlineLeaf) {
        if (payload == "true")
            next.Online = true;
        else if (payload == "false")
            next.Online = false;
        else
            return std::nullopt;
    } else if (where->Leaf == StatusLeaf) {
        const QJsonObject status = ObjectOf(payload);
        if (!status.value("state").isString())
            return std::nullopt;
        next.State = Printable(status.value("state").toString());
        next.CyclesCompleted = status.value("cycles_completed").toInt();
        next.OverallLeftSecs = status.value("overall_left").toInt();
        if (const QString fault = status.value("fault").toString(); !fault.isEmpty())
            next.LastFault = Printable(fault);
    } else {
        const QJsonObject event = ObjectOf(payload);
        const QString name = event.value("event").toString();
        if (name == "fault")
            next.LastFault = Printable(event.value("message").toString());
        else if (name == "run_started")
            next.LastFault.clear(); // a fault of an earlier run would mislead
        else
            return std::nullopt;
    }
    auto [it, added] = FStations.try_emplace(where->Station, next);
    if (!added) {
        if (it->second == next)
            return std::nullopt;
        it->second = next;
    }
    return where->Station;
}

std::string StationLine(const std::string& station, const TStationView& view, size_t nameWidth)
{
    const char* online = !view.Online ? "?" : *view.Online ? "online" : "OFFLINE";
    std::string line = Padded(station, nameWidth) + "  " + Padded(online, 7) + "  "
                       + Padded(view.State.empty() ? "-" : view.State, 10) + "  ";
    const std::string cycles = std::to_string(view.CyclesCompleted);
    line += std::string(cycles.size() < 6 ? 6 - cycles.size() : 0, ' ') + cycles + "  ";
    const std::string left = SecsToText(view.OverallLeftSecs, 2);
    line += std::string(left.size() < 9 ? 9 - left.size() : 0, ' ') + left;
    if (!view.LastFault.empty())
        line += "  " + view.LastFault;
    return line;
}

std::string StationHeader(size_t nameWidth)
{
    return Padded("STATION", nameWidth) + "  " + Padded("ONLINE", 7) + "  " + Padded("STATE", 10) + "  CYCLES"
           + "       LEFT  LAST FAULT";
}
