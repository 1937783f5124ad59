/*
 * Turns rig-file command patterns into SCPI commands and SCPI reply lines into values, with no
 * I/O. Each parser trims, checks the whole text and returns none for anything it cannot read
 * fully, so callers tell a bad reply from a good one by the empty optional. Trim and Whole are the
 * shared helpers: Trim takes blanks off the ends, Whole reads an int32 that must fill its text and
 * fall within a range.
 */
#include "board/ScpiText.h"

#include <charconv>
#include <cmath>

namespace {

// Front drops spaces and tabs only; the back also drops CR and LF, so a "\r\n" line end goes too.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::optional<int32_t> Whole(std::string_view text, int32_t low, int32_t high)
{
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the text: "12x", " 12" and "+12" fail, and "-3" fails when low is 0.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

bool EndsConnection(uint32_t code)
{
    // Every other status leaves the connection usable.
    return code == ScpiStatus::Timeout || code == ScpiStatus::ConnectionLost || code == ScpiStatus::Unreachable;
}

std::string FillCommand(std::string_view pattern, std::string_view name, std::string_view value)
{
    const std::string key = "{" + std::string(name) + "}";
    std::string command;
    size_t at = 0;
    // Keys are replaced left to right without looking inside value again; a pattern with no key
    // comes back unchanged.
    for (size_t found = pattern.find(key); found != std::string_view::npos; found = pattern.find(key, at)) {
        command.append(pattern.substr(at, found - at)).append(value);
        at = found + key.size();
    }
    return command.append(pattern.substr(at));
}

std::optional<std::string> CleanReply(std::string_view line)
{
    // Trimming first keeps a trailing CR from counting as a control character.
    line = Trim(line);
    // A tab inside the line rejects it too; an empty line is returned as "".
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return std::nullopt;
    return std::string(line);
}

std::optional<std::vector<double>> ParseReadings(std::string_view reply)
{
    std::vector<double> values;
    while (true) {
        const size_t comma = reply.find(',');
        // Without a comma, substr takes the rest of the reply as the last item.
        std::string_view item = Trim(reply.substr(0, comma));
        if (!item.empty() && item.front() == '+') // from_chars takes no plus sign
            item.remove_prefix(1);
        double value = 0.0;
        // "1,,2", a trailing comma, nan and inf all give none; exponents such as "E+00" read fine.
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || !std::isfinite(value))
            return std::nullopt;
        values.push_back(value);
        if (comma == std::string_view::npos)
            return values;
        reply.remove_prefix(comma + 1);
    }
}

std::optional<bool> ParseOnOff(std::string_view reply)
{
    // ASCII letters only are upper-cased: "on" gives true, "2" gives none.
    std::string word(Trim(reply));
    for (char& c : word)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (word == "1" || word == "ON")
        return true;
    if (word == "0" || word == "OFF")
        return false;
    return std::nullopt;
}

std::optional<TScpiError> ParseErrorReply(std::string_view reply)
{
    reply = Trim(reply);
    const size_t comma = reply.find(',');
    // The text before the first comma, or the whole reply when there is none: '+0,"No error"'
    // gives 0, and Text keeps the whole trimmed reply.
    std::string_view number = reply.substr(0, comma);
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    const std::optional<int32_t> value = Whole(number, -32768, 32767);
    if (!value)
        return std::nullopt;
    return TScpiError{*value, std::string(reply)};
}

std::optional<std::vector<int32_t>> ExpandChannelList(std::string_view list)
{
    std::vector<int32_t> channels;
    while (true) {
        const size_t comma = list.find(',');
        // Items are not trimmed, so "101, 102" fails on " 102".
        const std::string_view item = list.substr(0, comma);
        const size_t colon = item.find(':');
        const std::optional<int32_t> first = Whole(item.substr(0, colon), 0, 9999);
        const std::optional<int32_t> last = colon == std::string_view::npos ? first : Whole(item.substr(colon + 1), 0, 9999);
        // A range adds last - first + 1 channels: "1:64" on an empty list passes with 64, "1:65"
        // fails, and any item after 64 channels fails.
        if (!first || !last || *last < *first || channels.size() + static_cast<size_t>(*last - *first) >= 64)
            return std::nullopt;
        for (int32_t channel = *first; channel <= *last; ++channel)
            channels.push_back(channel);
        if (comma == std::string_view::npos)
            return channels;
        list.remove_prefix(comma + 1);
    }
}
