#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// What a watcher knows of one station, from its online, status and events topics.
struct TStationView {
    std::optional<bool> Online; // none until its online topic was seen
    std::string State;          // "idle", "running", ... or empty before a status
    int32_t CyclesCompleted = 0;
    int32_t OverallLeftSecs = 0;
    std::string LastFault; // the run's latest fault, kept after Reset or Resume cleared it

    bool operator==(const TStationView&) const = default;
};

// The stations a watcher has heard of, by name.
class TLabBoard {
public:
    // Takes one message; gives the station whose line changed, or nothing (another topic,
    // a payload that is not what a station sends, or no visible change).
    std::optional<std::string> Apply(std::string_view topic, std::string_view payload);

    const std::map<std::string, TStationView>& Stations() const { return FStations; }

private:
    std::map<std::string, TStationView> FStations;
};

// "bench-14    online   running       12 cycles   0:42:10 left   PS2, expected 12V, got 3V. ..."
// with the station's name padded to nameWidth.
std::string StationLine(const std::string& station, const TStationView& view, size_t nameWidth);

// The column titles above the lines.
std::string StationHeader(size_t nameWidth);
