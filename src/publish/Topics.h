#pragma once

#include <optional>
#include <string>
#include <string_view>

// Every station publishes under kadmor6/<station>/: "online", "status", "events" and
// "report" (each run's report document).
inline constexpr std::string_view TopicRoot = "kadmor6";
inline constexpr std::string_view OnlineLeaf = "online";
inline constexpr std::string_view StatusLeaf = "status";
inline constexpr std::string_view EventsLeaf = "events";
inline constexpr std::string_view ReportLeaf = "report";

// "kadmor6/bench-14/status".
std::string StationTopic(std::string_view station, std::string_view leaf);

// The topic filters a watcher subscribes to: kadmor6/+/online, /status, /events, /report.
std::string WatchFilter(std::string_view leaf);

struct TStationTopic {
    std::string Station;
    std::string Leaf;
};

// Reads "kadmor6/<station>/<leaf>" with a valid station name and one of the four leaves;
// nothing for any other topic.
std::optional<TStationTopic> SplitStationTopic(std::string_view topic);
