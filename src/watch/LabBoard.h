#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whatever a broker user publishes under a station's topics reaches every watcher, and a
// retained status every later one: the watcher's memory, time and terminal are bounded.
constexpr size_t MaxWatchedStations = 500;  // later stations are counted, not shown
constexpr size_t MaxWatchPayloadBytes = 16'384; // a station's largest message is far smaller
constexpr size_t MaxStateCells = 10;         // "running", "halted", ... one column
constexpr size_t MaxFaultCells = 240;        // a fault message, kept for the line's end
constexpr int32_t MaxShownLeftSecs = 99'999 * 3600 + 3599; // "99999:59:59"

// What a watcher knows of one station, from its online, status and events topics. Texts
// are terminal-safe (TerminalText) and already cut to their limits.
struct TStationView {
    std::optional<bool> Online; // none until its online topic was seen
    std::string State;          // "idle", "running", ... or empty before a status
    std::optional<int32_t> CyclesCompleted = 0; // none: a value no run can have
    std::optional<int32_t> OverallLeftSecs = 0; // none: negative or absurd
    std::string LastFault; // the run's latest fault, kept after Reset or Resume cleared it

    bool operator==(const TStationView&) const = default;
};

// The stations a watcher has heard of, by name.
class TLabBoard {
public:
    // Takes one message; gives the station whose line changed, or nothing (another topic,
    // a payload that is not what a station sends, one over the limits, or no visible change).
    std::optional<std::string> Apply(std::string_view topic, std::string_view payload);

    const std::map<std::string, TStationView>& Stations() const { return FStations; }
    // Messages ignored for their size, and messages of stations past MaxWatchedStations.
    uint64_t OversizePayloads() const { return FOversizePayloads; }
    uint64_t UnshownStationMessages() const { return FUnshownStationMessages; }

private:
    std::map<std::string, TStationView> FStations;
    uint64_t FOversizePayloads = 0;
    uint64_t FUnshownStationMessages = 0;
};

// "bench-14    online   running           12    0:42:10  PS2, expected 12V, got 3V. ..."
// with the station's name padded to nameWidth, every column at its width whatever the
// station sent, and the whole line cut to maxCells screen cells.
std::string StationLine(const std::string& station, const TStationView& view, size_t nameWidth,
                        size_t maxCells = SIZE_MAX, bool unicode = true);

// The column titles above the lines.
std::string StationHeader(size_t nameWidth, size_t maxCells = SIZE_MAX);

// What was ignored, for the watcher's notice: "" or "ignored: 3 messages over 16384 bytes, ...".
std::string IgnoredText(const TLabBoard& board);

// A terminal's size and whether it takes UTF-8.
struct TScreen {
    size_t Columns = 80;
    size_t Rows = 24;
    bool Unicode = true;
};

// The table drawn on a terminal, one text per screen row: the notice, the titles and the
// stations' lines, each within the screen's width, and never more rows than the screen
// holds less one (an in-place redraw cannot reach a row scrolled off the top): stations
// past that are summed up on the last row.
std::vector<std::string> WatchTable(const TLabBoard& board, const std::string& notice, const TScreen& screen);
