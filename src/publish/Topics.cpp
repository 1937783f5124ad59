/*
 * Builds and parses topics under TopicRoot. StationTopic joins the root, station and leaf with
 * slashes, WatchFilter puts the single-level wildcard in the station's place, and
 * SplitStationTopic reverses StationTopic.
 */
#include "publish/Topics.h"

#include "publish/StationName.h"

std::string StationTopic(std::string_view station, std::string_view leaf)
{
    return std::string(TopicRoot) + "/" + std::string(station) + "/" + std::string(leaf);
}

std::string WatchFilter(std::string_view leaf)
{
    return StationTopic("+", leaf);
}

std::optional<TStationTopic> SplitStationTopic(std::string_view topic)
{
    // "kadmor6x/a/status" fails the slash check, and "kadmor6" alone fails the size check.
    if (!topic.starts_with(TopicRoot) || topic.size() <= TopicRoot.size() || topic[TopicRoot.size()] != '/')
        return std::nullopt;
    topic.remove_prefix(TopicRoot.size() + 1);
    const size_t slash = topic.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view station = topic.substr(0, slash);
    const std::string_view leaf = topic.substr(slash + 1);
    // The leaf must match exactly, so "kadmor6/a/status/x" is refused because its leaf reads
    // "status/x".
    if (!IsStationName(station) || (leaf != OnlineLeaf && leaf != StatusLeaf && leaf != EventsLeaf && leaf != ReportLeaf))
        return std::nullopt;
    return TStationTopic{std::string(station), std::string(leaf)};
}
