/*
 * Keeps a view of each watched station built from its published messages and lays the views out as
 * terminal lines. Apply splits the topic into station and leaf, updates a copy of that station's
 * view from an online flag, a JSON status or a JSON event, and stores it only when it changed,
 * returning the station's name. Payloads that are too large, and messages of stations past the
 * cap, are counted and dropped. WatchTable builds a notice line, a header, one line per station as
 * far as the terminal's rows allow, and a count of the stations left out.
 */
#include "watch/LabBoard.h"

#include "publish/Topics.h"
#include "schedule/TheseUtils.h"
#include "watch/TerminalText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// Fixed cell widths of the online, cycles and time-left columns, shared by StationLine and
// StationHeader so that they line up.
constexpr size_t OnlineCells = 7;
constexpr size_t CyclesCells = 10; // any 32-bit count
constexpr size_t LeftCells = 11;   // up to MaxShownLeftSecs

QJsonObject ObjectOf(std::string_view payload)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), static_cast<qsizetype>(payload.size())));
    // Invalid JSON or a non-object gives an empty object, whose lookups yield undefined values.
    return doc.isObject() ? doc.object() : QJsonObject();
}

std::string Safe(const QString& text, size_t maxCells)
{
    // Text from a message is limited to maxCells by TerminalText before it is stored.
    return TerminalText(text.toStdString(), maxCells);
}

// A whole number from 0 to most, else none.
std::optional<int32_t> Count(const QJsonValue& value, int32_t most)
{
    // A missing or non-numeric value becomes -1, which fails the range test; 3.5 fails as not
    // whole, and values above most are rejected.
    const double v = value.toDouble(-1);
    if (!(v >= 0 && v <= most) || v != std::floor(v))
        return std::nullopt;
    return static_cast<int32_t>(v);
}

std::string RightAligned(const std::string& text, size_t cells)
{
    // Text longer than the cells is returned unchanged, not cut: "12345" in 3 cells stays 5
    // characters.
    return std::string(cells > text.size() ? cells - text.size() : 0, ' ') + text;
}

} // namespace

std::optional<std::string> TLabBoard::Apply(std::string_view topic, std::string_view payload)
{
    const auto where = SplitStationTopic(topic);
    if (!where)
        return std::nullopt;
    // Counted before the station check, so an oversize message never adds a station.
    if (payload.size() > MaxWatchPayloadBytes) {
        ++FOversizePayloads;
        return std::nullopt;
    }
    const auto known = FStations.find(where->Station);
    // Once the cap is reached, new stations are counted but never added; known stations keep
    // updating.
    if (known == FStations.end() && FStations.size() >= MaxWatchedStations) {
        ++FUnshownStationMessages;
        return std::nullopt;
    }
    // Works on a copy, so a message rejected below leaves the stored view as it was.
    TStationView next = known != FStations.end() ? known->second : TStationView{};
    if (where->Leaf == OnlineLeaf) {
        // Only the exact payloads "true" and "false" are accepted.
        if (payload == "true")
            next.Online = true;
        else if (payload == "false")
            next.Online = false;
        else
            return std::nullopt;
    } else if (where->Leaf == StatusLeaf) {
        const QJsonObject status = ObjectOf(payload);
        // A status without a string state is dropped as a whole.
        if (!status.value("state").isString())
            return std::nullopt;
        next.State = Safe(status.value("state").toString(), MaxStateCells);
        // Cycles and time left are set afresh by each status, becoming none when absent or
        // invalid, while the fault is only replaced by a non-empty one, so a status without a
        // fault keeps the last.
        next.CyclesCompleted = Count(status.value("cycles_completed"), INT32_MAX);
        next.OverallLeftSecs = Count(status.value("overall_left"), MaxShownLeftSecs);
        if (const QString fault = status.value("fault").toString(); !fault.isEmpty())
            next.LastFault = Safe(fault, MaxFaultCells);
    } else {
        // Every leaf other than online and status is read as an event.
        const QJsonObject event = ObjectOf(payload);
        const QString name = event.value("event").toString();
        if (name == "fault")
            next.LastFault = Safe(event.value("message").toString(), MaxFaultCells);
        else if (name == "run_started")
            next.LastFault.clear(); // a fault of an earlier run would mislead
        else
            return std::nullopt;
    }
    auto [it, added] = FStations.try_emplace(where->Station, next);
    if (!added) {
        // An unchanged view returns none so the caller can skip redrawing; a new station is always
        // reported.
        if (it->second == next)
            return std::nullopt;
        it->second = next;
    }
    return where->Station;
}

std::string StationLine(const std::string& station, const TStationView& view, size_t nameWidth, size_t maxCells,
                        bool unicode)
{
    // Online has three states: "?" before any report.
    const char* online = !view.Online ? "?" : *view.Online ? "online" : "OFFLINE";
    std::string line = FitCells(station, nameWidth) + "  " + FitCells(online, OnlineCells) + "  "
                       + FitCells(view.State.empty() ? "-" : view.State, MaxStateCells, unicode) + "  ";
    line += RightAligned(view.CyclesCompleted ? std::to_string(*view.CyclesCompleted) : "?", CyclesCells) + "  ";
    line += RightAligned(view.OverallLeftSecs ? SecsToText(*view.OverallLeftSecs, 2) : "?", LeftCells);
    if (!view.LastFault.empty())
        line += "  " + view.LastFault;
    // The whole line is cut to maxCells, so a long fault text is what gets cut.
    return TerminalText(line, maxCells, unicode);
}

std::string StationHeader(size_t nameWidth, size_t maxCells)
{
    const std::string header = FitCells("STATION", nameWidth) + "  " + FitCells("ONLINE", OnlineCells) + "  "
                               + FitCells("STATE", MaxStateCells) + "  " + RightAligned("CYCLES", CyclesCells) + "  "
                               + RightAligned("LEFT", LeftCells) + "  LAST FAULT";
    return TerminalText(header, maxCells);
}

std::string IgnoredText(const TLabBoard& board)
{
    std::string text;
    if (board.OversizePayloads() > 0)
        text += std::to_string(board.OversizePayloads()) + " messages over " + std::to_string(MaxWatchPayloadBytes)
                + " bytes";
    if (board.UnshownStationMessages() > 0)
        text += (text.empty() ? "" : ", ") + std::to_string(board.UnshownStationMessages())
                + " messages of stations past the first " + std::to_string(MaxWatchedStations);
    // Empty when nothing was ignored, so WatchTable adds nothing to the notice.
    return text.empty() ? text : "ignored: " + text;
}

std::vector<std::string> WatchTable(const TLabBoard& board, const std::string& notice, const TScreen& screen)
{
    const size_t width = std::max<size_t>(screen.Columns, 1);
    // One row fewer than the terminal, and never below 3 rows.
    const size_t rows = std::max<size_t>(screen.Rows, 4) - 1;
    size_t nameWidth = 7;
    for (const auto& [station, view] : board.Stations())
        nameWidth = std::max(nameWidth, station.size());

    std::vector<std::string> lines;
    const std::string ignored = IgnoredText(board);
    lines.push_back(TerminalText(ignored.empty() ? notice : notice + "; " + ignored, width, screen.Unicode));
    lines.push_back(StationHeader(nameWidth, width));
    const size_t stations = board.Stations().size();
    // When the notice, header and every station fit, all are shown; otherwise one row is kept for
    // the "more" line. With rows 10 and 12 stations: 2 + 12 > 10, so room = 10 - 2 - 1 = 7, giving
    // 7 stations plus that line, 10 lines in all.
    const size_t room = lines.size() + stations <= rows ? stations : rows - lines.size() - 1;
    for (const auto& [station, view] : board.Stations()) {
        // lines.size() - 2 counts the station lines added so far.
        if (lines.size() - 2 == room)
            break;
        lines.push_back(StationLine(station, view, nameWidth, width, screen.Unicode));
    }
    if (room < stations)
        lines.push_back(TerminalText("... " + std::to_string(stations - room) + " more stations (a taller terminal shows them)",
                                     width, screen.Unicode));
    return lines;
}
